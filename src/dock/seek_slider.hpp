// The dock's seek slider: a click on the groove jumps there instead of paging toward it.
#pragma once

#include <QSlider>

class SeekSlider : public QSlider {
public:
    // The slider's range: its value is the position in thousandths of the duration.
    static constexpr int steps = 1000;

    explicit SeekSlider(QWidget* parent);
    ~SeekSlider() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
