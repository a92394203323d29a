// The INI reader and writer on real files, and where a stored window place opens.
#include "app/IniFile.h"
#include "app/WindowPlace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace caelidor {
namespace {

// Runs IniFile on real files in temporary folders and compares the numbers it reads, or the exact
// bytes it leaves behind. Changes are collected by writeInteger() and reach the disk with
// updateFile(), so the write tests look at the file on both sides of that call, and at links,
// permissions and failures. A file that cannot be opened reads as "<unreadable>", which keeps it
// apart from an empty one. The last test needs no file: it checks by coordinates alone when a
// stored window position is replaced by the fallback.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Replaces any earlier content, so one path can serve a whole table of cases. The file is closed
// on return, before a reader opens it.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::string message(const IniFileError& e) {
    return e.what();
}

struct ReadCase {
    const char* name;
    const char* line; // the whole key line as stored
    const char* key;
    // An expected 1 is the default coming back: the text did not convert or the key was not found.
    // Decimal has to fit 32 signed bits, so 2147483648 gives 1, while hex may fill all 32, so
    // $FFFFFFFF is -1 and $100000000 gives 1.
    std::int32_t expected;
};

// Every value is read with the default 1.
const ReadCase readCases[] = {
    {"position257", "Position=257", "Position", 257},
    {"position5", "Position=5", "Position", 5},
    {"positionMinusOne", "Position=-1", "Position", -1},
    {"com0x3", "COM=0x3", "COM", 3},
    {"com0X1f", "COM=0X1f", "COM", 31},
    {"comDollar3", "COM=$3", "COM", 3},
    {"comDollarUpperHex", "COM=$fF", "COM", 255},
    {"comTrailingBlank", "COM=3 ", "COM", 3},
    {"blanksAroundEverything", "  COM \t=\t 3 \t", "COM", 3},
    {"com3x", "COM=3x", "COM", 1},
    {"keyInOtherCase", "com=4", "COM", 4},
    {"offsetMinusOne", "OffSetAzm=-1", "OffSetAzm", -1},
    {"offset65536", "OffSetAzm=65536", "OffSetAzm", 65536},
    {"plusSign", "Top=+12", "Top", 12},
    {"int32Max", "Top=2147483647", "Top", 2147483647},
    {"int32Min", "Top=-2147483648", "Top", -2147483647 - 1},
    {"pastInt32Max", "Top=2147483648", "Top", 1},
    {"pastInt32Min", "Top=-2147483649", "Top", 1},
    {"hexAllOnesIsMinusOne", "Top=$FFFFFFFF", "Top", -1},
    {"hexPast32Bits", "Top=$100000000", "Top", 1},
    {"bare0x", "Top=0x", "Top", 1},
    {"bareDollar", "Top=$", "Top", 1},
    {"signedHex", "Top=-$5", "Top", 1},
    {"onlySign", "Top=-", "Top", 1},
    {"innerBlank", "Top=1 2", "Top", 1},
    {"empty", "Top=", "Top", 1},
    {"commentedOut", ";Top=7", "Top", 1},
    {"otherKey", "Topx=7", "Top", 1},
};

TEST(IniFile, StoredTextsReadAsIntegers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("caelidor.ini"));
    // The section is stored as [Caelidor] and asked for as "caelidor", so its case must not
    // matter. Top=9 in the next section catches a reader that runs on too far: the commented-out
    // Top would then give 9 instead of 1.
    for (const ReadCase& c : readCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            writeAll(path, QByteArray("[Caelidor]\r\n") + c.line + "\r\n[Next]\r\nTop=9\r\n"));
        const IniFile ini(path);
        EXPECT_EQ(ini.readInteger(QStringLiteral("caelidor"), QLatin1String(c.key), 1), c.expected);
    }
}

TEST(IniFile, StoredTextsReadAsBooleans) {
    // Each text is read with both defaults. A number gives the same answer twice, true for
    // anything but zero; a text that is no number gives back whichever default was passed.
    const struct {
        const char* name;
        const char* value;
        bool withDefaultFalse, withDefaultTrue;
    } cases[] = {
        {"one", "1", true, true},
        {"two", "2", true, true},
        {"minusOne", "-1", true, true},
        {"zero", "0", false, false},
        {"hexZero", "$0", false, false},
        {"yesDoesNotConvert", "yes", false, true},
        {"trueDoesNotConvert", "true", false, true},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("caelidor.ini"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAll(path, QByteArray("[caelidor]\nAlwaysOnTop = ") + c.value + "\n"));
        const IniFile ini(path);
        EXPECT_EQ(ini.readBool(QStringLiteral("Caelidor"), QStringLiteral("AlwaysOnTop"), false),
                  c.withDefaultFalse);
        EXPECT_EQ(ini.readBool(QStringLiteral("Caelidor"), QStringLiteral("AlwaysOnTop"), true),
                  c.withDefaultTrue);
    }
}

