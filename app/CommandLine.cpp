/*
 * Turns the argument list into a CommandLine value without acting on it: nothing here prints,
 * exits or sets a variable. parseCommandLine lets QCommandLineParser split the arguments, settles
 * errors, help and version first, then checks each of the program's own options and appends it as
 * a variable and its value. The time given to --utc goes through parseUtcStart and the share
 * addresses through parseShareAddresses, but only to be checked: the text itself is what is handed
 * on. Qt's options are declared so that the parser accepts them, and two of their values are
 * copied out.
 */
#include "app/CommandLine.h"

#include "link/ShareAddress.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>

#ifndef CAELIDOR_VERSION
#error "the build passes the project's version as CAELIDOR_VERSION"
#endif

namespace caelidor {

namespace {

// What QGuiApplication, QApplication and the X11 platform read from argv (Qt 6). They are
// accepted here, hidden from --help, and QApplication still gets the untouched argv.
constexpr const char* kQtValueOptions[] = {"platform",        "platformpluginpath",
                                           "platformtheme",   "plugin",
                                           "qwindowgeometry", "geometry",
                                           "qwindowicon",     "icon",
                                           "qwindowtitle",    "title",
                                           "session",         "style",
                                           "stylesheet",      "qmljsdebugger",
                                           "display",         "name",
                                           "visual"};
// These take no value. A name in the wrong table would shift the parsing: a flag listed as a value
// option swallows the next argument, and a value option listed here leaves its value behind as an
// unexpected argument.
constexpr const char* kQtFlags[] = {"reverse", "widgetcount", "testability",
                                    "nograb",  "dograb",      "sync"};

QCommandLineOption hidden(QCommandLineOption option) {
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

} // namespace

QString usageText() {
    // The port range is written out in this text, so a change of kHighestComNumber has to be made
    // here as well.
    return QStringLiteral(
        R"(Usage: caelidor [options] [Qt options]
Remote control of a Celestron NexStar 5i telescope through the RS232 port of
its hand control.

Options:
  --com N=DEVICE     use DEVICE as port COMN (N from 0 to 12): a serial device
                     or tcp://HOST:PORT for a network bridge; may be repeated
                     (sets CAELIDOR_COMN)
  --lock-dir DIR     keep the UUCP lock files in DIR instead of /run/lock
                     (sets CAELIDOR_LOCK_DIR)
  --share ADDRESSES  share the hand control with other programs while
                     connected, at addresses separated by commas:
                     tcp://HOST:PORT or pty:PATH (sets CAELIDOR_SHARE)
                     options after ?, joined by &: allow=NET+NET, read-only;
                     a NET "local" is this computer (127.0.0.0/8 and ::1):
                     allow=!local shuts out both loopbacks
  --utc TIME         start the clock at TIME, universal time, and let it run
                     on: YYYY-MM-DDTHH:MM:SS with up to three decimals
                     (sets CAELIDOR_UTC)
  -h, --help         show this text and exit
  -v, --version      show the version and exit

An option wins over the environment variable it sets. Qt's own options are
understood too, such as -platform NAME, -display DISPLAY and -style NAME.
See caelidor(1).
)");
}

UtcStart parseUtcStart(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]{1,3}))?$"));
    // The pattern settles only the shape, so 2024-02-30T10:00:00 passes here and is turned down
    // below, where QDate finds no such day.
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return {{}, QStringLiteral("'%1' is not a time YYYY-MM-DDTHH:MM:SS[.fff]").arg(text)};
    // Group i has matched digits only, four at most, so toInt cannot fail or overflow here.
    auto number = [&](int i) { return match.captured(i).toInt(); };
    const QDate date(number(1), number(2), number(3));
    // Leap seconds are not taken: the clock counts the system's way, as the simulator's does.
    const QTime time(number(4), number(5), number(6),
                     match.captured(7).leftJustified(3, QLatin1Char('0')).toInt());
    // The years the sky's clock takes.
    if (!date.isValid() || !time.isValid() || date.year() < 1900 || date.year() > 2199)
        return {
            {},
            QStringLiteral("'%1' is not a day and time of the calendar, 1900 to 2199").arg(text)};
    // Built as UTC, so the computer's time zone and summer time do not shift it.
    return {QDateTime(date, time, Qt::UTC), {}};
}

