#include "platform/Application.h"

#include <QApplication>
#include <QFont>

namespace caelidor {

void InstallProgramFonts() {
    // Windows has the design's fonts (or its own substitutes for them, such as Microsoft
    // Sans Serif): only the window's font becomes the application's, as on Linux.
    QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
}

} // namespace caelidor
