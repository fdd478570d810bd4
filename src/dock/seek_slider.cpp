#include "seek_slider.hpp"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

SeekSlider::SeekSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setRange(0, steps);
}

SeekSlider::~SeekSlider() = default;

void SeekSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        const QPoint pos = event->position().toPoint();
        if (!handle.contains(pos)) {
            const QRect groove =
                style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
            // Centre the handle under the pointer, so that the press below grabs it and a
            // release seeks to where the user clicked.
            setValue(QStyle::sliderValueFromPosition(
                minimum(), maximum(), pos.x() - groove.left() - handle.width() / 2,
                qMax(groove.width() - handle.width(), 0), option.upsideDown));
        }
    }
    QSlider::mousePressEvent(event);
}
