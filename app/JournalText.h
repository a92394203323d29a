// The journal's text: entry lines, the file's bytes and the file names.
#pragma once

#include "coords/Angles.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

namespace caelidor {

// The three lines of one entry: the universal time with " TU ", then the position in the
// coordinate mode (horizontal: azimuth and altitude; otherwise right ascension and
// declination). The trailing blanks are part of the lines.
QStringList journalEntry(const QString& universalTime, bool horizontal, const AxisReadout& axis1,
                         const AxisReadout& axis2);

// The lines of a text as a memo holds them: CR LF, CR, LF and Unicode line and paragraph
// separators break lines; an empty text has none and a final line break adds none.
QStringList journalLines(const QString& text);

// Windows code page 1252, one byte per character; a character it lacks becomes '?'.
QByteArray toWindows1252(const QString& text);

// The text as code page 1252 can keep it: a character it lacks becomes its letter without
// the accent where that letter is in the code page ("ō" is "o", "ł" stays '?'), else '?'.
QString windows1252Text(const QString& text);

// Every line in code page 1252 followed by CR LF: the journal file's bytes.
QByteArray journalFileBytes(const QStringList& lines);

// The name with ".txt" appended when its last part has no '.'.
QString withJournalExtension(const QString& fileName);

// The recovery file of one universal-time date, e.g. "journal-2026-12-14.txt".
QString recoveryFileName(QDate universalDate);

} // namespace caelidor
