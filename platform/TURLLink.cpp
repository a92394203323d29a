/*
 * Swaps the label's font while the pointer is over it and builds a click out of a press and a
 * release. The two flags carry the state from one event to the next.
 */
#include "platform/TURLLink.h"

#include <QMouseEvent>

namespace caelidor {

TURLLink::TURLLink(QWidget* parent) : QLabel(parent), focusFont_(font()) {
    setCursor(Qt::PointingHandCursor);
}

void TURLLink::enterEvent(QEnterEvent* event) {
    if (!hovered_) {
        hovered_ = true;
        // Saved only on the first enter; a repeated one would store the focus font as the label's
        // own.
        ownFont_ = font();
        setFont(focusFont_);
    }
    QLabel::enterEvent(event);
}

void TURLLink::leaveEvent(QEvent* event) {
    if (hovered_) {
        hovered_ = false;
        setFont(ownFont_);
    }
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
