/*
 * Swaps the label's font during hover and turns a left press and release into a signal, with one
 * flag linking enter to leave and another press to release.
 */
#include "platform/LinkLabel.h"

#include <QMouseEvent>

namespace caelidor {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent), focusFont_(font()) {
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
    // Without this check a repeated enter would save the focus font as the label's own.
    if (!hovered_) {
        hovered_ = true;
        ownFont_ = font();
        setFont(focusFont_);
    }
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
    if (hovered_) {
        hovered_ = false;
        setFont(ownFont_);
    }
    QLabel::leaveEvent(event);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

// A click is a left press and release on the label, as with a button.
void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    // Emitted last, when pressed_ is already reset and the base class has handled the release.
    if (click) emit clicked();
}

} // namespace caelidor