TEST(IniFile, MissingFileSectionOrKeyGivesTheDefault) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("caelidor.ini"));
    EXPECT_EQ(IniFile(path).readInteger(QStringLiteral("caelidor"), QStringLiteral("Top"), 200),
              200);
    // Top stands in [Other] and in the second [caelidor], but not in the first one, so neither 5
    // nor 7 may come back. Left shows that the first section itself was found.
    ASSERT_TRUE(writeAll(path, "[Other]\nTop=5\n[caelidor]\nLeft=6\n[caelidor]\nTop=7\n"));
    const IniFile ini(path);
    // Only the first section of a name counts, as with the private-profile functions.
    EXPECT_EQ(ini.readInteger(QStringLiteral("caelidor"), QStringLiteral("Top"), 200), 200);
    EXPECT_EQ(ini.readInteger(QStringLiteral("caelidor"), QStringLiteral("Left"), 200), 6);
    EXPECT_EQ(ini.readInteger(QStringLiteral("Missing"), QStringLiteral("Left"), 200), 200);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.ini"))));
}

struct WriteCase {
    const char* name;
    // Null means that no file exists beforehand, which is not the same as an empty file.
    QByteArray before;
    QByteArray after;
};

// Top is replaced where it stands, Left and COM are added after the section's last key.
TEST(IniFile, WritesKeepEveryOtherByte) {
    // A replaced value keeps the blanks around it, as in "  top  =  300  ". New lines take the
    // file's own line ending, and a last line without one stays without. A lone carriage return at
    // the end is completed to CR LF. A missing section is added after a blank line, in the case
    // the caller used.
    const WriteCase cases[] = {
        {"crlf",
         "; kept\r\n[Other]\r\nTop=1\r\n\r\n[Caelidor]\r\nForeign = keep me \r\n  top  =  5  \r\n"
         "; trailing comment\r\n\r\n[Last]\r\nx=y",
         "; kept\r\n[Other]\r\nTop=1\r\n\r\n[Caelidor]\r\nForeign = keep me \r\n  top  =  300  \r\n"
         "Left=-20\r\nCOM=3\r\n; trailing comment\r\n\r\n[Last]\r\nx=y"},
        {"lf", "[caelidor]\nTop=5\n[Last]\nx=y\n",
         "[caelidor]\nTop=300\nLeft=-20\nCOM=3\n[Last]\nx=y\n"},
        {"sectionLastWithoutLineEnd", "[Other]\r\na=b\r\n[CAELIDOR]\r\nTop=",
         "[Other]\r\na=b\r\n[CAELIDOR]\r\nTop=300\r\nLeft=-20\r\nCOM=3"},
        {"emptySection", "[caelidor]\n\n[Last]\nx=y\n",
         "[caelidor]\nTop=300\nLeft=-20\nCOM=3\n\n[Last]\nx=y\n"},
        {"sectionMissing", "[Other]\r\na=b",
         "[Other]\r\na=b\r\n\r\n[Caelidor]\r\nTop=300\r\nLeft=-20\r\nCOM=3\r\n"},
        {"byteOrderMark", "\xEF\xBB\xBF[caelidor]\nTop=5\n",
         "\xEF\xBB\xBF[caelidor]\nTop=300\nLeft=-20\nCOM=3\n"},
        {"lastLineEndsInCarriageReturn", "[Other]\r\na=b\r",
         "[Other]\r\na=b\r\n\r\n[Caelidor]\r\nTop=300\r\nLeft=-20\r\nCOM=3\r\n"},
        {"headerEndsInCarriageReturn", "[caelidor]\r",
         "[caelidor]\r\nTop=300\r\nLeft=-20\r\nCOM=3"},
        {"noFile", QByteArray(), "[Caelidor]\nTop=300\nLeft=-20\nCOM=3\n"},
    };
    QTemporaryDir dir;
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name) + QStringLiteral(".ini"));
        if (!c.before.isNull()) {
            ASSERT_TRUE(writeAll(path, c.before));
        }
        IniFile ini(path);
        // The order of the calls shows in the file: Left is added first and COM after it.
        ini.writeInteger(QStringLiteral("Caelidor"), QStringLiteral("Top"), 300);
        ini.writeInteger(QStringLiteral("Caelidor"), QStringLiteral("Left"), -20);
        ini.writeInteger(QStringLiteral("Caelidor"), QStringLiteral("COM"), 3);
        // Nothing may reach the disk yet. Where there was no file before, there must still be
        // none.
        EXPECT_EQ(readAll(path), c.before.isNull() ? QByteArray("<unreadable>") : c.before)
            << "written before updateFile";
        ini.updateFile();
        // Compared as std::string so that a failure prints the two texts in readable form.
        EXPECT_EQ(readAll(path).toStdString(), c.after.toStdString());
    }
}

