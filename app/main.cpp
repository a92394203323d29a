#include "app/Unit1.h"
#include "platform/Application.h"
#include "platform/Display.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (const auto problem = caelidor::unreachableDisplay()) {
        std::fprintf(stderr, "caelidor: %s\n", problem->c_str());
        return 1;
    }
    // Twice a second a few small areas change: copying them through the X socket costs less
    // than a shared-memory image, which takes a round trip to the server on every update.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Caelidor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Caelidor"));
    // Lets the desktop match the window to its launcher entry and installed icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.caelidor.Caelidor"));
    caelidor::InstallProgramFonts();
    TForm1 form;
    form.show();
    // Without a window manager no activation arrives on its own.
    form.activateWindow();
    return app.exec();
}
