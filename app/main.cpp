#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/ProgramStyle.h"
#include "platform/Application.h"
#include "platform/Display.h"
#include "platform/Endings.h"

#include <QApplication>
#include <QStyle>

#include <cstdio>

int main(int argc, char* argv[]) {
    caelidor::attachStartingConsole();
    // Answered before any display is opened; QApplication still gets the whole argv.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const caelidor::CommandLine command = caelidor::parseCommandLine(arguments);
    switch (command.action) {
    case caelidor::CommandLine::Action::Help:
        std::fputs(qPrintable(caelidor::usageText()), stdout);
        return 0;
    case caelidor::CommandLine::Action::Version:
        std::fputs(qPrintable(caelidor::versionText()), stdout);
        return 0;
    case caelidor::CommandLine::Action::Error:
        std::fprintf(stderr, "caelidor: %s\n%s", qPrintable(command.error),
                     qPrintable(caelidor::usageText()));
        return 2;
    case caelidor::CommandLine::Action::Run:
        break;
    }
    for (const auto& [name, value] : command.environment)
        qputenv(name.constData(), value);
    // The variable alone is checked here too: a clock started at a wrong time would put
    // every place of the sky wrong.
    if (qEnvironmentVariableIsSet("CAELIDOR_UTC")) {
        const caelidor::UtcStart start =
            caelidor::parseUtcStart(qEnvironmentVariable("CAELIDOR_UTC"));
        if (!start.start.isValid()) {
            std::fprintf(stderr, "caelidor: CAELIDOR_UTC: %s\n%s", qPrintable(start.error),
                         qPrintable(caelidor::usageText()));
            return 2;
        }
    }

    const auto problems = caelidor::unreachableDisplays(
        {command.platform.toStdString(), command.display.toStdString()});
    for (const std::string& problem : problems)
        std::fprintf(stderr, "caelidor: %s\n", problem.c_str());
    if (!problems.empty()) return 1;
    // Twice a second a few small areas change: copying them through the X socket costs less
    // than a shared-memory image, which takes a round trip to the server on every update.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Caelidor"));
    // No display name of its own: on X11 Qt appends a set one to every window's title ("A
    // Propos — Caelidor"); unset, it reads as the application name.
    // Lets the desktop match the window to its launcher entry and installed icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.caelidor.Caelidor"));
    caelidor::installProgramFonts();
    QApplication::setStyle(new caelidor::ProgramStyle(QApplication::style()->name()));
    MainWindow window;
    window.show();
    // Without a window manager no activation arrives on its own.
    window.activateWindow();
    caelidor::LastStop::install();
    caelidor::TerminationSignals endings;
    QObject::connect(&endings, &caelidor::TerminationSignals::received, &window,
                     &MainWindow::endFromOutside);
    return app.exec();
}
