// Build tool: writes the program icon as <dir>/caelidor-<side>.png for each side given,
// or, with --ico, one Windows icon file holding the sides given as PNG images, or, with
// --installer, the Windows installer's two pictures as 24-bit BMP files (what NSIS shows).
//   caelidor-icongen DIR SIDE...
//   caelidor-icongen --ico FILE SIDE...      (sides of at most 256)
//   caelidor-icongen --installer SIDE_BMP HEADER_BMP
#include "about/Pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cstdio>
#include <vector>

namespace {

bool parseSide(const char* text, int largest, int& side) {
    bool ok = false;
    side = QString::fromLatin1(text).toInt(&ok);
    return ok && side >= 1 && side <= largest;
}

QByteArray png(int side) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!caelidor::programIcon(side).save(&buffer, "PNG")) return {};
    return bytes;
}

void put16(QByteArray& out, quint16 value) {
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 2);
}
void put32(QByteArray& out, quint32 value) {
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

// The icon file: a directory of 16-byte entries, then the images (PNG, as Windows reads
// them in icons since Vista). Sizes of 256 are written as 0 in the byte-wide fields.
int writeIco(const char* file, int count, char* sides[]) {
    std::vector<std::pair<int, QByteArray>> images;
    for (int i = 0; i < count; ++i) {
        int side = 0;
        if (!parseSide(sides[i], 256, side)) {
            std::fprintf(stderr, "not an icon side from 1 to 256: %s\n", sides[i]);
            return 2;
        }
        QByteArray image = png(side);
        if (image.isEmpty()) {
            std::fprintf(stderr, "cannot draw the %d pixel icon\n", side);
            return 1;
        }
        images.emplace_back(side, std::move(image));
    }
    QByteArray out;
    put16(out, 0);
    put16(out, 1); // an icon, not a cursor
    put16(out, quint16(images.size()));
    quint32 offset = quint32(6 + 16 * images.size());
    for (const auto& [side, image] : images) {
        out.append(char(side == 256 ? 0 : side));
        out.append(char(side == 256 ? 0 : side));
        out.append(char(0)); // no palette
        out.append(char(0));
        put16(out, 1);  // planes
        put16(out, 32); // bits per pixel
        put32(out, quint32(image.size()));
        put32(out, offset);
        offset += quint32(image.size());
    }
    for (const auto& entry : images)
        out.append(entry.second);
    QFile ico(QString::fromLocal8Bit(file));
    if (!ico.open(QIODevice::WriteOnly | QIODevice::Truncate) || ico.write(out) != out.size()) {
        std::fprintf(stderr, "cannot write %s\n", file);
        return 1;
    }
    return 0;
}

bool writeBmp(const QImage& image, const char* file) {
    if (image.convertToFormat(QImage::Format_RGB888).save(QString::fromLocal8Bit(file), "BMP"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", file);
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc >= 4 && QByteArrayView(argv[1]) == "--ico") return writeIco(argv[2], argc - 3, argv + 3);
    if (argc == 4 && QByteArrayView(argv[1]) == "--installer")
        return writeBmp(caelidor::installerSidePicture(), argv[2]) &&
                       writeBmp(caelidor::installerHeaderPicture(), argv[3])
                   ? 0
                   : 1;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR SIDE...\n       %s --ico FILE SIDE...\n", argv[0], argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        int side = 0;
        const QString path = QStringLiteral("%1/caelidor-%2.png").arg(dir).arg(QString::fromLatin1(argv[i]));
        if (!parseSide(argv[i], 1024, side) || !caelidor::programIcon(side).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write the %s pixel icon to %s\n", argv[i], argv[1]);
            return 1;
        }
    }
    return 0;
}
