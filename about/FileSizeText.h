// A file size as text with a unit suffix, in the user's number format.
#pragma once

#include <QLocale>
#include <QString>
#include <array>

namespace caelidor {

// Indexed by the number of groups of three decimal digits.
extern const std::array<QString, 5> SizeUnits;

// Sizes up to 10^13 and beyond use the largest unit; the size is 64 bits wide so that a
// file over 2 GiB does not read as a negative size.
QString fileSizeText(qint64 bytes, const QLocale& locale = QLocale::system());

} // namespace caelidor
