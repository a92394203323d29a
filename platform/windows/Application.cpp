#include "platform/Application.h"

#include <QApplication>
#include <QFont>

#include <cstdio>

#include <windows.h>

namespace caelidor {

void installProgramFonts() {
    // Only the window's font becomes the application's, as on Linux.
    QApplication::setFont(programFont());
}

// Arial, whose widths the captions were laid out in (Linux draws them in Liberation Sans,
// its twin in metrics). Wine has no face of that name unless one is installed, nor a stand-in
// for MS Sans Serif, and gives a serif face for either; it does see the system's Liberation
// Sans.
QFont programFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPointSize(8);
    return font;
}

void attachStartingConsole() {
    // Handles given by the starter (a pipe, a file, a terminal under Wine) are kept.
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

} // namespace caelidor
