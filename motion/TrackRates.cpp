/*
 * Splits quarter arc-second rates into degrees, minutes and seconds for menu captions.
 */
#include "motion/TrackRates.h"

namespace caelidor {

QString TrackRateText(std::uint16_t rate) {
    int s = rate / 4;
    const int d = s / 3600;
    s -= 3600 * d;
    const int m = s / 60;
    s -= 60 * m;
    QString text;
    // Zero parts are left out: 480 makes 120 seconds, shown as 2' alone.
    if (d > 0) text += QString::number(d) + QChar(0x00B0);
    if (m > 0) text += QString::number(m) + QLatin1Char('\'');
    if (s > 0) text += QString::number(s) + QLatin1Char('"');
    return text + QStringLiteral(" arc/sec");
}

QString trackRateCaption(int position, std::uint16_t rate) {
    // 1x is 60 quarter arc-seconds; a remainder is dropped.
    return QStringLiteral("%1 : %2 (%3x)").arg(position).arg(TrackRateText(rate)).arg(rate / 60);
}

} // namespace caelidor
