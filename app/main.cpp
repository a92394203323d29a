#include "app/Unit1.h"
#include "platform/Application.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Caelidor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Caelidor"));
    caelidor::InstallFontSubstitutes();
    TForm1 form;
    form.show();
    // Without a window manager no activation arrives on its own.
    form.activateWindow();
    return app.exec();
}
