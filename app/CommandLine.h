// The program's command line: its own options, each standing for an environment variable
// the program reads, and Qt's options, which are recognised here and left to QApplication.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace caelidor {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // For Error: what was wrong, one line without the program's name.
    QString error;
    // The variables the options stand for, in the order given; the program sets them
    // before anything reads them, so an option wins over the variable it replaces.
    QList<QPair<QByteArray, QByteArray>> environment;
    // Qt's own options that decide which display is opened, for the check made before it.
    QString platform;
    QString display;
};

// arguments[0] is the program's path, as in argv.
CommandLine parseCommandLine(const QStringList& arguments);

// The start that --utc and CAELIDOR_UTC give the clock: YYYY-MM-DDTHH:MM:SS with up to
// three decimals of a second, universal time. Empty when the text is not such a time (the
// error then says why).
struct UtcStart {
    QDateTime start;
    QString error;
};
UtcStart parseUtcStart(const QString& text);

// The text of --help, and of the usage printed after an error.
QString usageText();

// The line --version prints: the program's name and the project's version.
QString versionText();

// The highest port number the program probes, so the highest --com accepts.
constexpr int kHighestComNumber = 12;

} // namespace caelidor
