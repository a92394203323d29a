// Night vision for the whole program: Qt's Fusion style with the night palette, a red
// cursor, and everything the style draws (bevels, icons, pictures on labels) passed through
// the night's colours. Set on the application, so every window, menu, dialog and tooltip,
// including those made later, inherits it; what draws its own colours asks nightVision().
#pragma once

#include <QCursor>

namespace caelidor {

void setNightVision(bool on);
bool nightVision();

// The arrow shown over the program's windows at night.
QCursor nightCursor();

} // namespace caelidor
