// The dock's seek slider: a click on the groove jumps there instead of paging toward it.
#pragma once

#include <QSlider>

class SeekSlider : public QSlider {
public:
    using QSlider::QSlider;
    ~SeekSlider() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
