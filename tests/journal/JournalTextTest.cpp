// The journal's entry lines, file bytes and names, and the zone offset behind its clock.
#include "app/JournalText.h"
#include "platform/TimeZone.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <cstdlib>

using namespace caelidor;

namespace {

// The closing number is 0.0 for all axes, whatever their texts say, so the expected bytes can only
// come from the sign, whole, minutes and seconds strings. An empty sign is for an axis written
// without one.
AxisReadout axis(const char* sign, const char* whole, const char* minutes, const char* seconds) {
    return {QString::fromLatin1(sign), QString::fromLatin1(whole), QString::fromLatin1(minutes),
            QString::fromLatin1(seconds), 0.0};
}

} // namespace

// Each row goes through journalEntry and then journalFileBytes, so wording, encoding and line ends
// are checked together. The first two lines end in a blank before the line break, the third does
// not.
TEST(JournalText, EntryLinesInBothModes) {
    const struct {
        const char* name;
        bool horizontal;
        AxisReadout axis1, axis2;
        // \xB0 is the degree sign in code page 1252. A hex escape takes in every hex digit that
        // follows, so the blank after it also keeps the minutes out of the escape.
        QByteArray bytes; // the entry as the file holds it
    } rows[] = {
        {"horizontal example", true, axis("", "005", "07", "09"), axis("+", "045", "30", "00"),
         "14/12/2026 21:04:05 TU \r\nAzm : 005\xB0 07' 09\" \r\nAlt : + 045\xB0 30' 00\"\r\n"},
        {"horizontal before the first reply", true, axis("", "000", "00", "00"),
         axis("+", "000", "00", "00"),
         "14/12/2026 21:04:05 TU \r\nAzm : 000\xB0 00' 00\" \r\nAlt : + 000\xB0 00' 00\"\r\n"},
        {"horizontal below the horizon", true, axis("", "359", "59", "40"),
         axis("-", "012", "00", "59"),
         "14/12/2026 21:04:05 TU \r\nAzm : 359\xB0 59' 40\" \r\nAlt : - 012\xB0 00' 59\"\r\n"},
        {"equatorial before the first reply", false, axis("", "00", "00", "00"),
         axis("+", "000", "00", "00"),
         "14/12/2026 21:04:05 TU \r\nAD : 00h 00m 00s \r\nDec : + 000\xB0 00' 00\"\r\n"},
        {"equatorial south", false, axis("", "05", "35", "17"), axis("-", "005", "23", "28"),
         "14/12/2026 21:04:05 TU \r\nAD : 05h 35m 17s \r\nDec : - 005\xB0 23' 28\"\r\n"},
    };
    for (const auto& row : rows) {
        const QStringList lines = journalEntry(QStringLiteral("14/12/2026 21:04:05"),
                                               row.horizontal, row.axis1, row.axis2);
        EXPECT_EQ(lines.size(), 3) << row.name;
        EXPECT_EQ(journalFileBytes(lines).toStdString(), row.bytes.toStdString()) << row.name;
    }
}

