#include "velvane.hpp"
#include "settings_file.hpp"

QString ui(const char* key) {
    return QString::fromUtf8(obs_module_text(key));
}

Velvane::Velvane(const QString& path, QWidget* parent)
    : QWidget(parent)
    , settingsPath(path) {
    setObjectName(QStringLiteral("OBS-Velvane-content"));
    buildUi();

    if (!settingsPath.isEmpty()) {
        const DockSettings saved = readDockSettings(settingsPath);
        selectedUuid = saved.sourceUuid;
        showRemaining = saved.remainingTime;
    }
    updateTime(0);

    tickTimer.setInterval(250);
    connect(&tickTimer, &QTimer::timeout, this, &Velvane::tick);
    tickTimer.start();

    saveTimer.setSingleShot(true);
    saveTimer.setInterval(500);
    connect(&saveTimer, &QTimer::timeout, this, &Velvane::configurationChanged);

    updateButtons();
}

Velvane::~Velvane() {
    // Runs while the controls still exist: the QWidget base deletes its children only afterwards.
    shutdown();
}

void Velvane::shutdown() {
    if (shutDown)
        return;
    tickTimer.stop();
    suspend();
    shutDown = true;
}
