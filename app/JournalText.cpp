/*
 * Builds the lines of an entry and turns journal text into file bytes and file names. Editor text
 * is cut by journalLines(), then journalFileBytes() encodes it line by line. windows1252Text()
 * uses the same character table but returns a string, one that the encoding then keeps unchanged.
 */
#include "app/JournalText.h"

#include <QRegularExpression>
#include <array>

namespace caelidor {

namespace {

const QChar Degree(0x00B0);

// Code page 1252 bytes 0x80 to 0x9F; 0 where the code page leaves the byte undefined.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Codes below 0x80 and from 0xA0 to 0xFF are their own byte; others are looked up by position.
// U+20AC at index 0 gives 0x80, U+2013 at index 22 gives 0x96.
char windows1252Byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
    for (size_t i = 0; i < HighControls.size(); ++i)
        if (HighControls[i] != 0 && HighControls[i] == c) return char(0x80 + i);
    return '?';
}

} // namespace

QStringList journalEntry(const QString& universalTime, bool horizontal, const AxisReadout& axis1,
                         const AxisReadout& axis2) {
    const QString seconds = QStringLiteral("\"");
    const QString first = universalTime + QStringLiteral(" TU ");
    const QString second =
        horizontal
            ? QStringLiteral("Azm : ") + axis1.whole + Degree + QLatin1Char(' ') + axis1.minutes +
                  QStringLiteral("' ") + axis1.seconds + seconds + QLatin1Char(' ')
            : QStringLiteral("AD : ") + axis1.whole + QStringLiteral("h ") + axis1.minutes +
                  QStringLiteral("m ") + axis1.seconds + QStringLiteral("s ");
    // Only the second axis has its sign written.
    const QString third = (horizontal ? QStringLiteral("Alt : ") : QStringLiteral("Dec : ")) +
                          axis2.sign + QLatin1Char(' ') + axis2.whole + Degree + QLatin1Char(' ') +
                          axis2.minutes + QStringLiteral("' ") + axis2.seconds + seconds;
    return {first, second, third};
}

QStringList journalLines(const QString& text) {
    // CR LF stands first so that the pair counts as one break, not two with an empty line between.
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\r\n\u2028\u2029]"));
    if (text.isEmpty()) return {};
    QStringList lines = text.split(breaks);
    // Just one empty piece goes: "a\n\n" splits into "a", "" and "", and leaves "a" and "".
    if (lines.back().isEmpty()) lines.removeLast();
    return lines;
}

QByteArray toWindows1252(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    // By code point, so a character outside the BMP is one '?', not two.
    for (char32_t c : text.toUcs4())
        out.append(windows1252Byte(c));
    return out;
}

QString windows1252Text(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        // A '?' from the table means failure unless the character is itself a question mark.
        if (windows1252Byte(c) != '?' || c == U'?') {
            out += one;
            continue;
        }
        // The first character of its decomposition, when that one is kept.
        const QString decomposed = one.normalized(QString::NormalizationForm_KD);
        // Only the first character of a compatibility decomposition is used, so the ligature
        // U+FB01 becomes "f", not "fi".
        const char32_t base = decomposed.isEmpty() ? c : decomposed.toUcs4().front();
        out += base != c && windows1252Byte(base) != '?' ? QString::fromUcs4(&base, 1)
                                                         : QStringLiteral("?");
    }
    return out;
}

// The last line is ended too, so lines appended later start on a fresh one.
QByteArray journalFileBytes(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines)
        out += toWindows1252(line) + "\r\n";
    return out;
}

QString withJournalExtension(const QString& fileName) {
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A missing character gives -1: "notes" has -1 for both and gets the extension, as does
    // "/a.b/notes", whose dot comes before the slash.
    if (dot > slash) return fileName;
    return fileName + QStringLiteral(".txt");
}

QString recoveryFileName(QDate universalDate) {
    return QStringLiteral("journal-%1.txt").arg(universalDate.toString(Qt::ISODate));
}

} // namespace caelidor
