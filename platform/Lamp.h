// The link lamp: a circle drawn with a one-pixel black pen and a brush colour.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace caelidor {

class Lamp : public QWidget {
    Q_OBJECT
public:
    explicit Lamp(QWidget* parent = nullptr);

    QColor brushColor() const { return brush_; }
    // The screen follows one frame later: a colour that is back before then (the link
    // lamp's red while a reply is on its way) costs no painting at all.
    void setBrushColor(const QColor& color);

    // How long a change waits before it is painted: one frame at 60 Hz.
    static constexpr int FrameMs = 16;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    const QPixmap& picture(const QColor& color);

    QColor brush_{128, 0, 0};
    QColor painted_; // what the screen shows; invalid before the first paint
    QBasicTimer frame_;
    struct Picture {
        QColor color;
        QPixmap pixmap;
    };
    Picture pictures_[3]; // the lamp's maroon, red and green, each drawn once
    int nextPicture_ = 0;
};

} // namespace caelidor
