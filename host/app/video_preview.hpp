// The program's picture: the latest frame of the first VLC source that the scene on air shows
// and that has decoded one (with velvane-host --vlc), looked up again on every refresh.
#pragma once

#include <QImage>
#include <QWidget>

namespace app {

class VideoPreview : public QWidget {
    Q_OBJECT

public:
    explicit VideoPreview(QWidget* parent = nullptr);

    // What the preview shows now; null while no source on air has a picture.
    const QImage& frame() const { return shown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QImage shown;
};

// The latest frame of the first VLC source, in item order, that the program scene shows, its
// groups and nested scenes included, with a frame; null when none has one.
QImage programFrame();

} // namespace app
