/*
 * A dialog that edits a source's playlist, its loop and shuffle flags and its visibility
 * behaviour. The settings are read once, when the dialog is built, and from then on the widgets
 * hold the only working copy: adding, removing, reordering and in-place edits touch just the list
 * widget. OK collects the widgets' state and updates the source in one call, while Cancel leaves
 * the source as it was. Between opening and OK only a weak reference is kept, so the source can go
 * away meanwhile and has to be looked up again before writing.
 */
#include "playlist_editor.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace app {
namespace {

// value is the string kept in the source's settings; label is the text shown, translated when the
// combo box is filled.
struct Behavior {
    const char* value;
    const char* label;
};

// The source's own choices, in the order its properties list them.
constexpr Behavior behaviors[] = {
    {"stop_restart", "Stop when not visible, restart when visible"},
    {"pause_unpause", "Pause when not visible, unpause when visible"},
    {"always_play", "Always play even when not visible"},
};

const QString mediaFilter = QStringLiteral(
    "Media Files (*.mp4 *.m4v *.ts *.mov *.mxf *.flv *.mkv *.avi *.webm *.gif *.mp3 *.ogg *.aac "
    "*.wav *.opus *.flac *.m4a *.m3u8);;All Files (*)");

QPushButton* addButton(QLayout* layout, const QString& text, const QString& objectName) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    layout->addWidget(button);
    return button;
}

} // namespace

// The order in the body matters. The behaviour choices must be in the box before readSettings
// looks the stored one up, and the three button members, which are not in the initializer list,
// must be assigned before updateButtons can run, whether called directly or through the selection
// signal.
PlaylistEditor::PlaylistEditor(obs_source_t* source, QWidget* parent)
    : QDialog(parent)
    , weakSource(obs_source_get_weak_source(source))
    , entries(new QListWidget)
    , loopCheck(new QCheckBox(tr("Loop Playlist")))
    , shuffleCheck(new QCheckBox(tr("Shuffle Playlist")))
    , behaviorBox(new QComboBox) {
    setObjectName(QStringLiteral("playlistEditor"));
    setWindowTitle(
        tr("Playlist of \u201c%1\u201d").arg(QString::fromUtf8(obs_source_get_name(source))));
    resize(640, 420);

    entries->setObjectName(QStringLiteral("playlistEntries"));
    // Several rows can be selected for Remove; updateButtons allows moving only with exactly one.
    entries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    loopCheck->setObjectName(QStringLiteral("loopCheck"));
    shuffleCheck->setObjectName(QStringLiteral("shuffleCheck"));
    behaviorBox->setObjectName(QStringLiteral("behaviorBox"));
    // The stored value travels as item data, so accept writes it back independently of the label's
    // translation.
    for (const Behavior& behavior : behaviors)
        behaviorBox->addItem(tr(behavior.label), QString::fromUtf8(behavior.value));

    auto* buttons = new QVBoxLayout;
    connect(addButton(buttons, tr("Add Files..."), QStringLiteral("addFilesButton")),
            &QPushButton::clicked, this, &PlaylistEditor::addFiles);
    connect(addButton(buttons, tr("Add Folder..."), QStringLiteral("addFolderButton")),
            &QPushButton::clicked, this, &PlaylistEditor::addFolder);
    connect(addButton(buttons, tr("Add URL..."), QStringLiteral("addUrlButton")),
            &QPushButton::clicked, this, &PlaylistEditor::addUrl);
    // Remove, Move Up and Move Down are kept in members because updateButtons switches them; the
    // add buttons need no such handling.
    removeButton = addButton(buttons, tr("Remove"), QStringLiteral("removeButton"));
    connect(removeButton, &QPushButton::clicked, this, &PlaylistEditor::removeSelected);
    moveUpButton = addButton(buttons, tr("Move Up"), QStringLiteral("moveUpButton"));
    connect(moveUpButton, &QPushButton::clicked, this, [this] { moveCurrent(-1); });
    moveDownButton = addButton(buttons, tr("Move Down"), QStringLiteral("moveDownButton"));
    connect(moveDownButton, &QPushButton::clicked, this, [this] { moveCurrent(1); });
    buttons->addStretch();

    auto* listRow = new QHBoxLayout;
    listRow->addWidget(entries, 1);
    listRow->addLayout(buttons);

    auto* options = new QFormLayout;
    options->addRow(loopCheck);
    options->addRow(shuffleCheck);
    options->addRow(tr("Visibility Behavior"), behaviorBox);

    auto* dialogButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(dialogButtons, &QDialogButtonBox::accepted, this, &PlaylistEditor::accept);
    connect(dialogButtons, &QDialogButtonBox::rejected, this, &PlaylistEditor::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Playlist")));
    layout->addLayout(listRow, 1);
    layout->addLayout(options);
    layout->addWidget(dialogButtons);

    connect(entries, &QListWidget::itemSelectionChanged, this, &PlaylistEditor::updateButtons);
    readSettings(source);
    updateButtons();
}

void PlaylistEditor::readSettings(obs_source_t* source) {
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    OBSDataArrayAutoRelease playlist = obs_data_get_array(settings, "playlist");
    QStringList values;
    for (size_t i = 0, count = obs_data_array_count(playlist); i < count; ++i) {
        OBSDataAutoRelease entry = obs_data_array_item(playlist, i);
        values << QString::fromUtf8(obs_data_get_string(entry, "value"));
    }
    appendEntries(values);

    loopCheck->setChecked(obs_data_get_bool(settings, "loop"));
    shuffleCheck->setChecked(obs_data_get_bool(settings, "shuffle"));
    // A value this editor does not know is shown as it is, so that OK writes it back unchanged.
    const QString behavior = QString::fromUtf8(obs_data_get_string(settings, "playback_behavior"));
    int index = behaviorBox->findData(behavior);
    if (index < 0 && !behavior.isEmpty()) {
        behaviorBox->addItem(behavior, behavior);
        index = behaviorBox->count() - 1;
    }
    // findData gives -1 for a setting that is empty, and max turns that into 0, the first choice,
    // "stop_restart". An unknown value was just appended after the three known ones, so its index
    // is 3.
    behaviorBox->setCurrentIndex(std::max(index, 0));
}

// Shared by the initial load and the add buttons. Entries go to the end in the order given, and
// the list widget owns the items. An empty list, as from a cancelled file dialog, adds nothing.
void PlaylistEditor::appendEntries(const QStringList& values) {
    for (const QString& value : values) {
        auto* item = new QListWidgetItem(value);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        entries->addItem(item);
    }
}

// Searches from the last entry upwards, so the dialogs open near what was added last. URLs and
// relative paths fail isAbsolute and are passed over: with "/music/a.mp3" followed by a stream
// URL, the result is "/music". An empty result leaves the starting place to the file dialog.
QString PlaylistEditor::startFolder() const {
    for (int row = entries->count() - 1; row >= 0; --row) {
        const QFileInfo entry(entries->item(row)->text());
        if (entry.isAbsolute() && entry.exists())
            return entry.isDir() ? entry.filePath() : entry.path();
    }
    return {};
}

void PlaylistEditor::addFiles() {
    appendEntries(QFileDialog::getOpenFileNames(this, tr("Add Files"), startFolder(), mediaFilter));
}

void PlaylistEditor::addFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Add Folder"), startFolder());
    if (!folder.isEmpty())
        appendEntries({folder});
}

