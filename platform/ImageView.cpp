#include "platform/ImageView.h"

#include <QMouseEvent>
#include <QPainter>

namespace caelidor {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    // The image covers the whole widget: skip erasing the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A right-button press would otherwise open a context menu under X11 and steal the release.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void ImageView::setImage(QImage image) {
    image_ = std::move(image);
    update();
}

void ImageView::setImage(QImage image, const QRegion& changed) {
    image_ = std::move(image);
    update(changed);
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (image_.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(0, 0, image_);
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit pressed(event->button(), p.x(), p.y());
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit released(event->button(), p.x(), p.y());
}

} // namespace caelidor
