// Fitting a file path into a width: leading folders give way to ".../" one after the
// other, the root last, the file name always kept whole.
#pragma once

#include <QString>
#include <functional>

namespace caelidor {

using TextWidth = std::function<int(const QString&)>;

// The path itself when it fits in maxWidth (as measured by textWidth); otherwise the first
// shortened form that fits, or the bare file name.
QString shortenPath(const QString& fileName, int maxWidth, const TextWidth& textWidth);

} // namespace caelidor
