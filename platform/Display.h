// Whether the window system the program is about to use can be reached, asked before
// QApplication exists: Qt aborts when its platform plugin finds no display.
#pragma once

#include <string>
#include <vector>

namespace caelidor {

// Qt's -platform and -display options as given on the command line; empty when not given.
struct DisplayChoice {
    std::string platform;
    std::string display;
};

// One line for each display that Qt would try and that cannot be opened, in Qt's order,
// such as "cannot open display :99"; nothing when one of them opens or a platform without
// a display (offscreen, vnc ...) is among them.
std::vector<std::string> unreachableDisplays(const DisplayChoice& fromCommandLine = {});

} // namespace caelidor
