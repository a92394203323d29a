/*
 * Cuts the folder part from the left, one folder a pass, and measures the whole text again after
 * each cut until it fits or no folder part is left.
 */
#include "about/ShortenPath.h"

namespace caelidor {

namespace {

const QString Ellipsis = QStringLiteral(".../");

// "/a/b/" -> "/.../b/", "/.../b/" -> "/.../", "a/" -> ".../", ".../" -> "".
void cutFirstFolder(QString& dir) {
    if (dir == QLatin1String("/")) {
        dir.clear();
        return;
    }
    const bool rooted = dir.startsWith(QLatin1Char('/'));
    if (rooted) dir.remove(0, 1);
    // The marker from the pass before comes off first: otherwise ".../b/" would lose and regain
    // only its marker, and the caller's loop would not end.
    if (dir.startsWith(Ellipsis)) dir.remove(0, Ellipsis.size());
    const qsizetype slash = dir.indexOf(QLatin1Char('/'));
    dir = slash >= 0 ? Ellipsis + dir.mid(slash + 1) : QString();
    if (rooted) dir.prepend(QLatin1Char('/'));
}

} // namespace

QString shortenPath(const QString& fileName, int maxWidth, const TextWidth& textWidth) {
    // Without a slash, cut is -1 + 1 = 0: dir is empty and the name comes back however wide.
    const qsizetype cut = fileName.lastIndexOf(QLatin1Char('/')) + 1;
    QString dir = fileName.left(cut);
    const QString name = fileName.mid(cut);
    QString result = fileName;
    while (!dir.isEmpty() && textWidth(result) > maxWidth) {
        // The root goes last, as a drive would.
        if (dir == QLatin1Char('/') + Ellipsis)
            dir = Ellipsis;
        else
            cutFirstFolder(dir);
        result = dir + name;
    }
    return result;
}

} // namespace caelidor
