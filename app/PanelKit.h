// How the window's panels are drawn and filled: fixed places and sizes, children of a
// bordered panel inside its border, as the window's design gives them.
#pragma once

#include <QFrame>
#include <QLatin1String>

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

} // namespace caelidor
