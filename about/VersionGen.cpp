// Build tool: writes the program's version block.
//   caelidor-versiongen OUT FILEVERSION KEY=VALUE...
// FILEVERSION is up to four dotted numbers; the strings keep the order given.
#include "platform/VersionBlock.h"

#include <QFile>
#include <QStringList>
#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT FILEVERSION KEY=VALUE...\n", argv[0]);
        return 2;
    }
    std::array<std::uint16_t, 4> version{};
    const QStringList parts = QString::fromUtf8(argv[2]).split(QLatin1Char('.'));
    for (int i = 0; i < parts.size() && i < 4; ++i)
        version[i] = std::uint16_t(parts[i].toUInt());

    std::vector<std::pair<QString, QString>> strings;
    for (int i = 3; i < argc; ++i) {
        const QString arg = QString::fromUtf8(argv[i]);
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            std::fprintf(stderr, "not KEY=VALUE: %s\n", argv[i]);
            return 2;
        }
        strings.emplace_back(arg.left(eq), arg.mid(eq + 1));
    }
    // French, Western code page.
    const QByteArray block = caelidor::buildVersionBlock(version, 0x040C, 0x04E4, strings);
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(block) != block.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
