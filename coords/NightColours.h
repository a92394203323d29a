// Night vision's colours: every pixel red or black, dim enough to keep the eye dark-adapted.
// Pure: the palette, the dials' and the lamp's colours, and the mapping that turns any
// picture into its night form, for whatever draws itself.
#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>

namespace caelidor {

// The brightest red shown at night, the text's: 59 % of full.
constexpr int NightBrightestRed = 150;

// A day colour at night: red only, its brightness (half its brightest channel, half its
// luma) scaled down to the night's brightest red. A colour already red only and no brighter
// than that is kept: the palette's own colours pass unchanged. Alpha is kept.
QRgb nightRgb(QRgb day);
QImage nightImage(const QImage& day);

// The whole window's palette at night: black grounds, dim red text, brightness for what
// hue told apart by day (highlight, disabled text, the bevels).
QPalette nightPalette();

// What a dial is drawn with.
struct DialColours {
    QRgb face;       // the ground, and the labels' boxes
    QRgb minorTicks; // and the arrows' fill and unlit outline
    QRgb majorTicks; // and the labels, the pointer and the lit arrow's outline
    QRgb frameShadow;
    QRgb frameLight;
};
DialColours dialColours(bool night);

// The link lamp: idle, a position asked for, the answer in. At night told apart by brightness.
enum class LampState { Idle, Asked, Answered };
QColor lampColour(LampState state, bool night);

} // namespace caelidor
