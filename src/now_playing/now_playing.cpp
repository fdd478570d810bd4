#include "now_playing.hpp"
#include "now_playing_dialog.hpp"
#include "module_text.hpp"
#include "rules/config_file.hpp"

#include <obsapi/obsapi.h>

#include <QAction>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include <algorithm>

namespace {

// The unversioned id of the platform's own text source, which its versions share: "text_gdiplus"
// for GDI+ v2 and v3, "text_ft2_source" for FreeType 2 ("text_ft2_source_v2" the versioned id).
#ifdef _WIN32
constexpr char textSourceId[] = "text_gdiplus";
#else
constexpr char textSourceId[] = "text_ft2_source";
#endif
constexpr char textKey[] = "text";

bool isTextSource(obs_source_t* source) {
    return !obs_source_removed(source) &&
           qstrcmp(obs_source_get_unversioned_id(source), textSourceId) == 0;
}

QStringList textSourceNames() {
    QStringList names;
    obs_enum_sources(
        [](void* data, obs_source_t* source) {
            if (isTextSource(source))
                static_cast<QStringList*>(data)->append(
                    QString::fromUtf8(obs_source_get_name(source)));
            return true;
        },
        &names);
    // As a reader looks for a name: "alpha" before "Zed", "Text 2" before "Text 10".
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), collator);
    return names;
}

QWidget* mainWindow() {
    return static_cast<QWidget*>(obs_frontend_get_main_window());
}

void warn(const QString& text) {
    blog(LOG_WARNING, "[OBS-Velvane] %s", text.toUtf8().constData());
}

// Replaces the file with the text; why not, when it could not. The user chose the file, and with
// it its folder: one that has gone since (a drive taken out, say) is not made anew.
std::optional<QString> replaceTextFile(const QString& path, const QString& text) {
    const QDir folder = QFileInfo(path).absoluteDir();
    if (!folder.exists())
        return ui("NowPlayingNoFolder").arg(QDir::toNativeSeparators(folder.path()));
    // A pipe at the chosen path is there for another program: it is not replaced by a file.
    if (const auto error = writeConfigFile(path, text.toUtf8(), OtherFileAtPath::Kept))
        return error->detail;
    return std::nullopt;
}

} // namespace

NowPlaying::NowPlaying(const QString& path, QObject* parent)
    : QObject(parent)
    , settingsPath(path) {
    if (!settingsPath.isEmpty()) {
        QString problem;
        settings = readNowPlayingSettings(settingsPath, &problem);
        if (problem.isEmpty())
            savedSettings = settings;
        else
            blog(LOG_WARNING, "[OBS-Velvane] Now-playing settings in %s not used: %s.",
                 QDir::toNativeSeparators(settingsPath).toUtf8().constData(),
                 problem.toUtf8().constData());
    }
    connect(&tagReader, &TagReader::tagsRead, this, &NowPlaying::tagsRead);
}

NowPlaying::~NowPlaying() {
    // Windows of the host's main window, which would otherwise call into this object's code.
    delete dialog.data();
    delete problemBox.data();
}

void NowPlaying::addToolsEntry() {
    toolsEntry = static_cast<QAction*>(
        obs_frontend_add_tools_menu_qaction(obs_module_text("NowPlayingMenu")));
    if (toolsEntry)
        connect(toolsEntry, &QAction::triggered, this, &NowPlaying::openDialog);
}

void NowPlaying::removeToolsEntry() {
    delete toolsEntry.data();
}

void NowPlaying::showTrack(const QString& path, int position, int count) {
    playing = NowPlayingTrack{path, {}, position, count};
    publish();
}

void NowPlaying::showIdle() {
    playing.reset();
    publish();
}

void NowPlaying::tagsRead(const QString& path) {
    // Only the tags of the track still playing: those of one that has gone by come too late.
    if (playing && playing->path == path)
        publish();
}

std::optional<QString> NowPlaying::currentText() {
    if (!playing)
        return settings.idleText;
    // Never waited for: once read, tagsRead brings the text.
    const std::optional<TrackTags> tags = tagReader.tags(playing->path);
    if (!tags)
        return std::nullopt;
    NowPlayingTrack track = *playing;
    track.tags = *tags;
    return nowPlayingText(settings.textTemplate, track);
}

