// Date-time values as days since 1899-12-30, the fraction being the time of day, and
// their text in the user's formats.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace caelidor {

using TDateTime = double;

// Local wall-clock time, to the millisecond.
TDateTime Now();
TDateTime DateTimeFromQt(const QDateTime& local);
// The wall-clock date and time a value stands for, without any time zone.
QDateTime DateTimeToQt(TDateTime value);

// The user's short date, a blank, the long time without any time-zone field; the time
// is left out when the value falls exactly on midnight.
QString DateTimeToStr(TDateTime value, const QLocale& locale = QLocale::system());

// A locale's long time format with its time-zone fields (t, tt, ttt, tttt) removed.
QString timeFormatWithoutZone(const QString& format);

} // namespace caelidor
