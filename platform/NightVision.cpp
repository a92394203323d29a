#include "platform/NightVision.h"

#include "coords/NightColours.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGraphicsEffect>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>
#include <QToolTip>

namespace caelidor {

namespace {

// A text field draws its caret by inverting what is under it, white on a black ground:
// the field is drawn first and laid down in the night's colours.
class NightEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        QPixmap pixmap;
        if (sourceIsPixmap()) {
            pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
        } else {
            pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, NoPad);
            painter->setWorldTransform(QTransform());
        }
        QImage night = nightImage(pixmap.toImage());
        night.setDevicePixelRatio(pixmap.devicePixelRatio());
        painter->drawImage(offset, night);
    }
};

// The widgets whose own painting has a caret.
QWidget* caretBearer(QWidget* widget) {
    if (qobject_cast<QLineEdit*>(widget)) return widget;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget()))
        if ((qobject_cast<QPlainTextEdit*>(area) || qobject_cast<QTextEdit*>(area)) &&
            area->viewport() == widget)
            return widget;
    return nullptr;
}

// Fusion draws from the palette, but not only: white contrast lines, grey shadows, the
// icons and pictures keep their day colours. Each drawing is therefore made on an image of
// its own and laid down in the night's colours.
class NightStyle : public QProxyStyle {
public:
    NightStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
        setObjectName(QStringLiteral("night"));
    }

    QPalette standardPalette() const override { return nightPalette(); }

    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        if (QWidget* bearer = caretBearer(widget); bearer && !bearer->graphicsEffect())
            bearer->setGraphicsEffect(new NightEffect(bearer));
    }
    void unpolish(QWidget* widget) override {
        if (QWidget* bearer = caretBearer(widget);
            bearer && dynamic_cast<NightEffect*>(bearer->graphicsEffect()))
            bearer->setGraphicsEffect(nullptr);
        QProxyStyle::unpolish(widget);
    }
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        inNight(painter, option->rect,
                [&](QPainter* p) { QProxyStyle::drawPrimitive(element, option, p, widget); });
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        inNight(painter, option->rect,
                [&](QPainter* p) { QProxyStyle::drawControl(element, option, p, widget); });
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        inNight(painter, option->rect,
                [&](QPainter* p) { QProxyStyle::drawComplexControl(control, option, p, widget); });
    }
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                      bool enabled, const QString& text, QPalette::ColorRole role) const override {
        inNight(painter, rect, [&](QPainter* p) {
            QProxyStyle::drawItemText(p, rect, flags, palette, enabled, text, role);
        });
    }
    void drawItemPixmap(QPainter* painter, const QRect& rect, int alignment,
                        const QPixmap& pixmap) const override {
        inNight(painter, rect,
                [&](QPainter* p) { QProxyStyle::drawItemPixmap(p, rect, alignment, pixmap); });
    }

private:
    // Draws with draw on a transparent image over rect, in the painter's state, and lays
    // the image down mapped to the night's colours. Drawings inside a drawing go straight
    // onto its image.
    template <class Draw> void inNight(QPainter* painter, const QRect& rect, Draw draw) const {
        thread_local int depth = 0;
        QPaintDevice* device = painter->device();
        if (depth > 0 || rect.isEmpty() || !device) return draw(painter);
        ++depth;
        const qreal ratio = device->devicePixelRatioF();
        QImage image((QSizeF(rect.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setFont(painter->font());
            p.setPen(painter->pen());
            p.setBrush(painter->brush());
            p.setRenderHints(painter->renderHints());
            p.setLayoutDirection(painter->layoutDirection());
            p.setBackground(painter->background());
            p.setBackgroundMode(painter->backgroundMode());
            p.setBrushOrigin(painter->brushOrigin() - rect.topLeft());
            p.translate(-rect.topLeft());
            draw(&p);
        }
        --depth;
        painter->drawImage(rect.topLeft(), nightImage(image));
    }
};

struct Day {
    QString style;
    QPalette toolTips;
};

bool& nightOn() {
    static bool on = false;
    return on;
}

} // namespace

QCursor nightCursor() {
    // The usual arrow: red inside a black edge.
    static const QPolygon arrow({{0, 0}, {0, 16}, {4, 12}, {7, 18}, {9, 17}, {6, 11}, {11, 11}});
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(QColor(0, 0, 0), 1));
    p.setBrush(QColor(NightBrightestRed, 0, 0));
    p.drawPolygon(arrow.translated(1, 1));
    p.end();
    return QCursor(pixmap, 1, 1);
}

void setNightVision(bool on) {
    if (on == nightOn()) return;
    static Day day;
    nightOn() = on;
    if (on) {
        day.style = QApplication::style()->name();
        day.toolTips = QToolTip::palette();
        QApplication::setStyle(new NightStyle);
        QApplication::setPalette(nightPalette());
        QToolTip::setPalette(nightPalette());
        QApplication::setOverrideCursor(nightCursor());
    } else {
        QApplication::restoreOverrideCursor();
        QApplication::setStyle(QStyleFactory::create(day.style));
        // An empty palette gives the style's and the system's own back, as before the night.
        QApplication::setPalette(QPalette());
        QToolTip::setPalette(day.toolTips);
    }
    // The windows take the new palette now, not at the next turn of the event loop: what
    // is drawn next is drawn at night.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
}

bool nightVision() {
    return nightOn();
}

} // namespace caelidor
