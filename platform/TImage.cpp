#include "platform/TImage.h"

#include <QMouseEvent>
#include <QPainter>

namespace caelidor {

TImage::TImage(QWidget* parent) : QWidget(parent) {
    // The image covers the whole widget: skip erasing the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A right-button press would otherwise open a context menu under X11 and steal the release.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void TImage::setImage(QImage image) {
    image_ = std::move(image);
    update();
}

void TImage::setImage(QImage image, const QRegion& changed) {
    image_ = std::move(image);
    update(changed);
}

void TImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (image_.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(0, 0, image_);
}

void TImage::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit MouseDown(event->button(), p.x(), p.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit MouseUp(event->button(), p.x(), p.y());
}

} // namespace caelidor
