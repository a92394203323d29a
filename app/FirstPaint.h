// Work the first frame does not need, run once the window has been painted.
#pragma once

#include <functional>

class QWidget;

namespace caelidor {

// Calls work once, just after window's first paint (from the event loop, so the frame is
// already on the screen). Nothing happens if the window is never painted.
void afterFirstPaint(QWidget* window, std::function<void()> work);

} // namespace caelidor
