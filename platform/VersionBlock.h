// The version block: a tree of named nodes, each with an optional value, queried by a
// path of node names ("\StringFileInfo\040C04E4\ProductName").
//
// Node layout, little-endian: u32 size of the whole node (header, key, value, children),
// u16 value size, u16 key size, the key (UTF-8), the value, then the child nodes. The
// root's key is "CAELIDOR_VERSION_INFO" and its value, the fixed part, starts with the
// signature 0xFEEF04BD followed by the file version as four u16. String values are UTF-8
// ending with a zero; the translation table is pairs of u16 (language, code page).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace caelidor {

inline constexpr char VersionRootKey[] = "CAELIDOR_VERSION_INFO";
inline constexpr std::uint32_t VersionSignature = 0xFEEF04BD;

// The value at path inside block: "\" is the root's fixed part, and fails unless the
// root is well formed; any other path names a node under the root. Nothing when the
// block is malformed or the node is missing.
std::optional<QByteArrayView> versionValue(QByteArrayView block, QStringView path);

struct VersionNode {
    QByteArray key;
    QByteArray value;
    std::vector<VersionNode> children;
};
QByteArray serializeVersionNode(const VersionNode& node);

// The program's own block: one translation (language, code page) and its string table.
QByteArray buildVersionBlock(const std::array<std::uint16_t, 4>& fileVersion,
                             std::uint16_t language, std::uint16_t codePage,
                             const std::vector<std::pair<QString, QString>>& strings);

} // namespace caelidor
