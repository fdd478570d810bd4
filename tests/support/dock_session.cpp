/*
 * Works the module's dock as a user would and reads back what the dock and its sources then hold.
 * The host has to be started and the module loaded before any control can be found, since each is
 * looked up by object name below the dock's content. Choosing a source ends the host's loading if
 * that has not happened yet, and binding one goes through refresh and choose. Queue records pass
 * between the source's private settings and Qt's JSON types as text. The waits run the event loop
 * until a widget or source shows the expected state, or give up at QTest's time limit.
 */
#include "dock_session.hpp"
#include "dock/timing.hpp"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace support {

namespace {

QStringList rowData(const QListWidget* list, int role) {
    QStringList values;
    for (int row = 0; row < list->count(); ++row)
        values << list->item(row)->data(role).toString();
    return values;
}

} // namespace

QString uuidOf(obs_source_t* source) {
    return QString::fromUtf8(obs_source_get_uuid(source));
}

QJsonObject recordOf(obs_source_t* source) {
    // Both getters hand out a reference of their own, which the AutoRelease types give back on
    // every return.
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
    OBSDataAutoRelease record = obs_data_get_obj(privateSettings, "OBS-Velvane");
    if (!record)
        return {};
    // The text belongs to record, so it is parsed while record is still held.
    return QJsonDocument::fromJson(obs_data_get_json(record)).object();
}

void setRecord(obs_source_t* source, const QJsonObject& record) {
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
    OBSDataAutoRelease data =
        obs_data_create_from_json(QJsonDocument(record).toJson(QJsonDocument::Compact));
    obs_data_set_obj(privateSettings, "OBS-Velvane", data);
}

QString localeText(const QString& key) {
    QFile file(velvaneDataPath() + QStringLiteral("/locale/en-US.ini"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QString prefix = key + QStringLiteral("=\"");
        // The prefix takes in the equals sign and opening quote, so that the key Play does not
        // match a line for Playing. For Play="Go" that is 9 characters less 6 and the closing
        // quote, which leaves the 2 of Go.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.startsWith(prefix) && line.endsWith(QLatin1Char('"')))
                return line.mid(prefix.size(), line.size() - prefix.size() - 1);
        }
    }
    return key;
}

QString clockDescription(const QString& stateKey, const QString& elapsed, const QString& duration) {
    return localeText(stateKey) + QStringLiteral(" \u00B7 ") + elapsed + QStringLiteral(" / ") +
           duration;
}

void deliverSignals() {
    // The host goes first: its signals post events to this thread, and events posted after
    // processEvents would be left waiting.
    host::flushSignals();
    QCoreApplication::processEvents();
}

QStringList recordTracks(obs_source_t* source, const char* key) {
    return jsonValues(recordOf(source).value(QStringLiteral("tracks")), key);
}

QStringList jsonValues(const QJsonValue& array, const char* key) {
    QStringList values;
    // An entry without the key, or with a value that is no string, gives an empty string, so
    // positions still match the array's. Anything but an array gives an empty list.
    for (const QJsonValue& entry : array.toArray())
        values << entry.toObject().value(QLatin1String(key)).toString();
    return values;
}

ConfigFolder::ConfigFolder() {
    options.configDir = root.filePath(QStringLiteral("config"));
    moduleFolder = options.configDir + QStringLiteral("/obs-velvane");
    settingsFile = moduleFolder + QStringLiteral("/settings.json");
    // Made before a host starts, so that a test can put a settings file there for the module to
    // find; the file itself is not created.
    QDir().mkpath(moduleFolder);
}

QJsonArray valueArray(const QStringList& paths) {
    QJsonArray array;
    for (const QString& path : paths)
        array.append(QJsonObject{{QStringLiteral("value"), path}});
    return array;
}

quint64 environmentNumber(const char* name, quint64 fallback) {
    bool ok = false;
    const quint64 value = qEnvironmentVariable(name).toULongLong(&ok);
    // The flag decides and not the value, so that a 0 set on purpose is kept.
    return ok ? value : fallback;
}

bool dropFiles(QWidget* target, const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    // The three events only point to this data, so it has to outlive them.
    QMimeData data;
    data.setUrls(urls);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    for (QDropEvent* event :
         {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop}) {
        event->ignore(); // as the toolkit delivers it
        QApplication::sendEvent(target, event);
        // A refusal at any step ends the drag with a leave event: a widget that refuses the enter
        // never sees the move or the drop.
        if (!event->isAccepted()) {
            QDragLeaveEvent left;
            QApplication::sendEvent(target, &left);
            return false;
        }
    }
    return true;
}

bool DockSession::load() {
    // The order matters: nothing is loaded into a host that did not start, and the two controls
    // are looked for only once the dock exists.
    return started() && loadVelvane() && dock() && selector() && list();
}

bool DockSession::activate() {
    if (!load())
        return false;
    host::sendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    loadingFinished = true;
    return true;
}

QComboBox* DockSession::selector() const {
    return find<QComboBox>(QStringLiteral("sourceSelector"));
}

