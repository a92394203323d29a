// Whether the window system the program is about to use can be reached, asked before
// QApplication exists: Qt aborts when its platform plugin finds no display.
#pragma once

#include <optional>
#include <string>

namespace caelidor {

// The line to print when the X display that Qt will use cannot be opened, such as
// "cannot open display :99"; nothing when it opens or another platform is chosen.
std::optional<std::string> unreachableDisplay();

} // namespace caelidor