TEST(IniFile, SymbolicLinkIsWrittenThroughToItsTarget) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString target = dir.filePath(QStringLiteral("real/shared.ini"));
    const QString link = dir.filePath(QStringLiteral("caelidor.ini"));
    ASSERT_TRUE(writeAll(target, "[caelidor]\nCOM=1\n"));
    // Only the owner may read and write. A save that makes a new file has to carry this over, or
    // the settings would become readable to others.
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    // The link's target is relative and counts from the link's folder, not from the directory the
    // test runs in.
    ASSERT_TRUE(QFile::link(QStringLiteral("real/shared.ini"), link));

    IniFile ini(link);
    ini.writeInteger(QStringLiteral("caelidor"), QStringLiteral("COM"), 4);
    ini.updateFile();

    // Putting a new file in place of the link's own name would turn the link into a plain file and
    // leave the target with its old value.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(target), QByteArray("[caelidor]\nCOM=4\n"));
    // The mask keeps Qt's owner, group and other bits and drops the user bits (0x0700), which
    // describe the current user's access.
    EXPECT_EQ(QFile::permissions(target) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    // The folder "real" is not listed, so the link must be the only entry; a temporary file beside
    // it would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("caelidor.ini")});
}

TEST(IniFile, ReadOnlyFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("caelidor.ini"));
    EXPECT_FALSE(fileIsReadOnly(path)) << "a missing file is made by the save";
    ASSERT_TRUE(writeAll(path, "[caelidor]\n"));
    EXPECT_FALSE(fileIsReadOnly(path));
    // Takes the write bits from everyone. The answer has to come from these bits, since trying to
    // open the file for writing would succeed for root.
    ASSERT_TRUE(
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // Even for root, who could write it.
    EXPECT_TRUE(fileIsReadOnly(path));
}

TEST(IniFile, FolderThatCannotBeWritten) {
    QTemporaryDir dir;
    // Root can write any folder, but no file can be made below a plain file.
    ASSERT_TRUE(writeAll(dir.filePath(QStringLiteral("plain")), "not a folder"));
    const QString path = dir.filePath(QStringLiteral("plain/caelidor.ini"));
    IniFile ini(path);
    ini.writeInteger(QStringLiteral("caelidor"), QStringLiteral("Top"), 1);
    try {
        ini.updateFile();
        FAIL() << "the write did not fail";
    } catch (const IniFileError& e) {
        // The message names the full path, and its accented letter has to come through what() as
        // UTF-8.
        EXPECT_EQ(message(e), ("Ne peut écrire dans " + path).toStdString());
    }
}

// The disk fills up while the new text is written: the old file stays whole.
TEST(IniFile, InterruptedSaveLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("caelidor.ini"));
    // 25 bytes of keys and headers, 8000 of filler and a line end make 8026, well past the limit
    // of 4000 set below, so the save has to break off partway.
    const QByteArray before = "[caelidor]\nTop=5\n[Notes]\n" + QByteArray(8000, 'n') + "\n";
    ASSERT_TRUE(writeAll(path, before));
    IniFile ini(path);
    ini.writeInteger(QStringLiteral("caelidor"), QStringLiteral("Top"), 123456);

    // A file size limit makes writes past 4000 bytes fail with EFBIG, as a full disk would.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns
    // an error that updateFile() can report.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without special rights.
    limited.rlim_cur = 4000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The outcome is stored and checked later, because the limit holds for every file this process
    // writes, a test log included. If nothing is thrown it stays empty, which equals no message.
    std::optional<std::string> failure;
    try {
        ini.updateFile();
    } catch (const IniFileError& e) {
        failure = message(e);
    }
    // Limit and signal are put back before the first check, so that a failing one cannot leave
    // them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_EQ(failure, ("Ne peut écrire dans " + path).toStdString());
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("caelidor.ini")})
        << "no temporary file is left behind";
}

TEST(WindowPlace, OpensWhereTheTitleBarCanBeReached) {
    // A 1920 x 1080 primary screen and a 1280 x 1024 one on its left; a 328 px title bar
    // 20 px high.
    const QList<QRect> screens{{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}};
    const QSize bar(328, 20);
    const QPoint fallback(200, 200);
    // One visible pixel of the bar is enough: at y = -19 its rows run from -19 to 0 and the last
    // one shows, at -20 none does. Each screen counts by itself: (-1000, 1030) lies within the
    // rectangle around both screens but on neither.
    const struct {
        const char* name;
        QPoint stored, expected;
    } cases[] = {
        {"onThePrimary", {100, 100}, {100, 100}},
        {"onTheLeftScreen", {-1000, 300}, {-1000, 300}},
        {"acrossBothScreens", {-100, 300}, {-100, 300}},
        {"lastPixelColumnShowing", {1919, 500}, {1919, 500}},
        {"pastTheRightEdge", {1920, 500}, fallback},
        {"lastPixelRowShowing", {100, -19}, {100, -19}},
        {"aboveTheTop", {100, -20}, fallback},
        {"belowTheBottom", {100, 1080}, fallback},
        {"belowTheShorterLeftScreen", {-1000, 1030}, fallback},
        {"leftOfEveryScreen", {-1700, 300}, fallback},
        {"farAway", {30000, -30000}, fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reachablePlace(c.stored, bar, screens, fallback), c.expected);
    }
    // With no screens nothing can be reached, so even a position that is good elsewhere gives the
    // fallback.
    EXPECT_EQ(reachablePlace({100, 100}, bar, {}, fallback), fallback) << "no screen at all";
}

} // namespace
} // namespace caelidor
