#include "velvane.hpp"
#include "module_text.hpp"
#include "switch_relay.hpp"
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

    // Raised on the host's signal thread, or on the dock's inside a stop it asks for: queued
    // either way, so that a completion never runs inside the call that asked for the stop.
    switchRelay = new SwitchRelay(this);
    connect(switchRelay, &SwitchRelay::stopped, this, &Velvane::switchCompleted,
            Qt::QueuedConnection);
    connect(switchRelay, &SwitchRelay::started, this, &Velvane::trackStarted, Qt::QueuedConnection);
    connect(switchRelay, &SwitchRelay::ended, this, &Velvane::trackEnded, Qt::QueuedConnection);

    updateButtons();
}

SwitchRelay::~SwitchRelay() = default;

Velvane::~Velvane() {
    // Runs while the controls still exist: the QWidget base deletes its children only afterwards.
    shutdown();
}

void Velvane::shutdown() {
    if (shutDown)
        return;
    unregisterHotkeys();
    tickTimer.stop();
    suspend();
    // Nothing is asked of a source from here on, so nothing is left to wait for.
    stopWatches.clear();
    shutDown = true;
}

void Velvane::saveSelection() {
    if (settingsPath.isEmpty())
        return;
    const auto error = writeSettingsFile(settingsPath, DockSettings{selectedUuid, showRemaining});
    if (!error)
        return;
    showError(error->step == ConfigWriteError::CreateFolder
                  ? ui("CreateSettingsError")
                  : ui("SaveSettingsError").arg(error->detail));
}
