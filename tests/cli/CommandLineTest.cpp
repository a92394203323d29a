// The command line's parse, as a table: what each argument list asks for, which variables
// it sets and which of Qt's options the display check gets.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using caelidor::CommandLine;
using Action = CommandLine::Action;
using Variables = std::vector<std::pair<std::string, std::string>>;

// One row of the table: the arguments given and everything the parse must return for them. Fields
// a row does not expect to be filled are "" or {}, and they are compared too.
struct Case {
    const char* name;
    std::vector<const char*> arguments; // after the program's path
    Action action;
    // Must be a real fragment in an Error row, since "" is found in any text. In the other rows it
    // is not read.
    const char* error; // a fragment of the error, for Action::Error
    // A vector rather than a map, because the order of the pairs is part of what is expected.
    Variables environment;
    const char* platform;
    const char* display;
};

// GoogleTest finds this operator when it prints a parameter, so a failure shows the row's name
// instead of a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

const Case kCases[] = {
    {"nothing", {}, Action::Run, "", {}, "", ""},
    {"help", {"--help"}, Action::Help, "", {}, "", ""},
    {"short help", {"-h"}, Action::Help, "", {}, "", ""},
    {"version", {"--version"}, Action::Version, "", {}, "", ""},
    {"short version", {"-v"}, Action::Version, "", {}, "", ""},
    {"help beside Qt options", {"-platform", "offscreen", "--help"}, Action::Help, "", {}, "", ""},
    {"one port",
     {"--com", "3=/dev/ttyUSB7"},
     Action::Run,
     "",
     {{"CAELIDOR_COM3", "/dev/ttyUSB7"}},
     "",
     ""},
    {"ports in the order given",
     {"--com=12=tcp://[::1]:4030", "--com", "0=/dev/serial/by-id/usb-x"},
     Action::Run,
     "",
     {{"CAELIDOR_COM12", "tcp://[::1]:4030"}, {"CAELIDOR_COM0", "/dev/serial/by-id/usb-x"}},
     "",
     ""},
    {"a device with = in its name",
     {"--com", "1=/tmp/a=b"},
     Action::Run,
     "",
     {{"CAELIDOR_COM1", "/tmp/a=b"}},
     "",
     ""},
    {"lock folder",
     {"--lock-dir", "/tmp/locks"},
     Action::Run,
     "",
     {{"CAELIDOR_LOCK_DIR", "/tmp/locks"}},
     "",
     ""},
    {"the last lock folder",
     {"--lock-dir", "/a", "--lock-dir=/b"},
     Action::Run,
     "",
     {{"CAELIDOR_LOCK_DIR", "/b"}},
     "",
     ""},
    {"share",
     {"--share", "tcp://127.0.0.1:4030,pty:/tmp/scope"},
     Action::Run,
     "",
     {{"CAELIDOR_SHARE", "tcp://127.0.0.1:4030,pty:/tmp/scope"}},
     "",
     ""},
    {"Qt's platform and display",
     {"-platform", "offscreen", "-display", ":5"},
     Action::Run,
     "",
     {},
     "offscreen",
     ":5"},
    {"Qt's options with two dashes",
     {"--platform", "xcb", "--display", ":7"},
     Action::Run,
     "",
     {},
     "xcb",
     ":7"},
    {"the last platform",
     {"-platform", "xcb", "-platform", "wayland;xcb"},
     Action::Run,
     "",
     {},
     "wayland;xcb",
     ""},
    {"other Qt options",
     {"-style", "Fusion", "-reverse", "-geometry", "+10+10", "-qwindowtitle", "T", "-name", "n",
      "-stylesheet=/tmp/s.qss", "-platformtheme", "gtk3", "-sync"},
     Action::Run,
     "",
     {},
     "",
     ""},
    {"Qt options and ours",
     {"-platform", "offscreen", "--com", "2=/dev/ttyS1"},
     Action::Run,
     "",
     {{"CAELIDOR_COM2", "/dev/ttyS1"}},
     "offscreen",
     ""},
    {"unknown option", {"--frobnicate"}, Action::Error, "Unknown option 'frobnicate'", {}, "", ""},
    {"unknown single-dash word",
     {"-frobnicate"},
     Action::Error,
     "Unknown option 'frobnicate'",
     {},
     "",
     ""},
    {"no value", {"--com"}, Action::Error, "Missing value after '--com'", {}, "", ""},
    {"port without device",
     {"--com", "3"},
     Action::Error,
     "N=DEVICE with N from 0 to 12, not '3'",
     {},
     "",
     ""},
    {"empty device", {"--com", "3="}, Action::Error, "not '3='", {}, "", ""},
    {"port past the last",
     {"--com", "13=/dev/ttyS0"},
     Action::Error,
     "not '13=/dev/ttyS0'",
     {},
     "",
     ""},
    {"negative port", {"--com", "-1=/dev/ttyS0"}, Action::Error, "not '-1=/dev/ttyS0'", {}, "", ""},
    {"empty lock folder", {"--lock-dir="}, Action::Error, "--lock-dir takes a value", {}, "", ""},
    {"empty share", {"--share", ""}, Action::Error, "--share takes a value", {}, "", ""},
    // A wrong address is told as the share's parser words it, named after the option.
    {"share on port 0",
     {"--share", "tcp://127.0.0.1:0"},
     Action::Error,
     R"(--share: "tcp://127.0.0.1:0": port must be 1-65535)",
     {},
     "",
     ""},
    {"share, the second address wrong",
     {"--share=tcp://4030,pty:relative"},
     Action::Error,
     R"(--share: "pty:relative": path must be absolute)",
     {},
     "",
     ""},
    {"share with a bad allow-list",
     {"--share", "tcp://0.0.0.0:4030?allow=10.0.0.1/8"},
     Action::Error,
     R"(--share: "tcp://0.0.0.0:4030?allow=10.0.0.1/8": allow-list entry "10.0.0.1/8": bits set past the /8: the network is 10.0.0.0/8)",
     {},
     "",
     ""},
    {"only the last share counts",
     {"--share", "tcp://x:0", "--share", "tcp://4030?allow=!local"},
     Action::Run,
     "",
     {{"CAELIDOR_SHARE", "tcp://4030?allow=!local"}},
     "",
     ""},
    {"the last share is checked",
     {"--share", "tcp://4030", "--share", "tcp://4030?bogus"},
     Action::Error,
     R"(--share: "tcp://4030?bogus": unknown option "bogus": use allow=NET+NET... or read-only)",
     {},
     "",
     ""},
    {"a clock start",
     {"--utc", "2027-03-01T21:00:00"},
     Action::Run,
     "",
     {{"CAELIDOR_UTC", "2027-03-01T21:00:00"}},
     "",
     ""},
    {"the last clock start",
     {"--utc=2030-01-01T00:00:00", "--utc", "2027-03-01T21:00:00.5"},
     Action::Run,
     "",
     {{"CAELIDOR_UTC", "2027-03-01T21:00:00.5"}},
     "",
     ""},
    {"a clock start without seconds",
     {"--utc", "2027-03-01T21:00"},
     Action::Error,
     "--utc: '2027-03-01T21:00' is not a time YYYY-MM-DDTHH:MM:SS[.fff]",
     {},
     "",
     ""},
    {"a clock start on no day",
     {"--utc", "2027-02-29T12:00:00"},
     Action::Error,
     "--utc: '2027-02-29T12:00:00' is not a day and time of the calendar",
     {},
     "",
     ""},
    {"the last clock start is checked",
     {"--utc", "2027-03-01T21:00:00", "--utc", "tomorrow"},
     Action::Error,
     "--utc: 'tomorrow' is not a time",
     {},
     "",
     ""},
    {"an empty clock start", {"--utc="}, Action::Error, "--utc takes a value", {}, "", ""},
    {"an argument",
     {"/dev/ttyUSB0"},
     Action::Error,
     "unexpected argument '/dev/ttyUSB0'",
     {},
     "",
     ""},
    {"an argument after --",
     {"--", "-platform"},
     Action::Error,
     "unexpected argument '-platform'",
     {},
     "",
     ""},
};

