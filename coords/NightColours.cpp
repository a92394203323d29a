#include "coords/NightColours.h"

#include <algorithm>

namespace caelidor {

QRgb nightRgb(QRgb day) {
    const int r = qRed(day), g = qGreen(day), b = qBlue(day);
    if (g == 0 && b == 0 && r <= NightBrightestRed) return day;
    // Half the brightest channel, half the luma: white stays above a saturated colour, as
    // the white cross does over the red of an error icon.
    const int luma = (299 * r + 587 * g + 114 * b) / 1000;
    const int level = (std::max({r, g, b}) + luma) / 2;
    return qRgba((level * NightBrightestRed + 127) / 255, 0, 0, qAlpha(day));
}

QImage nightImage(const QImage& day) {
    // Unpremultiplied, so that the mapping sees each pixel's own colour.
    QImage night = day.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < night.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(night.scanLine(y));
        for (int x = 0; x < night.width(); ++x)
            row[x] = nightRgb(row[x]);
    }
    return night;
}

namespace {

QColor red(int level) {
    return QColor(level, 0, 0);
}

} // namespace

QPalette nightPalette() {
    // Levels from the brightest down: text 150; highlight 110; disabled text 75; button
    // and bevels 28 to 55; grounds 0 to 16. Text stands at least three times its ground.
    const QColor text = red(NightBrightestRed);
    QPalette p(text, red(28), red(55), red(8), red(16), text, text, red(0), red(16));
    p.setColor(QPalette::Midlight, red(40));
    p.setColor(QPalette::Shadow, red(0));
    p.setColor(QPalette::Highlight, red(110));
    p.setColor(QPalette::HighlightedText, red(0));
    p.setColor(QPalette::AlternateBase, red(10));
    p.setColor(QPalette::ToolTipBase, red(24));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, red(75));
    p.setColor(QPalette::Link, text);
    p.setColor(QPalette::LinkVisited, red(110));
    p.setColor(QPalette::BrightText, text);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, red(75));
    p.setColor(QPalette::Disabled, QPalette::Highlight, red(40));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, red(75));
    return p;
}

DialColours dialColours(bool night) {
    // Green, lime, grey and white by day; the same brightness order in red at night.
    if (!night)
        return {qRgb(0, 0, 0), qRgb(0, 128, 0), qRgb(0, 255, 0), qRgb(128, 128, 128),
                qRgb(255, 255, 255)};
    return {qRgb(0, 0, 0), red(70).rgb(), red(NightBrightestRed).rgb(), red(45).rgb(),
            red(100).rgb()};
}

QColor lampColour(LampState state, bool night) {
    switch (state) {
    case LampState::Idle:
        return night ? red(35) : QColor(128, 0, 0);
    case LampState::Asked:
        return night ? red(80) : QColor(255, 0, 0);
    case LampState::Answered:
        break;
    }
    return night ? red(NightBrightestRed) : QColor(0, 255, 0);
}

} // namespace caelidor
