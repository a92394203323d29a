// The running executable's full path. The settings file sits beside it and the about
// box describes it; tests point it at a folder of their own.
#pragma once

#include <QFont>
#include <QString>

namespace caelidor {

// QCoreApplication::applicationFilePath() unless setExePath() chose another path.
QString exePath();
void setExePath(const QString& path);

// The design's fonts are not installed on Linux: map each to one with its metrics, and
// make the window's font the application's, so that menus and boxes match it and no
// second face is loaded at start-up. Called once at program start, before any window exists.
void installProgramFonts();
// The window's font, 8 pt, in the widths the design's "MS Sans Serif" captions were laid out
// in, named as the system has it (a family the font database finds at once costs no search
// through its fallbacks at start-up): Liberation Sans on Linux, Arial on Windows, and under
// Wine, which has no Arial of its own, Liberation Sans again.
QFont programFont();

// Windows: a window program started from a console gets none of its own; attach to that
// one, so that --help and errors reach it and its closing is seen. Linux: nothing to do.
// Called first thing, before anything is printed.
void attachStartingConsole();

} // namespace caelidor
