#include "about/FileSizeText.h"

#include <cmath>

namespace caelidor {

const std::array<QString, 5> SizeUnits = {
    QStringLiteral("    o"), QStringLiteral(" Ko"), QStringLiteral(" Mo"),
    QStringLiteral(" Go"),   QStringLiteral(" To"),
};

QString fileSizeText(qint64 bytes, const QLocale& locale) {
    // n: the number of decimal digits less one, at most 13; zero and below count as 0.
    int n = 0;
    for (qint64 limit = 10; n < 13 && bytes >= limit; limit *= 10)
        ++n;
    const int unit = n / 3;
    const double divisor = std::pow(1024.0, unit);
    const int decimals = n % 3 == 2 ? 1 : 2;
    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(double(bytes) / divisor, 'f', decimals) + SizeUnits[unit];
}

} // namespace caelidor