QString versionText() {
    // Literals are joined by the compiler here, so CAELIDOR_VERSION must be defined with its
    // quotes, as a string.
    return QStringLiteral("caelidor " CAELIDOR_VERSION "\n");
}

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine result;
    QCommandLineParser parser;
    // Qt's options are single-dash words ("-platform"), not bundles of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Help and version are declared as plain options, so that they come back as an action for the
    // caller to carry out.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, {});
    const QCommandLineOption com(QStringLiteral("com"), {}, QStringLiteral("N=DEVICE"));
    const QCommandLineOption lockDir(QStringLiteral("lock-dir"), {}, QStringLiteral("DIR"));
    const QCommandLineOption share(QStringLiteral("share"), {}, QStringLiteral("ADDRESSES"));
    const QCommandLineOption utc(QStringLiteral("utc"), {}, QStringLiteral("TIME"));
    parser.addOptions({help, version, com, lockDir, share, utc});
    // The parser refuses any option it has not been told of, so Qt's own must be declared even
    // though most of their values are not read here.
    for (const char* name : kQtValueOptions)
        parser.addOption(
            hidden(QCommandLineOption(QLatin1String(name), {}, QStringLiteral("value"))));
    for (const char* name : kQtFlags)
        parser.addOption(hidden(QCommandLineOption(QLatin1String(name))));

    // Returns a copy of result as filled so far: after an error, environment may already hold
    // pairs from options that passed, so action has to be looked at first.
    auto fail = [&result](const QString& error) {
        result.action = CommandLine::Action::Error;
        result.error = error;
        return result;
    };
    // parse() reports a failure, where process() would print it and end the program. Errors of
    // form come before help: --help beside an unknown option or a stray word is still an error.
    if (!parser.parse(arguments)) return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    // Help and version return before any value is checked, so "--help --com 99=x" shows the help.
    // Help wins when both are given.
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::Help;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
        return result;
    }

    // The number ends at the first "=", and the device keeps any later ones. "4=/dev/ttyS0" gives
    // CAELIDOR_COM4 the value /dev/ttyS0; "4=" does not match, as the device may not be empty.
    static const QRegularExpression portAndDevice(QStringLiteral("^([0-9]{1,2})=(.+)$"),
                                                  QRegularExpression::DotMatchesEverythingOption);
    for (const QString& value : parser.values(com)) {
        const QRegularExpressionMatch match = portAndDevice.match(value);
        // No match becomes -1, so a malformed value and a number out of range such as 13 share one
        // message.
        const int number = match.hasMatch() ? match.captured(1).toInt() : -1;
        if (number < 0 || number > kHighestComNumber)
            return fail(QStringLiteral("--com takes N=DEVICE with N from 0 to %1, not '%2'")
                            .arg(kHighestComNumber)
                            .arg(value));
        // The name is made from the parsed number, so "04=" and "4=" both set CAELIDOR_COM4. A
        // port given twice is appended twice, in the order given.
        result.environment.append(
            {"CAELIDOR_COM" + QByteArray::number(number), match.captured(2).toLocal8Bit()});
    }
    // The last one given counts, as for the variables themselves.
    const struct {
        // A reference, not a copy: the loop tells share and utc apart by comparing addresses with
        // the local options above.
        const QCommandLineOption& option;
        const char* variable;
    } single[] = {{lockDir, "CAELIDOR_LOCK_DIR"}, {share, "CAELIDOR_SHARE"}, {utc, "CAELIDOR_UTC"}};
    for (const auto& s : single) {
        if (!parser.isSet(s.option)) continue;
        // Earlier values of a repeated option are dropped unchecked. constLast() needs a list that
        // is not empty, which isSet() has just assured.
        const QString value = parser.values(s.option).constLast();
        if (value.isEmpty())
            return fail(QStringLiteral("--%1 takes a value that is not empty")
                            .arg(s.option.names().constFirst()));
        // Checked here, so that a wrong address stops the program before any window.
        if (&s.option == &share) {
            const ShareAddresses parsed = parseShareAddresses(value, u"--share");
            if (!parsed.ok()) return fail(parsed.error);
        }
        if (&s.option == &utc) {
            const UtcStart parsed = parseUtcStart(value);
            if (!parsed.start.isValid()) return fail(QStringLiteral("--utc: %1").arg(parsed.error));
        }
        result.environment.append({QByteArray(s.variable), value.toLocal8Bit()});
    }

    // Qt, too, takes the last one given.
    if (parser.isSet(QStringLiteral("platform")))
        result.platform = parser.values(QStringLiteral("platform")).constLast();
    if (parser.isSet(QStringLiteral("display")))
        result.display = parser.values(QStringLiteral("display")).constLast();
    return result;
}

} // namespace caelidor
