/*
 * Runs the dock from construction to shutdown: the controls are built, the saved source and time
 * display read, then a repeating timer drives the rest. Each tick locks the bound source, then
 * shows, announces and acts on its playback state. Until the dock is resumed, and again after
 * shutdown, ticks return at once.
 */
#include "velvane.hpp"
#include "module_text.hpp"
#include "timing.hpp"
#include "rules/settings_file.hpp"

Velvane::Velvane(const QString& path, QWidget* parent)
    : QWidget(parent)
    , settingsPath(path) {
    setObjectName(QStringLiteral("OBS-Velvane-content"));
    buildUi();

    if (!settingsPath.isEmpty()) {
        const DockSettings saved = readSettingsFile(settingsPath);
        selectedUuid = saved.sourceUuid;
        showRemaining = saved.remainingTime;
    }
    updateTime(0);

    tickTimer.setInterval(timing::tickMs);
    connect(&tickTimer, &QTimer::timeout, this, &Velvane::tick);
    tickTimer.start();

    saveTimer.setSingleShot(true);
    saveTimer.setInterval(timing::saveDelayMs);
    connect(&saveTimer, &QTimer::timeout, this, &Velvane::configurationChanged);

    connect(&trackSwitch, &TrackSwitch::completed, this, &Velvane::switchCompleted);
    connect(&trackSwitch, &TrackSwitch::handedTrackStarted, this, &Velvane::trackStarted);
    connect(&trackSwitch, &TrackSwitch::boundTrackEnded, this, &Velvane::trackEnded);

    updateButtons();
}

Velvane::~Velvane() {
    // Runs while the controls still exist: the QWidget base deletes its children only afterwards.
    shutdown();
}

void Velvane::shutdown() {
    // The destructor calls this again after an explicit shutdown; the flag, set last, stops that
    // second call before suspend.
    if (shutDown)
        return;
    tickTimer.stop();
    suspend();
    // Nothing is asked of a source from here on, so nothing is left to wait for.
    trackSwitch.forgetSources();
    shutDown = true;
}

void Velvane::tick() {
    if (suspended || shutDown)
        return;
    // Raised before the test, so ticks 4, 8 and 12 pass and 1 to 3 do not; the unsigned wrap to 0
    // keeps the rhythm.
    const bool onceASecond = ++tickCount % 4 == 0;
    if (onceASecond)
        refreshSources();
    OBSSourceAutoRelease source = lockSource();
    if (!source)
        return;
    // Mid-switch the source's playlist is about to change under the dock's own hand.
    if (trackSwitch.pending()) {
        // The skipped steps resume on the first tick after the switch completes or is cancelled,
        // either of which clears pending.
        updateButtons();
        return;
    }
    if (onceASecond)
        checkOutsideEdit(source);
    const obs_media_state state = obs_source_media_get_state(source);
    showProgress(source, state);
    updateButtons();
    const int current = currentIndex();
    announcePlayback(state, current);
    endOfTrack(state, current);
}

void Velvane::saveSelection() {
    // Without a path the constructor read nothing either, so the selection lives only in memory.
    if (settingsPath.isEmpty())
        return;
    const auto error = writeSettingsFile(settingsPath, DockSettings{selectedUuid, showRemaining});
    if (!error)
        return;
    showError(error->step == ConfigWriteError::CreateFolder
                  ? ui("CreateSettingsError")
                  : ui("SaveSettingsError").arg(error->detail));
}
