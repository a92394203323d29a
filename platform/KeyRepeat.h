#pragma once

namespace caelidor {

// Under X11, make a held key arrive as repeated presses and a single release, as the
// motion keys expect. Does nothing on other platforms.
void enableDetectableAutoRepeat();

} // namespace caelidor
