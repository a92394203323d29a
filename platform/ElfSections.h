// Named sections of an ELF file, found through its section headers. The build stores
// the version block and the program icon in the executable this way.
#pragma once

#include <QByteArrayView>
#include <optional>

namespace caelidor {

inline constexpr char VersionSectionName[] = ".caelidor.version";
inline constexpr char IconSectionName[] = ".caelidor.icon";

// The contents of the section of that name, or nothing when the bytes are not an ELF
// file, have no such section, or any header or offset points outside them. 32- and
// 64-bit files of either byte order are read.
std::optional<QByteArrayView> elfSection(QByteArrayView file, QByteArrayView name);

} // namespace caelidor