QListWidget* DockSession::list() const {
    return find<QListWidget>(QStringLiteral("playlist"));
}

QLineEdit* DockSession::search() const {
    return find<QLineEdit>(QStringLiteral("search"));
}

QAction* DockSession::action(const QString& name) const {
    return list() ? list()->findChild<QAction*>(name) : nullptr;
}

void DockSession::refresh() const {
    find<QToolButton>(QStringLiteral("refresh"))->click();
}

bool DockSession::choose(const QString& uuid) {
    if (!loadingFinished) {
        host::sendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
        loadingFinished = true;
    }
    const int index = selector()->findData(uuid);
    // findData answers -1 for a source that is not listed, and row 0 is the placeholder, so both
    // fall below 1.
    if (index < 1) // the placeholder is no source
        return false;
    selector()->setCurrentIndex(index);
    return true;
}

bool DockSession::refreshAndChoose(obs_source_t* source) {
    refresh();
    return choose(source);
}

void DockSession::stop() {
    bound = nullptr;
    HostSession::stop();
}

obs_source_t* DockSession::bind(const QStringList& playlist) {
    if (!dock() && !load())
        return nullptr;
    // The session takes over the new reference and releases the source of an earlier bind(). The
    // pointer returned below is only borrowed: the caller must not release it.
    bound = createVlcSource("Media", playlist);
    return refreshAndChoose(bound) ? bound.Get() : nullptr;
}

QString DockSession::scratchFile(const QString& name, qint64 size) const {
    QFile file(scratchPath(name));
    // Opening for writing empties an existing file, and resize then sets the length without the
    // test writing that many bytes.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
        !file.resize(size))
        return {};
    return QFileInfo(file).absoluteFilePath();
}

QStringList DockSession::rowIds() const {
    return rowData(list(), idRole);
}

QStringList DockSession::rowPaths() const {
    return rowData(list(), pathRole);
}

QList<int> DockSession::selectedRows() const {
    QList<int> rows;
    for (const QListWidgetItem* item : list()->selectedItems())
        rows << list()->row(item);
    // selectedItems promises no order by row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool DockSession::showWindow(const QSize& size) const {
    QMainWindow* window = host::mainWindow();
    window->resize(size);
    window->show();
    // The host leaves a plug-in's dock floating and hidden: the user opens it from the Docks
    // menu and puts it in the window.
    QWidget* content = dock();
    if (auto* frame = qobject_cast<QDockWidget*>(content ? content->parentWidget() : nullptr)) {
        // Triggering the action toggles the dock, so on a dock already showing it would hide it.
        if (frame->isHidden())
            frame->toggleViewAction()->trigger();
        frame->setFloating(false);
    }
    return QTest::qWaitForWindowExposed(window);
}

QString DockSession::mediaFile(const QString& name, qint64 durationMs) const {
    const QString path = scratchFile(name);
    if (!path.isEmpty())
        host::setMediaDuration(path, durationMs);
    return path;
}

void DockSession::doubleClickRow(int row) const {
    QListWidget* rows = list();
    // The rectangle is in the viewport's coordinates, which is why the clicks go to the viewport
    // and not to the list.
    const QPoint centre = rows->visualItemRect(rows->item(row)).center();
    // QTest's double-click on a widget is the second press alone: a view takes it for a double
    // click only after the first press and release.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseRelease(rows->viewport(), Qt::LeftButton, {}, centre);
}

bool DockSession::waitStarted(obs_source_t* source, const QString& path) const {
    const QToolButton* playPause = find<QToolButton>(QStringLiteral("playPause"));
    return QTest::qWaitFor([&] {
        // All three must hold at once: the source can already play the path while the button is
        // still disabled for the switch.
        return playlistOf(source) == QStringList{path} &&
               obs_source_media_get_state(source) == OBS_MEDIA_STATE_PLAYING &&
               playPause->isEnabled();
    });
}

bool DockSession::waitArmingTick() const {
    // Measured from now, which is after the switch ended: the dock's own measure is longer still.
    QElapsedTimer sinceSwitch;
    sinceSwitch.start();
    if (!QTest::qWaitFor([&] { return sinceSwitch.elapsed() > timing::armingDelayMs; }))
        return false;
    // Read and moved with no event run in between: a change can only be a later tick's.
    const QLabel* clock = find<QLabel>(QStringLiteral("playbackTime"));
    const QString before = clock->accessibleDescription();
    // A whole second changes the time shown whatever fraction it stood at: 400 ms reads 0:00 and
    // 1400 ms reads 0:01.
    host::advanceMedia(1000);
    return QTest::qWaitFor([&] { return clock->accessibleDescription() != before; });
}

bool DockSession::waitForClock(const QString& stateKey, const QString& elapsed,
                               const QString& duration) const {
    const QLabel* clock = find<QLabel>(QStringLiteral("playbackTime"));
    const QString expected = clockDescription(stateKey, elapsed, duration);
    // The whole text is compared, so the state, the elapsed time and the duration must all be
    // right in the same description.
    return QTest::qWaitFor([&] { return clock->accessibleDescription() == expected; });
}

} // namespace support
