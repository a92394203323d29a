#include "platform/Application.h"

#include <QApplication>
#include <QFont>

#include <cstdio>

#include <windows.h>

namespace caelidor {

void installProgramFonts() {
    // Windows has the design's fonts (or its own stand-ins, such as Microsoft Sans Serif
    // for MS Sans Serif): only the window's font becomes the application's, as on Linux.
    QApplication::setFont(programFont());
}

QFont programFont() {
    return QFont(QStringLiteral("MS Sans Serif"), 8);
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
