/*
 * Paints two button pictures with QPainter, each on its own cleared image. Shapes go on from back
 * to front, so a later fill hides what it overlaps. Outlines drawn with a pen 1 wide run along
 * half coordinates, which makes the antialiased stroke cover whole pixels instead of blurring over
 * two.
 */
#include "app/JournalGlyphs.h"

#include <QPainter>

namespace caelidor {

namespace {

// A new QImage holds uninitialised pixels, so the fill is what makes the background transparent.
QImage blank() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage newEntryGlyph() {
    QImage image = blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Page with a folded corner.
    const QPolygonF page({{2.5, 1.5}, {9.5, 1.5}, {12.5, 4.5}, {12.5, 14.5}, {2.5, 14.5}});
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(Qt::white);
    p.drawPolygon(page);
    p.drawPolyline(QPolygonF({{9.5, 1.5}, {9.5, 4.5}, {12.5, 4.5}}));
    p.setPen(QPen(QColor(60, 90, 170), 1));
    // The rule at 6.5 ends at x = 8, the others at 11; the pen painted afterwards hides the lowest
    // one from about x = 9.
    for (double y : {6.5, 8.5, 10.5, 12.5})
        p.drawLine(QPointF(4, y), QPointF(y < 7 ? 8 : 11, y));
    // Pen across the lower right corner.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 120, 20));
    p.drawPolygon(QPolygonF({{15.5, 6.5}, {16, 8}, {10, 14.5}, {8.5, 13}}));
    p.setBrush(QColor(40, 40, 40));
    p.drawPolygon(QPolygonF({{8.5, 13}, {10, 14.5}, {7.5, 15.5}}));
    return image;
}

QImage saveGlyph() {
    QImage image = blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPolygonF body({{1.5, 1.5}, {12.5, 1.5}, {14.5, 3.5}, {14.5, 14.5}, {1.5, 14.5}});
    p.setPen(QPen(QColor(20, 30, 70), 1));
    p.setBrush(QColor(40, 70, 150));
    p.drawPolygon(body);
    // Metal shutter at the top with its window, paper label below.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 205));
    p.drawRect(QRectF(4, 2, 8, 5));
    // The body's blue again, so the window looks like a hole through the shutter.
    p.setBrush(QColor(40, 70, 150));
    p.drawRect(QRectF(9, 3, 2, 3));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 9, 9, 5));
    p.setPen(QPen(QColor(150, 150, 160), 0.8));
    p.drawLine(QPointF(5, 11), QPointF(11, 11));
    p.drawLine(QPointF(5, 12.8), QPointF(11, 12.8));
    return image;
}

} // namespace caelidor
