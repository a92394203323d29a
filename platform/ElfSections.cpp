/*
 * Finds a section by name in an ELF image held in memory and returns a view of its bytes without
 * copying them. elfSection picks a Layout for the file's word size and a Reader for its byte
 * order, then goes from the file header to the section headers, the name table and the matching
 * section. Offsets and sizes come from the file itself, so they are checked against its length
 * before use. The result points into the caller's bytes and must not outlive them.
 */
#include "platform/ElfSections.h"

#include <cstdint>

namespace caelidor {

namespace {

constexpr std::uint32_t SHT_NOBITS = 8;
constexpr std::uint32_t SHN_XINDEX = 0xffff;

struct Layout {
    bool is64;
    // Offsets in the file header.
    int shoff, shentsize, shnum, shstrndx;
    // Offsets and the smallest size of a section header.
    int name, type, link, offset, size, entry;
};
constexpr Layout Elf32{false, 0x20, 0x2e, 0x30, 0x32, 0x00, 0x04, 0x18, 0x10, 0x14, 0x28};
constexpr Layout Elf64{true, 0x28, 0x3a, 0x3c, 0x3e, 0x00, 0x04, 0x28, 0x18, 0x20, 0x40};

class Reader {
public:
    Reader(QByteArrayView bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}

    // Bounds-checked unsigned read of width bytes at pos; false when outside the file.
    bool read(std::uint64_t pos, int width, std::uint64_t& out) const {
        // Testing pos first keeps the subtraction from wrapping. In a 100-byte file, 4 bytes at 98
        // are refused because only 2 remain.
        if (pos > std::uint64_t(bytes_.size()) ||
            std::uint64_t(bytes_.size()) - pos < std::uint64_t(width))
            return false;
        out = 0;
        // Takes the most significant byte first, so little-endian fields are walked backwards: 34
        // 12 and big-endian 12 34 both give 0x1234.
        for (int i = 0; i < width; ++i) {
            const std::uint64_t byte =
                std::uint8_t(bytes_[qsizetype(pos) + (big_ ? i : width - 1 - i)]);
            out = (out << 8) | byte;
        }
        return true;
    }
    bool contains(std::uint64_t pos, std::uint64_t length) const {
        return pos <= std::uint64_t(bytes_.size()) && std::uint64_t(bytes_.size()) - pos >= length;
    }

private:
    QByteArrayView bytes_;
    bool big_;
};

struct Section {
    std::uint64_t name = 0, type = 0, link = 0, offset = 0, size = 0;
};

} // namespace

// A section of size zero gives an empty view, whereas nullopt means not found, without bytes in
// the file, or malformed.
std::optional<QByteArrayView> elfSection(QByteArrayView file, QByteArrayView name) {
    if (file.size() < 16 || file.first(4) != QByteArrayView("\x7f"
                                                            "ELF",
                                                            4))
        return std::nullopt;
    const char cls = file[4], data = file[5];
    if ((cls != 1 && cls != 2) || (data != 1 && data != 2)) return std::nullopt;
    const Layout& l = cls == 2 ? Elf64 : Elf32;
    const Reader r(file, data == 2);
    const int word = l.is64 ? 8 : 4;

    std::uint64_t shoff, entsize, count, strndx;
    if (!r.read(l.shoff, word, shoff) || !r.read(l.shentsize, 2, entsize) ||
        !r.read(l.shnum, 2, count) || !r.read(l.shstrndx, 2, strndx))
        return std::nullopt;
    // Headers larger than the known layout are accepted, because the table is stepped through by
    // entsize.
    if (shoff == 0 || entsize < std::uint64_t(l.entry) || !r.contains(shoff, entsize))
        return std::nullopt;

    auto header = [&](std::uint64_t index, Section& s) {
        const std::uint64_t at = shoff + index * entsize; // index < count, checked below
        return r.read(at + l.name, 4, s.name) && r.read(at + l.type, 4, s.type) &&
               r.read(at + l.link, 4, s.link) && r.read(at + l.offset, word, s.offset) &&
               r.read(at + l.size, word, s.size);
    };
    // Many sections: the real count and string-table index sit in the first header.
    if (count == 0 || strndx == SHN_XINDEX) {
        Section first;
        if (!header(0, first)) return std::nullopt;
        if (count == 0) count = first.size;
        if (strndx == SHN_XINDEX) strndx = first.link;
    }
    // Dividing avoids an overflowing product: with 1000 bytes, shoff 800 and entsize 64, 200 / 64
    // leaves room for 3 headers, so a count of 4 is refused.
    if (count == 0 || strndx >= count || count > (std::uint64_t(file.size()) - shoff) / entsize)
        return std::nullopt;

    Section strings;
    if (!header(strndx, strings) || strings.type == SHT_NOBITS ||
        !r.contains(strings.offset, strings.size))
        return std::nullopt;
    const QByteArrayView table = file.sliced(qsizetype(strings.offset), qsizetype(strings.size));

    for (std::uint64_t i = 0; i < count; ++i) {
        Section s;
        // One unreadable name only skips its section; the search goes on.
        if (!header(i, s) || s.name >= std::uint64_t(table.size())) continue;
        const QByteArrayView rest = table.sliced(qsizetype(s.name));
        const qsizetype end = rest.indexOf('\0');
        // A name may start inside a longer string: offset 5 into ".rela.text" reads ".text". One
        // without a terminating zero never matches.
        if (end < 0 || rest.first(end) != name) continue;
        // The first section with the name decides, even when it has no bytes to give.
        if (s.type == SHT_NOBITS || !r.contains(s.offset, s.size)) return std::nullopt;
        return file.sliced(qsizetype(s.offset), qsizetype(s.size));
    }
    return std::nullopt;
}

} // namespace caelidor
