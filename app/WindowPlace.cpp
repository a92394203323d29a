/*
 * Keeps the stored place if its title bar overlaps an area; an empty list gives the fallback.
 */
#include "app/WindowPlace.h"

namespace caelidor {

QPoint reachablePlace(QPoint place, QSize titleBar, const QList<QRect>& available,
                      QPoint fallback) {
    const QRect bar(place, titleBar);
    for (const QRect& area : available)
        if (area.intersects(bar)) return place;
    return fallback;
}

} // namespace caelidor
