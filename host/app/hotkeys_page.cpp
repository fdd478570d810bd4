/*
 * Translates key combinations between Qt and the host through two tables, and runs the settings
 * page that edits hotkeys with them. hostRows() takes a snapshot of the host's hotkeys, and
 * refresh() rebuilds the row widgets when it differs from the last one shown. A typed key goes
 * through stage() into staged, which overrides the host's binding on display and reaches the host
 * only through apply(). apply(), discard() and a refused key end in showHostBindings(), which
 * forces a rebuild from the event loop.
 */
#include "hotkeys_page.hpp"

#include <host/host.hpp>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <iterator>
#include <map>

namespace app {
namespace {

// Runs of keys that both name in the same order (the host's key list follows the toolkit's).
struct KeyRun {
    // Both ends belong to the run. A key maps by its distance from the start: Qt::Key_F5 lies 4
    // after Qt::Key_F1, so it becomes OBS_KEY_F1 + 4.
    int first;
    int last;
    obs_key_t hostFirst;
};
constexpr KeyRun keyRuns[] = {
    {Qt::Key_Escape, Qt::Key_Backspace, OBS_KEY_ESCAPE},
    {Qt::Key_Return, Qt::Key_Enter, OBS_KEY_RETURN},
    {Qt::Key_Insert, Qt::Key_Clear, OBS_KEY_INSERT},
    {Qt::Key_Home, Qt::Key_PageDown, OBS_KEY_HOME},
    {Qt::Key_F1, Qt::Key_F35, OBS_KEY_F1},
    {Qt::Key_Space, Qt::Key_Slash, OBS_KEY_SPACE},
    {Qt::Key_0, Qt::Key_9, OBS_KEY_0},
    {Qt::Key_Colon, Qt::Key_Semicolon, OBS_KEY_COLON},
    {Qt::Key_Less, Qt::Key_At, OBS_KEY_LESS},
    {Qt::Key_A, Qt::Key_Z, OBS_KEY_A},
    {Qt::Key_BracketLeft, Qt::Key_QuoteLeft, OBS_KEY_BRACKETLEFT},
    {Qt::Key_BraceLeft, Qt::Key_AsciiTilde, OBS_KEY_BRACELEFT},
};

// One modifier as a bit flag on each side. Modifiers without a pair in the table are dropped in
// both directions.
struct ModifierPair {
    Qt::KeyboardModifier toolkit;
    uint32_t host;
};
constexpr ModifierPair modifierPairs[] = {{Qt::ShiftModifier, INTERACT_SHIFT_KEY},
                                          {Qt::ControlModifier, INTERACT_CONTROL_KEY},
                                          {Qt::AltModifier, INTERACT_ALT_KEY},
                                          {Qt::MetaModifier, INTERACT_COMMAND_KEY}};

} // namespace

obs_key_combination_t hostCombination(QKeyCombination combination) {
    const int key = combination.key();
    for (const KeyRun& run : keyRuns) {
        if (key < run.first || key > run.last)
            continue;
        obs_key_combination_t host{0, obs_key_t(run.hostFirst + (key - run.first))};
        for (const ModifierPair& modifier : modifierPairs) {
            if (combination.keyboardModifiers() & modifier.toolkit)
                host.modifiers |= modifier.host;
        }
        return host;
    }
    // The modifiers are dropped with the key, so the result is wholly empty, which is how stage()
    // recognises a key to refuse.
    return {0, OBS_KEY_NONE};
}

QKeyCombination toolkitCombination(obs_key_combination_t combination) {
    Qt::KeyboardModifiers modifiers;
    for (const ModifierPair& modifier : modifierPairs) {
        if (combination.modifiers & modifier.host)
            modifiers |= modifier.toolkit;
    }
    for (const KeyRun& run : keyRuns) {
        // Negative for a key that comes before this run, hence the test against 0 as well as
        // against the run's length.
        const int offset = combination.key - run.hostFirst;
        if (offset >= 0 && offset <= run.last - run.first)
            return QKeyCombination(modifiers, Qt::Key(run.first + offset));
    }
    // The modifiers stay here, so callers must test key() against Qt::Key_unknown, as refresh()
    // does, and not compare the whole combination.
    return QKeyCombination(modifiers, Qt::Key_unknown);
}

// Every field counts: a new id must rebuild the row, whose buttons captured the old one, and a new
// binding must show in the edit.
bool HotkeysPage::Row::operator==(const Row& other) const {
    return id == other.id && name == other.name && description == other.description &&
           binding == other.binding;
}

HotkeysPage::HotkeysPage(QWidget* parent)
    : QWidget(parent)
    , column(new QVBoxLayout(this))
    , message(new QLabel)
    , okButton(new QPushButton(tr("OK")))
    , cancelButton(new QPushButton(tr("Cancel"))) {
    setObjectName(QStringLiteral("hotkeysPage"));
    message->setObjectName(QStringLiteral("hotkeysMessage"));
    message->setWordWrap(true);
    column->addWidget(message);
    okButton->setObjectName(QStringLiteral("hotkeysOk"));
    cancelButton->setObjectName(QStringLiteral("hotkeysCancel"));
    okButton->setEnabled(false);
    cancelButton->setEnabled(false);
    connect(okButton, &QPushButton::clicked, this, &HotkeysPage::apply);
    connect(cancelButton, &QPushButton::clicked, this, &HotkeysPage::discard);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    column->addLayout(buttons);
    column->addStretch(1);
    // Needs the layout and the message to exist already; it puts the rows at the top of the
    // column, above both.
    refresh();
    // Modules register and unregister their hotkeys whenever they are loaded, and may load
    // bindings of their own: a slow poll catches all of it.
    auto* poll = new QTimer(this);
    poll->setInterval(1000);
    connect(poll, &QTimer::timeout, this, &HotkeysPage::refresh);
    poll->start();
}

// The rows go here and not with the base class's other children, because by then staged and the
// other members that stage() uses would be destroyed.
HotkeysPage::~HotkeysPage() {
    dropRows();
}

void HotkeysPage::dropRows() {
    // An edit that loses the focus as it goes would still report its half-typed key as done.
    if (rows) {
        for (QKeySequenceEdit* edit : rows->findChildren<QKeySequenceEdit*>())
            edit->blockSignals(true);
    }
    delete rows;
    // Null tells refresh() that there is nothing on display, so it builds even if the list is
    // unchanged.
    rows = nullptr;
}

// Reads the host in two passes, hotkeys and then bindings, and joins them by id. The callbacks
// capture nothing, so their containers travel through the data pointer.
std::vector<HotkeysPage::Row> HotkeysPage::hostRows() {
    std::vector<Row> rows;
    obs_enum_hotkeys(
        [](void* data, obs_hotkey_id id, obs_hotkey_t* hotkey) {
            static_cast<std::vector<Row>*>(data)->push_back(
                {id, QString::fromUtf8(obs_hotkey_get_name(hotkey)),
                 QString::fromUtf8(obs_hotkey_get_description(hotkey)),
                 QKeyCombination(Qt::Key_unknown)});
            return true;
        },
        &rows);
    // try_emplace keeps the first binding met for an id and ignores later ones; a hotkey without
    // an entry keeps Qt::Key_unknown.
    std::map<obs_hotkey_id, QKeyCombination> firstBindings;
    obs_enum_hotkey_bindings(
        [](void* data, size_t, obs_hotkey_binding_t* binding) {
            static_cast<std::map<obs_hotkey_id, QKeyCombination>*>(data)->try_emplace(
                obs_hotkey_binding_get_hotkey_id(binding),
                toolkitCombination(obs_hotkey_binding_get_key_combination(binding)));
            return true;
        },
        &firstBindings);
    for (Row& row : rows) {
        if (const auto found = firstBindings.find(row.id); found != firstBindings.end())
            row.binding = found->second;
    }
    return rows;
}

void HotkeysPage::refresh() {
    std::vector<Row> current = hostRows();
    // Rebuilt only on a change: a rebuild would take a key away from the user in mid-edit.
    if (current == shown && rows)
        return;
    shown = std::move(current);
    // The keyboard's place survives the rebuild.
    const QWidget* focused = QApplication::focusWidget();
    // Taken as a name, since the widget itself is about to be deleted; the new one gets the same
    // object name. Must be read before dropRows().
    const QString focusedName =
        rows && focused && rows->isAncestorOf(focused) ? focused->objectName() : QString();
    dropRows();
    rows = new QWidget;
    auto* grid = new QGridLayout(rows);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1); // room for the key's name
    // Reached on the first call even without hotkeys: the two empty lists are equal then, but rows
    // is still null.
    if (shown.empty())
        grid->addWidget(new QLabel(tr("No module has registered a hotkey.")), 0, 0);
    for (int i = 0; i < int(shown.size()); ++i) {
        const Row& row = shown[i];
        auto* label = new QLabel(row.description);
        auto* edit = new QKeySequenceEdit;
        edit->setObjectName(QStringLiteral("key:") + row.name);
        edit->setAccessibleName(tr("Key for %1").arg(row.description));
        edit->setClearButtonEnabled(true);
        // A key not yet applied wins over the host's, so a rebuild loses no typing. A staged
        // Qt::Key_unknown leaves the edit empty.
        const auto typed = staged.find(row.id);
        const QKeyCombination binding = typed == staged.end() ? row.binding : typed->second;
        if (binding.key() != Qt::Key_unknown)
            edit->setKeySequence(QKeySequence(binding));
        label->setBuddy(edit);
        auto* press = new QPushButton(tr("Press"));
        press->setObjectName(QStringLiteral("press:") + row.name);
        press->setAccessibleName(tr("Press %1").arg(row.description));
        grid->addWidget(label, i, 0);
        grid->addWidget(edit, i, 1);
        grid->addWidget(press, i, 2);

        // A copy for the handlers below, because row refers into shown, which the next refresh
        // replaces.
        const obs_hotkey_id id = row.id;
        connect(edit, &QKeySequenceEdit::editingFinished, this,
                [this, id, edit] { stage(id, edit); });
        // The clear button ends no editing.
        connect(edit, &QKeySequenceEdit::keySequenceChanged, this,
                [this, id, edit](const QKeySequence& keys) {
                    if (keys.isEmpty())
                        stage(id, edit);
                });
        // A key on the keyboard: down, then up.
        connect(press, &QPushButton::clicked, this, [id] {
            host::triggerHotkey(id, true);
            host::triggerHotkey(id, false);
        });
    }
    column->insertWidget(0, rows);
    if (QWidget* refocused =
            focusedName.isEmpty() ? nullptr : rows->findChild<QWidget*>(focusedName))
        refocused->setFocus(Qt::OtherFocusReason);
}