void PlaylistEditor::addUrl() {
    const QString url =
        QInputDialog::getText(this, tr("Add URL"), tr("Stream or file URL:")).trimmed();
    // Cancelling and entering only blanks both end up as an empty string here.
    if (!url.isEmpty())
        appendEntries({url});
}

void PlaylistEditor::removeSelected() {
    // Deleting a QListWidgetItem also takes it out of its list. selectedItems returns a separate
    // list of pointers, so the loop is not disturbed by the rows vanishing.
    qDeleteAll(entries->selectedItems());
    updateButtons();
}

void PlaylistEditor::moveCurrent(int step) {
    const int row = entries->currentRow();
    const int target = row + step;
    if (row < 0 || target < 0 || target >= entries->count())
        return;
    // takeItem runs first, so target counts in the list without the moved row. Moving row 1 of 3
    // down gives target 2, which is the end of the two remaining rows. Ownership passes out of the
    // list and back in.
    entries->insertItem(target, entries->takeItem(row));
    // Keeps the moved entry current, so that repeated clicks carry the same entry further.
    entries->setCurrentRow(target);
}

void PlaylistEditor::updateButtons() {
    const QList<QListWidgetItem*> selected = entries->selectedItems();
    removeButton->setEnabled(!selected.isEmpty());
    // With none or several rows selected, -1 disables both move buttons. With three entries, row 0
    // can only go down and row 2 only up.
    const int row = selected.size() == 1 ? entries->row(selected.first()) : -1;
    moveUpButton->setEnabled(row > 0);
    moveDownButton->setEnabled(row >= 0 && row < entries->count() - 1);
}

void PlaylistEditor::accept() {
    // Holds a strong reference until the function returns. A source can still be referenced
    // elsewhere after its removal, hence the second check.
    OBSSourceAutoRelease source = obs_weak_source_get_source(weakSource);
    if (!source || obs_source_removed(source)) {
        QMessageBox::warning(this, windowTitle(), tr("The source no longer exists."));
        reject();
        return;
    }

    OBSDataArrayAutoRelease playlist = obs_data_array_create();
    for (int row = 0; row < entries->count(); ++row) {
        const QString value = entries->item(row)->text();
        if (value.isEmpty())
            continue; // an entry cleared by editing it in place
        OBSDataAutoRelease entry = obs_data_create();
        obs_data_set_string(entry, "value", value.toUtf8().constData());
        obs_data_set_bool(entry, "hidden", false);
        obs_data_set_bool(entry, "selected", false);
        // The array takes its own reference, so entry may release its one at the end of each pass.
        obs_data_array_push_back(playlist, entry);
    }

    OBSDataAutoRelease update = obs_data_create();
    obs_data_set_array(update, "playlist", playlist);
    obs_data_set_bool(update, "loop", loopCheck->isChecked());
    obs_data_set_bool(update, "shuffle", shuffleCheck->isChecked());
    obs_data_set_string(update, "playback_behavior",
                        behaviorBox->currentData().toString().toUtf8().constData());
    // Only the four keys set above are merged into the source's settings; its other settings stay
    // untouched.
    obs_source_update(source, update);
    // The base class must be named: a plain accept() would call this function again.
    QDialog::accept();
}

} // namespace app
