// Build tool: writes the program icon as <dir>/caelidor-<side>.png for each side given.
#include "about/Pictures.h"

#include <QDir>
#include <QString>
#include <cstdio>

// Returns 2 for wrong usage and 1 for a failure. The first side that fails ends the run, and icons
// written before it stay on disk.
int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR SIDE...\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        bool ok = false;
        const int side = QString::fromLatin1(argv[i]).toInt(&ok);
        const QString path = QStringLiteral("%1/caelidor-%2.png").arg(dir).arg(side);
        // The tests run left to right, so a side that is no number or lies outside 1 to 1024 is
        // refused before any image is allocated.
        if (!ok || side < 1 || side > 1024 || !caelidor::programIcon(side).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write the %s pixel icon to %s\n", argv[i], argv[1]);
            return 1;
        }
    }
    return 0;
}
