// Small ELF files and version blocks written by hand, for the about box's readers: the
// bytes follow the formats' definitions, not the product's writers.
#pragma once

#include <QByteArray>
#include <QtEndian>
#include <utility>
#include <vector>

using Sections = std::vector<std::pair<QByteArray, QByteArray>>; // name, contents

// Header, the sections' contents, the section-name table, then the section headers.
inline QByteArray elfFile(const Sections& sections, bool is64 = true, bool bigEndian = false) {
    auto put = [bigEndian](QByteArray& out, qsizetype at, quint64 value, int width) {
        for (int i = 0; i < width; ++i)
            out[at + (bigEndian ? width - 1 - i : i)] = char((value >> (8 * i)) & 0xff);
    };
    const int headerSize = is64 ? 64 : 52, entrySize = is64 ? 64 : 40, word = is64 ? 8 : 4;
    QByteArray out(headerSize, '\0');
    out.replace(0, 7,
                QByteArray("\x7f"
                           "ELF") +
                    char(is64 ? 2 : 1) + char(bigEndian ? 2 : 1) + char(1));

    struct Header {
        quint64 name, type, offset, size;
    };
    std::vector<Header> headers{{0, 0, 0, 0}};
    QByteArray names(1, '\0');
    for (const auto& [name, contents] : sections) {
        headers.push_back(
            {quint64(names.size()), 1, quint64(out.size()), quint64(contents.size())});
        names += name + '\0';
        out += contents;
    }
    headers.push_back({quint64(names.size()), 3, quint64(out.size()), 0});
    names += QByteArray(".shstrtab") + '\0';
    headers.back().size = quint64(names.size());
    out += names;

    const quint64 sectionHeaders = quint64(out.size());
    for (const Header& h : headers) {
        QByteArray entry(entrySize, '\0');
        put(entry, 0, h.name, 4);
        put(entry, 4, h.type, 4);
        put(entry, is64 ? 0x18 : 0x10, h.offset, word);
        put(entry, is64 ? 0x20 : 0x14, h.size, word);
        out += entry;
    }
    put(out, is64 ? 0x28 : 0x20, sectionHeaders, word);
    put(out, is64 ? 0x3a : 0x2e, quint64(entrySize), 2);
    put(out, is64 ? 0x3c : 0x30, quint64(headers.size()), 2);
    put(out, is64 ? 0x3e : 0x32, quint64(headers.size() - 1), 2);
    return out;
}

// One node of a version block: u32 size, u16 value size, u16 key size, key, value, children.
inline QByteArray node(const QByteArray& key, const QByteArray& value,
                       const QByteArray& children = {}) {
    QByteArray header(8, '\0');
    qToLittleEndian<quint32>(quint32(8 + key.size() + value.size() + children.size()),
                             header.data());
    qToLittleEndian<quint16>(quint16(value.size()), header.data() + 4);
    qToLittleEndian<quint16>(quint16(key.size()), header.data() + 6);
    return header + key + value + children;
}

inline QByteArray text(const char* s) {
    return QByteArray(s) + '\0';
}

// The fixed part: signature 0xFEEF04BD, then the file version 2.2.0.0.
inline const QByteArray FixedPart = QByteArray::fromHex("bd04effe0200020000000000");

inline QByteArray versionRoot(const QByteArray& children) {
    return node("CAELIDOR_VERSION_INFO", FixedPart, children);
}
inline QByteArray translation(const QByteArray& pairs) {
    return node("VarFileInfo", {}, node("Translation", pairs));
}
