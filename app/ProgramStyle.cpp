/*
 * Draws the menu bar overflow button's chevrons with QPainter when Qt asks for either of its two
 * pictures, and leaves the other standard icons to the wrapped style.
 */
#include "app/ProgramStyle.h"

#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace caelidor {

namespace {

// Two chevrons, pointing right (horizontal bar) or down, in the text colour.
QIcon overflowIcon(bool horizontal, const QColor& colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.5));
    // The turn maps (x, y) to (16 - y, x): the tip at (7.5, 8) lands at (8, 7.5), below its two
    // ends at (12, 4) and (4, 4), so one set of points serves both bars.
    if (!horizontal) {
        p.translate(16, 0);
        p.rotate(90);
    }
    for (double x : {4.0, 9.0})
        p.drawPolyline(QPolygonF({QPointF(x, 4), QPointF(x + 3.5, 8), QPointF(x, 12)}));
    return QIcon(pixmap);
}

} // namespace

QIcon ProgramStyle::standardIcon(StandardPixmap picture, const QStyleOption* option,
                                 const QWidget* widget) const {
    if (picture == SP_ToolBarHorizontalExtensionButton ||
        picture == SP_ToolBarVerticalExtensionButton) {
        const QPalette palette = widget ? widget->palette() : standardPalette();
        return overflowIcon(picture == SP_ToolBarHorizontalExtensionButton,
                            palette.color(QPalette::ButtonText));
    }
    return QProxyStyle::standardIcon(picture, option, widget);
}

} // namespace caelidor
