// How the window's panels are drawn and filled: fixed places and sizes, children of a
// bordered panel inside its border, as the window's design gives them.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLatin1String>
#include <QLineEdit>
#include <QToolButton>

namespace caelidor {

// Children of a bordered panel are placed in its client area, inside the border.
template <class W> W* placed(W* w, QWidget* parent, int x, int y, int width, int height) {
    int inset = 0;
    if (auto* frame = qobject_cast<QFrame*>(parent)) inset = frame->frameWidth();
    w->setGeometry(x + inset, y + inset, width, height);
    return w;
}

// A one-pixel box when bordered, and a background of its own.
inline void makePanel(QFrame* panel, const char* name, bool border) {
    panel->setObjectName(QLatin1String(name));
    if (border) {
        panel->setFrameShape(QFrame::Box);
        panel->setFrameShadow(QFrame::Plain);
        panel->setLineWidth(1);
    }
    panel->setAutoFillBackground(true);
}

inline QFrame* newPanel(QWidget* parent, const char* name, bool border) {
    auto* panel = new QFrame(parent);
    makePanel(panel, name, border);
    return panel;
}

// A flat toggle that never takes the keyboard focus.
inline QToolButton* newSpeedButton(QWidget* parent, const char* name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

inline QLabel* newLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

inline QLineEdit* newEdit(QWidget* parent, const char* name, int maxLength, const char* text) {
    auto* edit = new QLineEdit(QLatin1String(text), parent);
    edit->setObjectName(QLatin1String(name));
    edit->setFrame(false);
    edit->setMaxLength(maxLength);
    // QLineEdit keeps a hidden side margin whatever the frame: "000" must fit in 21 pixels.
    edit->setTextMargins(-2, 0, -2, 0);
    edit->setAutoFillBackground(true);
    return edit;
}

} // namespace caelidor
