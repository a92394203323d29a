// Where the main window opens from its stored place.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace caelidor {

// The stored place when some part of the title bar (titleBar wide and high, at place) lies on
// one of the screens' available areas; otherwise fallback, so a window stored on a screen
// that is gone can still be seen and moved.
QPoint reachablePlace(QPoint place, QSize titleBar, const QList<QRect>& available, QPoint fallback);

} // namespace caelidor
