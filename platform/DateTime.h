// Date-time values as days since 1899-12-30, the fraction being the time of day, and
// their text in the user's formats.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace caelidor {

using DaysSince1899 = double;

// Local wall-clock time, to the millisecond.
DaysSince1899 localNow();
DaysSince1899 daysFromQt(const QDateTime& local);
// The wall-clock date and time a value stands for, without any time zone.
QDateTime daysToQt(DaysSince1899 value);

// The user's short date, a blank, the long time without any time-zone field; the time
// is left out when the value falls exactly on midnight.
QString dateTimeText(DaysSince1899 value, const QLocale& locale = QLocale::system());

// A locale's long time format with its time-zone fields (t, tt, ttt, tttt) removed.
QString timeFormatWithoutZone(const QString& format);

} // namespace caelidor