void NowPlaying::publish() {
    if (const std::optional<QString> text = currentText()) {
        writeTextSource(*text);
        writeTextFile(*text);
    }
}

void NowPlaying::writeTextSource(const QString& text) {
    const QString& name = settings.textSource;
    if (name.isEmpty())
        return;
    // By name each time: the user may have removed it, renamed it or made another of that name.
    const OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
    if (!source || !isTextSource(source)) {
        if (!missingSourcesLogged.contains(name)) {
            missingSourcesLogged.insert(name);
            blog(LOG_WARNING,
                 "[OBS-Velvane] No text source named \"%s\": the now-playing "
                 "text is not shown there.",
                 name.toUtf8().constData());
        }
        return;
    }
    missingSourcesLogged.remove(name);

    const QByteArray utf8 = text.toUtf8();
    const OBSDataAutoRelease current = obs_source_get_settings(source);
    // Every update makes the source draw its text anew.
    if (utf8 == obs_data_get_string(current, textKey))
        return;
    // Only the text: the font, the colours and the rest are the user's.
    const OBSDataAutoRelease update = obs_data_create();
    obs_data_set_string(update, textKey, utf8.constData());
    obs_source_update(source, update);
}

void NowPlaying::writeTextFile(const QString& text) {
    const QString& path = settings.textFile;
    if (path.isEmpty() || (writtenFile && writtenFile->path == path && writtenFile->text == text))
        return;
    if (const std::optional<QString> problem = replaceTextFile(path, text)) {
        const QString message =
            ui("NowPlayingWriteError").arg(QDir::toNativeSeparators(path), *problem);
        warn(message);
        // Once, not at every track, until a write works again.
        if (!fileProblemShown) {
            fileProblemShown = true;
            showProblem(message);
        }
        return;
    }
    writtenFile = WrittenFile{path, text};
    fileProblemShown = false;
}

void NowPlaying::showProblem(const QString& text) {
    // The show goes on meanwhile: the message waits beside it instead of blocking the host.
    delete problemBox.data();
    problemBox = new QMessageBox(QMessageBox::Warning, ui("NowPlayingTitle"), text, QMessageBox::Ok,
                                 mainWindow());
    problemBox->setObjectName(QStringLiteral("nowPlayingProblem"));
    problemBox->setAttribute(Qt::WA_DeleteOnClose);
    problemBox->setWindowModality(Qt::NonModal);
    problemBox->show();
}

void NowPlaying::openDialog() {
    // Kept between uses rather than deleted on close: a deletion the event loop had not got to
    // yet would run the dialog's code after the module is unloaded.
    if (!dialog) {
        dialog = new NowPlayingDialog(mainWindow());
        connect(dialog, &QDialog::accepted, this, &NowPlaying::dialogAccepted);
    }
    if (dialog->isVisible()) {
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    dialog->load(settings, textSourceNames());
    // Modal to the host's window, without an event loop of its own that a module unload could
    // pull the controller out from under.
    dialog->open();
}

void NowPlaying::dialogAccepted() {
    const NowPlayingSettings chosen = dialog->chosen();
    if (!settingsPath.isEmpty() && chosen != savedSettings) {
        savedSettings = chosen;
        if (const auto error = writeNowPlayingSettings(settingsPath, chosen)) {
            savedSettings.reset();
            const QString message = ui("NowPlayingSaveError")
                                        .arg(error->step == ConfigWriteError::CreateFolder
                                                 ? ui("NowPlayingNoFolder")
                                                       .arg(QDir::toNativeSeparators(
                                                           QFileInfo(settingsPath).absolutePath()))
                                                 : error->detail);
            warn(message);
            showProblem(message);
        }
    }
    // A file chosen anew is told of its own problems.
    if (chosen.textFile != settings.textFile)
        fileProblemShown = false;
    // In force at once, saved or not: the user's choice holds for this run either way.
    settings = chosen;
    publish();
}
