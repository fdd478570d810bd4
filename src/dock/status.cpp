#include "velvane.hpp"
#include "module_text.hpp"
#include "seek_slider.hpp"
#include "rules/display_text.hpp"
#include "rules/playlist_entry.hpp"
#include "rules/vlc_source.hpp"

#include <QLabel>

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
            loadQueue(source, Reconcile::Yes);
            clearError();
        }
    }
}

void Velvane::updateTime(qint64 ms) {
    const QString text = showRemaining ? remainingClockText(ms, durationMs) : clockText(ms);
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

qint64 Velvane::seekTarget(int value) const {
    // A 64-bit product: a long file in thousandths overflows an int.
    return durationMs * value / SeekSlider::steps;
}

void Velvane::seekPressed() {
    pendingSeekMs = -1;
    updateTime(seekTarget(seek->value()));
}

// The slider reports a move before it takes the new value: only the argument is current.
void Velvane::seekMoved(int value) {
    updateTime(seekTarget(value));
}

void Velvane::seekReleased() {
    OBSSourceAutoRelease source = lockSource();
    if (!source || durationMs < 1)
        return;
    pendingSeekMs = seekTarget(seek->value());
    seekClock.restart();
    updateTime(pendingSeekMs);
    obs_source_media_set_time(source, pendingSeekMs);
}
