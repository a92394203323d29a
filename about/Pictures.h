// The program's own pictures, drawn rather than stored: the icon, the about box's
// banner and the small globe beside its web link.
#pragma once

#include <QIcon>
#include <QImage>

namespace caelidor {

// A telescope under a star on a night-blue tile, side x side pixels.
QImage programIcon(int side);
// The icon at the sides a window manager asks for.
QIcon programIconSet();
// 411 x 77: a night sky fading towards the horizon.
QImage aboutBanner();
// 16 x 16: a globe, on a transparent ground.
QImage linkPicture();
// The Windows installer's: its welcome and last pages' side picture (164 x 314, the icon
// over a night sky and its horizon) and its pages' header picture (150 x 57, the icon at
// the right on white). Opaque, as the installer shows bitmaps.
QImage installerSidePicture();
QImage installerHeaderPicture();

} // namespace caelidor
