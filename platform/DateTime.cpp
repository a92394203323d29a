#include "platform/DateTime.h"

#include <QRegularExpression>
#include <cmath>

namespace caelidor {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;
} // namespace

DaysSince1899 daysFromQt(const QDateTime& local) {
    const qint64 days = kEpoch.daysTo(local.date());
    const qint64 ms = local.time().msecsSinceStartOfDay();
    return double(days) + double(ms) / double(kMsPerDay);
}

DaysSince1899 localNow() {
    return daysFromQt(QDateTime::currentDateTime());
}

QDateTime daysToQt(DaysSince1899 value) {
    // Round to the millisecond first, so that a value a hair below midnight is midnight.
    const qint64 totalMs = qint64(std::llround(value * double(kMsPerDay)));
    qint64 days = totalMs / kMsPerDay;
    qint64 ms = totalMs % kMsPerDay;
    if (ms < 0) {
        ms += kMsPerDay;
        --days;
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

QString timeFormatWithoutZone(const QString& format) {
    // Quoted literals stay; a zone field takes the blank before it along.
    static const QRegularExpression zone(QStringLiteral("\\s*(?<!')t+(?!')"));
    QString out = format;
    out.remove(zone);
    return out.trimmed();
}

QString dateTimeText(DaysSince1899 value, const QLocale& locale) {
    const QDateTime dt = daysToQt(value);
    const QString date = locale.toString(dt.date(), QLocale::ShortFormat);
    if (dt.time().msecsSinceStartOfDay() == 0) return date;
    const QString time =
        locale.toString(dt.time(), timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
    return date + QLatin1Char(' ') + time;
}

} // namespace caelidor