// Only the first key of a sequence counts: for "Ctrl+A, Ctrl+B" it stages Ctrl+A. An empty edit is
// valid input and stages the removal of the binding.
void HotkeysPage::stage(obs_hotkey_id id, QKeySequenceEdit* edit) {
    const QKeySequence keys = edit->keySequence();
    message->clear();
    if (!keys.isEmpty() && obs_key_combination_is_empty(hostCombination(keys[0]))) {
        message->setText(tr("The host has no code for %1.").arg(QKeySequence(keys[0]).toString()));
        // The edit then shows what it held before.
        showHostBindings();
        // staged is untouched, so a key accepted earlier for this hotkey is shown again and still
        // waits for OK.
        return;
    }
    staged[id] = keys.isEmpty() ? QKeyCombination(Qt::Key_unknown) : keys[0];
    okButton->setEnabled(true);
    cancelButton->setEnabled(true);
}

// Hotkeys that were not edited are left alone. For an edited one the loaded list replaces all its
// bindings, so one that had several ends with one, or with none when the count is 0.
void HotkeysPage::apply() {
    for (const auto& [id, key] : staged) {
        obs_key_combination_t combination = hostCombination(key);
        if (key.key() == Qt::Key_unknown)
            obs_hotkey_load_bindings(id, nullptr, 0);
        else
            obs_hotkey_load_bindings(id, &combination, 1);
    }
    staged.clear();
    showHostBindings();
    // The real host saves its configuration once its settings are applied, later on this thread.
    QMetaObject::invokeMethod(
        this, [] { obs_frontend_save(); }, Qt::QueuedConnection);
}

// Nothing has to be undone in the host, since staged keys never reached it.
void HotkeysPage::discard() {
    staged.clear();
    message->clear();
    showHostBindings();
}

void HotkeysPage::showHostBindings() {
    // With a key refused while others are staged, both buttons stay enabled.
    okButton->setEnabled(!staged.empty());
    cancelButton->setEnabled(!staged.empty());
    // Later, not inside the edit's own signal: the rows go and are made again.
    QTimer::singleShot(0, this, [this] {
        // shown holds the host's bindings, not the typed ones, so without this refresh() could
        // find no difference and leave the dropped or refused key in the edit.
        shown.clear();
        refresh();
    });
}

} // namespace app
