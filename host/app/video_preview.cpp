/*
 * Polls for the picture on air and paints it. A timer drives refresh, which asks programFrame for
 * a frame; that walks the program scene depth first, with one Search carrying the result and the
 * nesting depth through the mutually recursive searchScene and searchItem. A frame with new data
 * is kept in shown, and paintEvent draws from shown alone, so a repaint never starts a search.
 */
#include "video_preview.hpp"

#include <host/host.hpp>

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

namespace app {
namespace {

// A frame rate the eye takes for motion; reading a frame costs one copy of a shared image.
constexpr int refreshMs = 40;
// Nested scenes that show each other would otherwise be walked for ever.
constexpr int maxDepth = 16;

struct Search {
    QImage frame;
    int depth = 0;
};

bool searchItem(obs_scene_t*, obs_sceneitem_t* item, void* data);

void searchScene(obs_scene_t* scene, Search& search) {
    if (!scene || search.depth >= maxDepth)
        return;
    ++search.depth;
    obs_scene_enum_items(scene, searchItem, &search);
    --search.depth;
}

bool searchItem(obs_scene_t*, obs_sceneitem_t* item, void* data) {
    auto& search = *static_cast<Search*>(data);
    // A hidden group or nested scene is skipped with everything inside it.
    if (!obs_sceneitem_visible(item))
        return true;
    obs_source_t* source = obs_sceneitem_get_source(item);
    if (obs_scene_t* group = obs_group_from_source(source))
        searchScene(group, search);
    else if (obs_scene_t* nested = obs_scene_from_source(source))
        searchScene(nested, search);
    else
        search.frame = host::videoFrame(source);
    // False ends the enumeration. The frame is shared by all levels, so a hit deep inside a nested
    // scene stops each enclosing walk too.
    return search.frame.isNull();
}

} // namespace

QImage programFrame() {
    OBSSourceAutoRelease program = obs_frontend_get_current_scene();
    Search search;
    searchScene(obs_scene_from_source(program), search);
    return search.frame;
}

VideoPreview::VideoPreview(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("videoPreview"));
    setAccessibleName(tr("Program preview"));
    setMinimumSize(320, 180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &VideoPreview::refresh);
    timer->start(refreshMs);
}

void VideoPreview::refresh() {
    if (!isVisible())
        return;
    QImage latest = programFrame();
    if (latest.isNull() && shown.isNull())
        return;
    // The same picture again is the same shared data: nothing to repaint.
    if (latest.constBits() == shown.constBits())
        return;
    // Until here shown keeps the old pixels alive, so a new frame cannot reuse their address and
    // pass for the same picture. A null frame replaces the last one, which brings back the text.
    shown = std::move(latest);
    setAccessibleDescription(
        shown.isNull() ? QString() : tr("%1 by %2 pixels").arg(shown.width()).arg(shown.height()));
    update();
}

void VideoPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (shown.isNull()) {
        painter.setPen(Qt::gray);
        painter.drawText(rect(), Qt::AlignCenter, tr("No video on the program scene"));
        return;
    }
    // A 1440 by 1080 frame in a 320 by 180 widget becomes 240 by 180, leaving 40 black pixels on
    // either side.
    QSize size = shown.size().scaled(this->size(), Qt::KeepAspectRatio);
    QRect target(QPoint(), size);
    target.moveCenter(rect().center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, shown);
}

} // namespace app
