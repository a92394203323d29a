/*
 * Reads and writes a nested binary tree held in one byte array. Lookup parses the root, then walks
 * down one path part at a time, scanning sibling nodes by their declared sizes and copying no node
 * data. Writing goes the other way: the tree is built in memory and serialized from the leaves up,
 * since a node's header needs the size of its finished children.
 */
#include "platform/VersionBlock.h"

#include <QList>
#include <QtEndian>

namespace caelidor {

namespace {

constexpr qsizetype HeaderSize = 8;

struct Node {
    QByteArrayView key, value, children;
};

// The node at the start of bytes, within its own declared size.
std::optional<Node> parseNode(QByteArrayView bytes, qsizetype& size) {
    if (bytes.size() < HeaderSize) return std::nullopt;
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const quint32 declared = qFromLittleEndian<quint32>(p);
    const qsizetype valueSize = qFromLittleEndian<quint16>(p + 4);
    const qsizetype keySize = qFromLittleEndian<quint16>(p + 6);
    // The declared size has to fit the bytes at hand and cover header, key and value, which keeps
    // the slices below in range. It is thus at least 8, so the sibling scan in child() always
    // moves forward.
    if (declared > quint64(bytes.size()) || declared < HeaderSize + keySize + valueSize)
        return std::nullopt;
    size = qsizetype(declared);
    const QByteArrayView body = bytes.sliced(HeaderSize, size - HeaderSize);
    return Node{body.first(keySize), body.sliced(keySize, valueSize),
                body.sliced(keySize + valueSize)};
}

// The first match wins. A malformed sibling ahead of it ends the search, because without its size
// the next node cannot be found.
std::optional<Node> child(QByteArrayView children, QByteArrayView key) {
    while (!children.isEmpty()) {
        qsizetype size = 0;
        const auto node = parseNode(children, size);
        if (!node) return std::nullopt;
        if (QString::fromUtf8(node->key).compare(QString::fromUtf8(key), Qt::CaseInsensitive) == 0)
            return node;
        children = children.sliced(size);
    }
    return std::nullopt;
}

} // namespace

// The result points into block, so the block's bytes must outlive it. The path "\" splits into no
// parts and leaves the root's own value.
std::optional<QByteArrayView> versionValue(QByteArrayView block, QStringView path) {
    qsizetype size = 0;
    auto node = parseNode(block, size);
    if (!node || node->key != QByteArrayView(VersionRootKey) || node->value.size() < 4 ||
        qFromLittleEndian<quint32>(node->value.data()) != VersionSignature)
        return std::nullopt;
    for (QStringView part : path.split(u'\\', Qt::SkipEmptyParts)) {
        node = child(node->children, part.toUtf8());
        if (!node) return std::nullopt;
    }
    return node->value;
}

QByteArray serializeVersionNode(const VersionNode& node) {
    QByteArray children;
    for (const VersionNode& c : node.children)
        children += serializeVersionNode(c);
    const qsizetype total = HeaderSize + node.key.size() + node.value.size() + children.size();
    // The header fields are 16 and 32 bits wide; larger sizes would be cut by the casts below.
    Q_ASSERT(node.key.size() <= 0xffff && node.value.size() <= 0xffff && total <= 0x7fffffff);
    QByteArray out(HeaderSize, '\0');
    auto* p = reinterpret_cast<uchar*>(out.data());
    qToLittleEndian<quint32>(quint32(total), p);
    qToLittleEndian<quint16>(quint16(node.value.size()), p + 4);
    qToLittleEndian<quint16>(quint16(node.key.size()), p + 6);
    return out + node.key + node.value + children;
}

QByteArray buildVersionBlock(const std::array<std::uint16_t, 4>& fileVersion,
                             std::uint16_t language, std::uint16_t codePage,
                             const std::vector<std::pair<QString, QString>>& strings) {
    auto le = [](auto value) {
        QByteArray b(sizeof value, '\0');
        qToLittleEndian(value, b.data());
        return b;
    };
    QByteArray fixed = le(VersionSignature);
    for (std::uint16_t part : fileVersion)
        fixed += le(part);

    // Language 0x0409 with code page 0x04E4 gives the key "040904E4".
    VersionNode table{QStringLiteral("%1%2")
                          .arg(language, 4, 16, QLatin1Char('0'))
                          .arg(codePage, 4, 16, QLatin1Char('0'))
                          .toUpper()
                          .toLatin1(),
                      {},
                      {}};
    // An empty string is stored with value size 0, without a terminator; "1.0" takes 4 bytes.
    for (const auto& [key, value] : strings)
        table.children.push_back(
            {key.toUtf8(), value.isEmpty() ? QByteArray() : value.toUtf8() + '\0', {}});

    const VersionNode root{
        VersionRootKey,
        fixed,
        {VersionNode{"StringFileInfo", {}, {table}},
         VersionNode{
             "VarFileInfo", {}, {VersionNode{"Translation", le(language) + le(codePage), {}}}}}};
    return serializeVersionNode(root);
}

} // namespace caelidor