// Empty on purpose: it only ties the Case parameter to a suite name that TEST_P and the
// instantiation share.
class CommandLineTable : public testing::TestWithParam<Case> {};

TEST_P(CommandLineTable, Parses) {
    const Case& c = GetParam();
    // The list starts with the program's path, as argv does, and the parser must not take it for
    // an argument. The rows leave it out.
    QStringList arguments{QStringLiteral("/usr/bin/caelidor")};
    for (const char* a : c.arguments)
        arguments << QString::fromUtf8(a);

    const CommandLine parsed = caelidor::parseCommandLine(arguments);

    EXPECT_EQ(parsed.action, c.action);
    // Only a fragment is sought, so the wording around it can change without touching the table.
    // For any other action the error must be empty, so a message cannot slip through with a
    // successful parse.
    if (c.action == Action::Error)
        EXPECT_NE(parsed.error.toStdString().find(c.error), std::string::npos)
            << parsed.error.toStdString();
    else
        EXPECT_TRUE(parsed.error.isEmpty());
    // Converted to std::string pairs so that they compare directly with the row and print readably
    // on failure.
    Variables environment;
    for (const auto& [name, value] : parsed.environment)
        environment.emplace_back(name.toStdString(), value.toStdString());
    // Whole-list equality: an extra variable, a missing one or a different order fails.
    EXPECT_EQ(environment, c.environment);
    // Checked for all actions, not just Run. The row "help beside Qt options" passes "-platform
    // offscreen" and still expects an empty platform, as Help needs no display.
    EXPECT_EQ(parsed.platform.toStdString(), c.platform);
    EXPECT_EQ(parsed.display.toStdString(), c.display);
}

