#include "platform/ExeResources.h"

#include "platform/ElfSections.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace caelidor {

namespace {

// A copy of the named section of a regular file; mapped rather than read, as an
// executable with its debugging information runs to many megabytes.
QByteArray section(const QString& fileName, const char* name) {
    if (!QFileInfo(fileName).isFile()) return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) return {};
    const uchar* data = file.map(0, file.size());
    if (!data) return {};
    const auto found =
        elfSection(QByteArrayView(data, qsizetype(file.size())), QByteArrayView(name));
    QByteArray copy = found ? found->toByteArray() : QByteArray();
    file.unmap(const_cast<uchar*>(data));
    return copy;
}

} // namespace

quint32 versionBlockSize(const QString& fileName) {
    return quint32(versionBlock(fileName).size());
}

QByteArray versionBlock(const QString& fileName) {
    return section(fileName, VersionSectionName);
}

QImage fileIcon(const QString& fileName, int index) {
    if (index != 0) return {};
    QByteArray png = section(fileName, IconSectionName);
    if (png.isEmpty()) return {};
    // Read by Qt's own PNG decoder alone: left to find a reader, Qt would first load every
    // image-format plug-in installed and ask each whether it reads PNG.
    QBuffer buffer(&png);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace caelidor
