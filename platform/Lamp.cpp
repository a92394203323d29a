/*
 * Paints a circle from a small pixmap cache, with colour changes held back by a timer. Setting a
 * colour starts the timer, its event requests a repaint, and painting records the colour shown,
 * which the next setting is compared with.
 */
#include "platform/Lamp.h"

#include <QPainter>
#include <QTimerEvent>

namespace caelidor {

Lamp::Lamp(QWidget* parent) : QWidget(parent) {}

void Lamp::setBrushColor(const QColor& color) {
    if (color == brush_) return;
    brush_ = color;
    // A running timer is left alone, so further changes cannot postpone the repaint.
    if (brush_ == painted_)
        frame_.stop();
    else if (!frame_.isActive())
        frame_.start(FrameMs, Qt::PreciseTimer, this);
}

void Lamp::timerEvent(QTimerEvent* event) {
    if (event->timerId() != frame_.timerId()) return QWidget::timerEvent(event);
    frame_.stop();
    update();
}

const QPixmap& Lamp::picture(const QColor& color) {
    const qreal ratio = devicePixelRatioF();
    for (const Picture& p : pictures_)
        if (p.color == color && p.pixmap.size() == size() * ratio &&
            p.pixmap.devicePixelRatio() == ratio)
            return p.pixmap;
    Picture& p = pictures_[nextPicture_];
    // Slots are reused in turn, 0, 1, 2, 0: a fourth picture replaces the oldest.
    nextPicture_ = (nextPicture_ + 1) % int(std::size(pictures_));
    p.color = color;
    p.pixmap = QPixmap(size() * ratio);
    p.pixmap.setDevicePixelRatio(ratio);
    p.pixmap.fill(Qt::transparent);
    QPainter painter(&p.pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(color);
    // The half-pixel inset keeps the pen inside: at width 20 it covers 0 to 20.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    return p.pixmap;
}

void Lamp::paintEvent(QPaintEvent*) {
    frame_.stop(); // whatever made this paint shows the brush now
    painted_ = brush_;
    QPainter(this).drawPixmap(0, 0, picture(brush_));
}

} // namespace caelidor
