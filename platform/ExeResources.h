// What the system tells about an executable file: its version block and its icon, both
// stored by the build in named sections of the file.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace caelidor {

// The size of the file's version block, 0 when it has none or cannot be read.
quint32 versionBlockSize(const QString& fileName);
// The block itself, in the form of platform/VersionBlock.h; empty when there is none.
QByteArray versionBlock(const QString& fileName);
// Icon number index of the file (it holds at most one); a null image when there is none.
QImage fileIcon(const QString& fileName, int index);

} // namespace caelidor
