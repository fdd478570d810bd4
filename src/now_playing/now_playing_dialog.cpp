/*
 * Builds a form of four choices and carries them between a settings value and its widgets. The
 * dialog is kept and reused, so load must run before each opening: it overwrites every field and
 * clears what a refused attempt left behind. OK goes through accept, which closes the dialog only
 * when the file path passes its checks. The caller then takes the result from chosen, which reads
 * the widgets afresh. Nothing is saved or applied here.
 */
#include "now_playing_dialog.hpp"
#include "module_text.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A row whose label, with its mnemonic, leads the keyboard to the field and names it for a screen
// reader.
void addRow(QFormLayout* form, const char* labelKey, QWidget* field, QWidget* focus) {
    const QString text = ui(labelKey);
    auto* label = new QLabel(text);
    // The buddy is the widget to type in, which for the file row is the line edit inside the field
    // and not the row itself.
    label->setBuddy(focus);
    // The mnemonic mark would otherwise be part of the spoken name: "&File" becomes "File".
    focus->setAccessibleName(QString(text).remove(QLatin1Char('&')));
    form->addRow(label, field);
}

} // namespace

NowPlayingDialog::NowPlayingDialog(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("nowPlayingDialog"));
    setWindowTitle(ui("NowPlayingTitle"));

    textSource = new QComboBox(this);
    textSource->setObjectName(QStringLiteral("textSource"));

    auto* fileRow = new QWidget(this);
    auto* fileLayout = new QHBoxLayout(fileRow);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    textFile = new QLineEdit(fileRow);
    textFile->setObjectName(QStringLiteral("textFile"));
    auto* browseButton = new QPushButton(ui("NowPlayingBrowse"), fileRow);
    browseButton->setObjectName(QStringLiteral("browseTextFile"));
    // Buttons in a dialog are auto-default unless told otherwise, which could make Browse the one
    // that Enter presses.
    browseButton->setAutoDefault(false);
    connect(browseButton, &QPushButton::clicked, this, &NowPlayingDialog::browse);
    fileLayout->addWidget(textFile, 1);
    fileLayout->addWidget(browseButton);

    textTemplate = new QLineEdit(this);
    textTemplate->setObjectName(QStringLiteral("textTemplate"));
    textTemplate->setPlaceholderText(defaultNowPlayingTemplate);
    const QString hintText = ui("NowPlayingTemplateHint");
    // The hint is a label of its own, so the field carries its text too for screen readers.
    textTemplate->setAccessibleDescription(hintText);
    auto* hint = new QLabel(hintText, this);
    hint->setObjectName(QStringLiteral("templateHint"));
    hint->setWordWrap(true);

    idleText = new QLineEdit(this);
    idleText->setObjectName(QStringLiteral("idleText"));

    auto* form = new QFormLayout;
    addRow(form, "NowPlayingSource", textSource, textSource);
    addRow(form, "NowPlayingFile", fileRow, textFile);
    addRow(form, "NowPlayingTemplate", textTemplate, textTemplate);
    form->addRow(QString(), hint);
    addRow(form, "NowPlayingIdle", idleText, idleText);

    problem = new QLabel(this);
    problem->setObjectName(QStringLiteral("problem"));
    problem->setWordWrap(true);
    problem->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK only asks to close: accept may refuse and keep the dialog open, while Cancel closes it
    // unchecked.
    connect(buttons, &QDialogButtonBox::accepted, this, &NowPlayingDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NowPlayingDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(problem);
    column->addWidget(buttons);
    setMinimumWidth(460);
}

void NowPlayingDialog::load(const NowPlayingSettings& current, const QStringList& textSources) {
    textSource->clear();
    // Each row holds the source's name as its data, apart from the label shown. This one holds an
    // empty name, so settings without a source find it below.
    textSource->addItem(ui("NowPlayingNoSource"), QString());
    for (const QString& name : textSources)
        textSource->addItem(name, name);
    // A source that is gone for now, or not yet made, stays the choice until the user makes
    // another.
    int chosenSource = textSource->findData(current.textSource, Qt::UserRole,
                                            Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (chosenSource < 0) {
        // Added last, hence the index: with three sources offered, rows 0 to 3 are taken and this
        // becomes row 4.
        textSource->addItem(ui("NowPlayingSourceMissing").arg(current.textSource),
                            current.textSource);
        chosenSource = textSource->count() - 1;
    }
    textSource->setCurrentIndex(chosenSource);
    textFile->setText(QDir::toNativeSeparators(current.textFile));
    // A refused accept may have left its reason here.
    textFile->setAccessibleDescription(QString());
    textTemplate->setText(current.textTemplate);
    idleText->setText(current.idleText);
    problem->hide();
    textSource->setFocus(Qt::OtherFocusReason);
}

NowPlayingSettings NowPlayingDialog::chosen() const {
    NowPlayingSettings settings;
    settings.textSource = textSource->currentData(Qt::UserRole).toString();
    settings.textFile = chosenFile();
    // An empty format would show nothing at all; the default is what the field offers instead.
    const QString typed = textTemplate->text();
    // Blanks alone count as empty, but any other format keeps its leading and trailing spaces.
    settings.textTemplate = typed.trimmed().isEmpty() ? defaultNowPlayingTemplate : typed;
    settings.idleText = idleText->text();
    return settings;
}

void NowPlayingDialog::accept() {
    const QString file = chosenFile();
    QString why;
    // An empty path means no file and passes. "now.txt" is refused, as it would depend on the
    // host's working directory. A missing folder is not looked for here; it shows when the file is
    // written.
    if (!file.isEmpty() && !QDir::isAbsolutePath(file))
        why = ui("NowPlayingRelativeFile");
    else if (!file.isEmpty() && QFileInfo(file).isDir())
        why = ui("NowPlayingFileIsFolder").arg(QDir::toNativeSeparators(file));
    if (why.isEmpty()) {
        QDialog::accept();
        return;
    }
    problem->setText(QStringLiteral("\u26A0 ") + why);
    problem->show();
    // Set before the focus moves, so that a screen reader arriving at the field finds the reason.
    textFile->setAccessibleDescription(why);
    textFile->setFocus(Qt::OtherFocusReason);
}

QString NowPlayingDialog::chosenFile() const {
    // Settings hold paths with forward slashes and the field shows the platform's own; load
    // converts the other way.
    return QDir::fromNativeSeparators(textFile->text().trimmed());
}

void NowPlayingDialog::browse() {
    // Opened rather than run: the dialog goes on, and goes with this one if that is closed first.
    auto* chooser = new QFileDialog(this, ui("NowPlayingBrowseTitle"), chosenFile(),
                                    ui("NowPlayingFileFilter"));
    chooser->setObjectName(QStringLiteral("textFileChooser"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets this one: "now" becomes "now.txt".
    chooser->setDefaultSuffix(QStringLiteral("txt"));
    // The choice only fills the field, and is checked on OK like a typed path. Cancelling the
    // chooser leaves the field as it was.
    connect(chooser, &QFileDialog::fileSelected, this,
            [this](const QString& file) { textFile->setText(QDir::toNativeSeparators(file)); });
    chooser->open();
}
