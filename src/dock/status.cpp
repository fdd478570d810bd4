#include "velvane.hpp"
#include "queue_format.hpp"

#include <QLabel>

namespace {

// Minutes and seconds, with no hour field: a long file reads 62:03.
QString clockText(qint64 ms) {
    const qint64 seconds = qMax<qint64>(ms / 1000, 0);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

void Velvane::tick() {
    if (suspended || shutDown)
        return;
    const bool onceASecond = ++tickCount % 4 == 0;
    if (onceASecond)
        refreshSources();

    OBSSourceAutoRelease source = lockSource();
    if (!source)
        return;
    // Mid-switch the source's playlist is about to change under the dock's own hand.
    if (switchPending) {
        updateButtons();
        return;
    }
    if (onceASecond) {
        OBSDataAutoRelease settings = obs_source_get_settings(source);
        // Someone else edited the playlist: it wins over the dock's queue.
        if (pathsIn(settings, key::playlist) != observedPaths) {
            loadQueue(source, true);
            clearError();
        }
    }
}

void Velvane::updateTime(qint64 ms) {
    QString text;
    if (!showRemaining)
        text = clockText(ms);
    else if (durationMs >= 1)
        text = QStringLiteral("\u2212") + clockText(qMax<qint64>(durationMs - ms, 0));
    else
        text = QStringLiteral("\u2212\u2014:\u2014");
    playbackTime->setText(text);
    playbackTime->setAccessibleName(ui(showRemaining ? "RemainingTime" : "ElapsedTime") +
                                    QLatin1Char(' ') + text);
}

// Comes with the clock's click handling.
void Velvane::toggleTimeDisplay() {}

void Velvane::showError(const QString& text) {
    message->setText(QStringLiteral("\u26A0 ") + text);
    message->show();
    blog(LOG_WARNING, "[OBS-Velvane] %s", text.toUtf8().constData());
}

void Velvane::clearError() {
    message->clear();
    message->hide();
}

// Comes with the list's context menu.
void Velvane::locateCurrent() {}
