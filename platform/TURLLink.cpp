#include "platform/TURLLink.h"

#include <QMouseEvent>

namespace caelidor {

TURLLink::TURLLink(QWidget* parent) : QLabel(parent), ownFont_(font()), focusFont_(font()) {
    setCursor(Qt::PointingHandCursor);
}

void TURLLink::setFont(const QFont& font) {
    ownFont_ = font;
    if (!hovered_) QLabel::setFont(font);
}

void TURLLink::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    QLabel::setFont(focusFont_);
    QLabel::enterEvent(event);
}

void TURLLink::leaveEvent(QEvent* event) {
    hovered_ = false;
    QLabel::setFont(ownFont_);
    QLabel::leaveEvent(event);
}

void TURLLink::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

// A click is a left press and release on the label, as with a button.
void TURLLink::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click) emit clicked();
}

} // namespace caelidor