// The text is split by journalLines and each line gets its own CR LF. Empty text gives no line and
// so no bytes, while a lone line break gives one empty line and so "\r\n".
TEST(JournalText, FileBytesAreCodePage1252WithCrLf) {
    const struct {
        const char* name;
        // U+1F52D takes two UTF-16 units in a QString but must come out as one '?'. U+0081 has no
        // character in code page 1252 and becomes '?' too.
        QString text; // as the memo holds it
        QByteArray bytes;
    } rows[] = {
        {"empty journal", QString(), ""},
        {"degree sign and accents", QStringLiteral("Alt : + 045° 30' 00\"\ncomète près de M42"),
         "Alt : + 045\xB0 30' 00\"\r\ncom\xE8te pr\xE8s de M42\r\n"},
        {"code page's own high letters", QStringLiteral("€ – “Œ” …"),
         "\x80 \x96 \x93\x8C\x94 \x85\r\n"},
        {"characters the code page lacks", QStringLiteral("α Ori ★ \U0001F52D \u0081"),
         "? Ori ? ? ?\r\n"},
        {"a final line break adds no line", QStringLiteral("one\ntwo\n"), "one\r\ntwo\r\n"},
        {"empty lines inside are kept", QStringLiteral("one\n\n\nthree"),
         "one\r\n\r\n\r\nthree\r\n"},
        {"every kind of break", QStringLiteral("a\r\nb\rc\u2028d\u2029e"),
         "a\r\nb\r\nc\r\nd\r\ne\r\n"},
        {"a lone line break", QStringLiteral("\n"), "\r\n"},
        {"blanks at line ends kept", QStringLiteral("x \n y  "), "x \r\n y  \r\n"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(journalFileBytes(journalLines(row.text)).toStdString(), row.bytes.toStdString())
            << row.name;
}

// A target's name kept to code page 1252: what it has stays, an accented letter it lacks
// loses its accent, anything else is '?'.
TEST(JournalText, NamesKeptToCodePage1252) {
    // The character itself must be looked up before its accent is dropped, or Š would become S. Ł
    // has no decomposition into L and an accent, so "Łódź" gives '?' first, keeps ó, and turns ź
    // into z.
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {
        {"Nébuleuse d'Orion", "Nébuleuse d'Orion"},
        {"Œil de chat – € 5 ‰", "Œil de chat – € 5 ‰"},
        {"Ōmura", "Omura"},
        {"Čapek ő Šafařík", "Capek o Šafarík"}, // Š is in the code page, Č and ř are not
        {"Łódź", "?ódz"},
        {"α Lyr", "? Lyr"},
        {"M 42?", "M 42?"},
        {"😀", "?"},
    };
    for (const auto& c : cases) {
        // The '?' counts before and after encoding must agree rather than be zero, because "M 42?"
        // brings one of its own and "α Lyr" gains one here.
        const QString kept = caelidor::windows1252Text(QString::fromUtf8(c.text));
        // Whatever is kept goes to the file byte for byte.
        EXPECT_EQ(caelidor::toWindows1252(kept).count('?'), kept.count(QLatin1Char('?'))) << c.text;
        EXPECT_EQ(kept.toStdString(), c.kept) << c.text;
    }
}

// Only the name after the last slash counts, so the dot in "obs.d" does not stop ".txt" being
// added. A dot that opens or ends the name does stop it.
TEST(JournalText, TxtAddedOnlyWithoutExtension) {
    const struct {
        const char* chosen;
        const char* saved;
    } rows[] = {
        {"/home/obs/journal", "/home/obs/journal.txt"},
        {"/home/obs/journal.log", "/home/obs/journal.log"},
        {"/home/obs/notes.txt", "/home/obs/notes.txt"},
        {"/home/obs/journal.", "/home/obs/journal."},
        {"/home/obs.d/journal", "/home/obs.d/journal.txt"},
        {"/home/obs/.journal", "/home/obs/.journal"},
        {"journal", "journal.txt"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(withJournalExtension(QString::fromLatin1(row.chosen)).toStdString(), row.saved)
            << row.chosen;
}

TEST(JournalText, RecoveryFileNamedAfterTheUniversalDate) {
    // A one-digit day shows the zero padding: 4 becomes "04".
    EXPECT_EQ(recoveryFileName(QDate(2026, 12, 4)).toStdString(), "journal-2026-12-04.txt");
}

// The result is what must be added to local time: Paris in winter shows 13:00 at 12:00 UT, hence
// -60, and Phoenix shows 05:00, hence 420.
TEST(TimeZone, MinutesFromLocalToUniversalTime) {
    // Without zone files the C library falls back to UTC for such names, and the rows would fail
    // for a reason outside the code. Skipping here comes before TZ is touched, so nothing needs
    // restoring.
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Paris")))
        GTEST_SKIP() << "no time-zone data in /usr/share/zoneinfo (package tzdata)";
    const struct {
        const char* name;
        // A POSIX rule counts its offset westward, so "CET-1" is one hour east of UTC; in July
        // daylight time adds another hour, giving -120.
        const char* tz;
        std::time_t instant;
        int minutes;
    } rows[] = {
        {"Paris in winter", "Europe/Paris", 1768478400, -60},         // 2026-01-15 12:00 UT
        {"Paris in summer", "Europe/Paris", 1784116800, -120},        // 2026-07-15 12:00 UT
        {"Paris before the change", "Europe/Paris", 1774745999, -60}, // 2026-03-29 00:59:59 UT
        {"Paris at the change", "Europe/Paris", 1774746000, -120},    // 2026-03-29 01:00 UT
        {"Tokyo, no daylight rules", "Asia/Tokyo", 1784116800, -540},
        {"Kolkata, half hour", "Asia/Kolkata", 1768478400, -330},
        {"Phoenix, west without daylight time", "America/Phoenix", 1784116800, 420},
        {"POSIX rule in summer", "CET-1CEST,M3.5.0,M10.5.0/3", 1784116800, -120},
        {"UTC", "UTC", 1784116800, 0},
        {"unknown zone name", "Nowhere/Atlantis", 1784116800, 0},
    };
    const char* saved = std::getenv("TZ");
    // Copied before the loop, since setenv may invalidate the text getenv pointed to. Afterwards
    // the pointer serves only to tell an unset TZ from an empty one.
    const std::string restore = saved ? saved : "";
    for (const auto& row : rows) {
        ::setenv("TZ", row.tz, 1);
        // TZ changes between rows without a tzset call here, so the function must pick up the new
        // zone itself. EXPECT rather than ASSERT matters: an early return would leave TZ changed
        // for later tests.
        EXPECT_EQ(localToUniversalMinutes(row.instant), row.minutes) << row.name;
    }
    if (saved)
        ::setenv("TZ", restore.c_str(), 1);
    else
        ::unsetenv("TZ");
}