// Makes one test per row, so a failing row does not hide the others and can be run alone by its
// name.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The clock's start as written, to the millisecond, in universal time; anything else refused.
struct UtcCase {
    // Passed to the parser untouched, blanks included, so that a leading space can be shown to be
    // refused.
    const char* text;
    const char* isoMilliseconds; // nullptr: refused
};

TEST(UtcStart, ReadsTheFormAndNothingElse) {
    // The fraction has one to three digits and counts as a decimal part: ".5" is 500 ms and ".007"
    // is 7 ms, while four digits or a bare point are refused. The years run from 1900 to 2199,
    // with both ends and their outer neighbours listed. 29 February passes in 2028, a leap year,
    // and fails in 2027. A trailing "Z" is refused although the time is universal.
    const UtcCase cases[] = {
        {"2027-03-01T21:00:00", "2027-03-01T21:00:00.000Z"},
        {"2027-03-01T21:00:00.5", "2027-03-01T21:00:00.500Z"},
        {"2027-03-01T21:00:00.25", "2027-03-01T21:00:00.250Z"},
        {"2027-03-01T21:00:00.007", "2027-03-01T21:00:00.007Z"},
        {"2028-02-29T23:59:59.999", "2028-02-29T23:59:59.999Z"},
        {"2027-02-29T12:00:00", nullptr},
        {"1900-01-01T00:00:00", "1900-01-01T00:00:00.000Z"},
        {"2199-12-31T23:59:59", "2199-12-31T23:59:59.000Z"},
        {"1899-12-31T23:59:59", nullptr},
        {"2200-01-01T00:00:00", nullptr},
        {"2027-13-01T12:00:00", nullptr},
        {"2027-03-01T24:00:00", nullptr},
        {"2027-03-01T21:60:00", nullptr},
        {"2027-03-01T21:00:60", nullptr},
        {"2027-03-01T21:00:00.1234", nullptr},
        {"2027-03-01T21:00:00.", nullptr},
        {"2027-03-01T21:00:00Z", nullptr},
        {"2027-03-01 21:00:00", nullptr},
        {" 2027-03-01T21:00:00", nullptr},
        {"27-03-01T21:00:00", nullptr},
        {"", nullptr},
    };
    for (const UtcCase& c : cases) {
        const caelidor::UtcStart parsed = caelidor::parseUtcStart(QString::fromUtf8(c.text));
        // A refusal has to show both ways, as an invalid start and as a message, so that a caller
        // may test either one.
        if (c.isoMilliseconds == nullptr) {
            EXPECT_FALSE(parsed.start.isValid()) << c.text;
            EXPECT_FALSE(parsed.error.isEmpty()) << c.text;
            continue;
        }
        // ASSERT rather than EXPECT: the checks below mean nothing on an invalid time. The
        // parser's own message is printed to say why it refused.
        ASSERT_TRUE(parsed.start.isValid()) << c.text << ": " << parsed.error.toStdString();
        EXPECT_EQ(parsed.start.toUTC().toString(Qt::ISODateWithMs).toStdString(), c.isoMilliseconds)
            << c.text;
        // The comparison above converts with toUTC() first, so a start held in local time could
        // still pass it. This looks at the time spec of the start itself.
        EXPECT_EQ(parsed.start.timeSpec(), Qt::UTC) << c.text;
    }
}

// The usage names every option of ours, each with the variable it sets.
TEST(CommandLineUsage, NamesEachOptionAndItsVariable) {
    const std::string usage = caelidor::usageText().toStdString();
    // Fragments rather than the whole text, so the layout may change freely. A new option needs
    // its own entry here, along with that of the variable it sets.
    for (const char* text :
         {"Usage: caelidor [options]", "--com N=DEVICE", "(sets CAELIDOR_COMN)", "--lock-dir DIR",
          "(sets CAELIDOR_LOCK_DIR)", "--share ADDRESSES", "(sets CAELIDOR_SHARE)", "--utc TIME",
          "(sets CAELIDOR_UTC)", "allow=!local shuts out both loopbacks", "-h, --help",
          "-v, --version", "-platform"})
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    // Every line fits a terminal of 80 columns.
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        // The length is in bytes of UTF-8, without the newline, so an accented letter would count
        // as more than one column.
        EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
        // Steps over the newline. After the one that ends the text, start equals the size and the
        // loop stops.
        start = end + 1;
    }
}

} // namespace
