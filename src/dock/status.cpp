#include "velvane.hpp"
#include "list_view.hpp"
#include "module_text.hpp"
#include "seek_slider.hpp"
#include "timing.hpp"
#include "rules/display_text.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

namespace {

const char* statusKey(obs_media_state state) {
    switch (state) {
    case OBS_MEDIA_STATE_PLAYING:
        return "StatusPlaying";
    case OBS_MEDIA_STATE_OPENING:
    case OBS_MEDIA_STATE_BUFFERING:
        return "StatusLoading";
    case OBS_MEDIA_STATE_PAUSED:
        return "StatusPaused";
    case OBS_MEDIA_STATE_ENDED:
        return "StatusEnded";
    case OBS_MEDIA_STATE_ERROR:
        return "StatusError";
    default:
        return "StatusStopped";
    }
}

} // namespace

void Velvane::showProgress(obs_source_t* source, obs_media_state state) {
    durationMs = qMax<qint64>(obs_source_media_get_duration(source), 0);
    const qint64 time = qMax<qint64>(obs_source_media_get_time(source), 0);
    if (pendingSeekMs >= 0) {
        // The source may take a while to get there, and lands only near the target.
        const qint64 tolerance = qMax<qint64>(durationMs / 1000, 100);
        if (seekClock.elapsed() > timing::seekWaitMs || qAbs(time - pendingSeekMs) <= tolerance)
            pendingSeekMs = -1;
    }
    // While the user drags or a seek is on its way, the slider and the clock show the target.
    if (!seek->isSliderDown() && pendingSeekMs < 0) {
        const QSignalBlocker blocker(seek);
        seek->setValue(sliderValue(time));
        updateTime(time);
    }
    playbackTime->setAccessibleDescription(
        clockDescription(ui(statusKey(state)), time, durationMs));
}

void Velvane::updateTime(qint64 ms) {
    const QString text = showRemaining ? remainingClockText(ms, durationMs) : clockText(ms);
    playbackTime->setText(text);
    playbackTime->setAccessibleName(ui(showRemaining ? "RemainingTime" : "ElapsedTime") +
                                    QLatin1Char(' ') + text);
}

void Velvane::toggleTimeDisplay() {
    showRemaining = !showRemaining;
    qint64 shown = 0;
    if (seek->isSliderDown()) {
        shown = seekTarget(seek->value());
    } else if (pendingSeekMs >= 0) {
        shown = pendingSeekMs;
    } else if (OBSSourceAutoRelease source = lockSource()) {
        shown = obs_source_media_get_time(source);
    }
    updateTime(shown);
    saveSelection();
}

void Velvane::showError(const QString& text) {
    message->setText(QStringLiteral("\u26A0 ") + text);
    message->show();
    blog(LOG_WARNING, "[OBS-Velvane] %s", text.toUtf8().constData());
}

void Velvane::clearError() {
    message->clear();
    message->hide();
}

void Velvane::locateCurrent() {
    if (currentIndex() < 0)
        return;
    // Every row shows again at once: the search field's change filters the list anew.
    search->clear();
    for (int row = 0; row < playlist->count(); ++row) {
        QListWidgetItem* item = playlist->item(row);
        if (trackOf(item).id == currentId) {
            playlist->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
            playlist->scrollToItem(item, QAbstractItemView::PositionAtCenter);
            playlist->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    clearError();
}

qint64 Velvane::seekTarget(int value) const {
    // A 64-bit product: a long file in thousandths overflows an int.
    return durationMs * value / SeekSlider::steps;
}

int Velvane::sliderValue(qint64 ms) const {
    return durationMs < 1 ? 0
                          : int(qBound<qint64>(0, ms * SeekSlider::steps / durationMs,
                                               qint64(SeekSlider::steps)));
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
    seekTo(seekTarget(seek->value()));
}

void Velvane::seekTo(qint64 ms) {
    OBSSourceAutoRelease source = lockSource();
    if (!source || durationMs < 1)
        return;
    pendingSeekMs = qBound<qint64>(0, ms, durationMs);
    seekClock.restart();
    // Asked from afar, the slider goes there too; let go by the user, it is there already.
    if (!seek->isSliderDown()) {
        const QSignalBlocker blocker(seek);
        seek->setValue(sliderValue(pendingSeekMs));
    }
    updateTime(pendingSeekMs);
    obs_source_media_set_time(source, pendingSeekMs);
}
