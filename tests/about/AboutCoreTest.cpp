// The about box's pure parts and readers: size texts, path shortening, the version
// block, ELF sections, and the sections the build put in the real executable.
#include "tests/about/ElfImage.h"

#include "about/AboutBox.h"
#include "about/FileSizeText.h"
#include "about/ShortenPath.h"
#include "platform/ElfSections.h"
#include "platform/ExeResources.h"
#include "platform/VersionBlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace caelidor;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so a caller that
// needs real contents has to check the size, as the damaged-copies test does before cutting the
// image up.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The result is copied out of what elfSection returns, so it can be compared as a plain byte
// array. A missing section is nullopt, which stays distinct from a section that exists but holds
// no bytes.
std::optional<QByteArray> section(const QByteArray& file, const char* name) {
    const auto found = elfSection(file, QByteArrayView(name));
    return found ? std::optional<QByteArray>(found->toByteArray()) : std::nullopt;
}

// Keeps an absent key (nullopt) apart from a key whose value is empty (an empty array). The tests
// rely on that difference, for example for Comments against CompanyName.
std::optional<QByteArray> query(const QByteArray& block, const char* path) {
    const auto found = versionValue(block, QString::fromLatin1(path));
    return found ? std::optional<QByteArray>(found->toByteArray()) : std::nullopt;
}

} // namespace

// Figures are divided by powers of 1024, but the unit changes with the count of decimal digits:
// 1000 already goes to Ko and reads 1000 / 1024 = 0.98, while 999 stays in o. Unit names are the
// same in both locales; separators alone differ. To is the largest unit here, so 10^16 bytes
// becomes 9,094.95 To and needs a thousands separator.
TEST(FileSizeText, FrenchAndEnglishLocales) {
    // Locales are passed explicitly so that the expected texts do not depend on the settings of
    // the machine running the test.
    const QLocale fr(QLocale::French, QLocale::France), en(QLocale::English, QLocale::UnitedStates);
    const struct {
        const char* name;
        qint64 bytes;
        QString french, english;
    } rows[] = {
        {"five hundred thousand", 500000, "488,3 Ko", "488.3 Ko"},
        {"five million", 5000000, "4,77 Mo", "4.77 Mo"},
        {"three digits", 999, "999,0    o", "999.0    o"},
        {"one digit", 5, "5,00    o", "5.00    o"},
        {"a thousand", 1000, "0,98 Ko", "0.98 Ko"},
        {"eight digits", 12345678, "11,77 Mo", "11.77 Mo"},
        {"ten digits", 1234567890, "1,15 Go", "1.15 Go"},
        {"unreadable", -1, "-1,00    o", "-1.00    o"},
        {"empty", 0, "0,00    o", "0.00    o"},
        {"past 2 GiB", 3000000000, "2,79 Go", "2.79 Go"},
        {"thousands of To", 10000000000000000, QString::fromUtf8("9\u202f094,95 To"),
         "9,094.95 To"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(fileSizeText(r.bytes, fr), r.french) << r.name;
        EXPECT_EQ(fileSizeText(r.bytes, en), r.english) << r.name;
    }
}

// Widths are given in characters and multiplied by 6 pixels. An exact fit is accepted:
// "/.../nexstar/caelidor" is 21 characters and is chosen at 21, but at 20 the next candidate is
// "/.../caelidor" with 13. At 12 the leading slash goes too, and below that the bare name is
// returned whole even when it is wider than the limit.
TEST(ShortenPath, LeadingFoldersGiveWay) {
    // A fixed 6 pixels per character makes the results independent of installed fonts.
    const TextWidth sixPixels = [](const QString& s) { return int(6 * s.size()); };
    const QString deep = "/home/astro/observations/2026/december/nexstar/caelidor";
    const struct {
        const char* name;
        QString path;
        int maxChars;
        QString expected;
    } rows[] = {
        {"fits", "/usr/bin/caelidor", 17, "/usr/bin/caelidor"},
        {"deep, room for one folder", deep, 21, "/.../nexstar/caelidor"},
        {"deep, room for none", deep, 20, "/.../caelidor"},
        {"root dropped last", deep, 12, ".../caelidor"},
        {"only the name left", deep, 3, "caelidor"},
        {"name alone too long", "/a/b/a-very-long-file-name.txt", 5, "a-very-long-file-name.txt"},
        {"relative", "build/app/bin/caelidor", 17, ".../bin/caelidor"},
        {"bare name", "caelidor", 1, "caelidor"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(shortenPath(r.path, 6 * r.maxChars, sixPixels), r.expected) << r.name;
}

TEST(VersionBlock, QueriesByPath) {
    const QByteArray strings =
        node("StringFileInfo", {},
             node("040C04E4", {},
                  node("ProductName", text("Caelidor")) + node("Comments", {}) +
                      node("FileVersion", text("2.2.0.0"))));
    // The four translation bytes are two little-endian 16-bit words, 0x040C and 0x04E4, the same
    // pair that names the string table 040C04E4.
    const QByteArray block = versionRoot(strings + translation(QByteArray::fromHex("0c04e404")));

    // A lone backslash asks for the root's own value, the fixed part.
    EXPECT_EQ(query(block, "\\"), FixedPart);
    EXPECT_EQ(query(block, "\\VarFileInfo\\Translation"), QByteArray::fromHex("0c04e404"));
    EXPECT_EQ(query(block, "\\StringFileInfo\\040C04E4\\ProductName"), text("Caelidor"));
    // Keys match whatever their case, in the table name as well as in the string name.
    EXPECT_EQ(query(block, "\\StringFileInfo\\040c04e4\\fileversion"), text("2.2.0.0"));
    // Comments is present with no value, so the answer is an empty array; the unknown key and the
    // unknown table below must give nullopt instead.
    EXPECT_EQ(query(block, "\\StringFileInfo\\040C04E4\\Comments"), QByteArray());
    EXPECT_EQ(query(block, "\\StringFileInfo\\040C04E4\\CompanyName"), std::nullopt);
    EXPECT_EQ(query(block, "\\StringFileInfo\\040904B0\\ProductName"), std::nullopt);

    // Cut anywhere, the block answers nothing rather than reading past its end.
    for (qsizetype length = 0; length < block.size(); ++length)
        EXPECT_EQ(query(block.first(length), "\\StringFileInfo\\040C04E4\\ProductName"),
                  std::nullopt)
            << "cut at " << length;
}

TEST(VersionBlock, MalformedBlocks) {
    const QByteArray strings =
        node("StringFileInfo", {}, node("040C04E4", {}, node("A", text("x"))));
    // Each row asks for the root value, so nothing below the root is needed to get the refusal.
    // The hexadecimal rows start with the block size as a little-endian number: 04000000 is 4, and
    // ffffff7f is 0x7fffffff.
    const struct {
        const char* name;
        QByteArray block;
    } rows[] = {
        {"empty", {}},
        {"another root key", node("VS_VERSION_INFO", FixedPart, strings)},
        {"no signature", node("CAELIDOR_VERSION_INFO", QByteArray(12, '\0'), strings)},
        {"no fixed part", node("CAELIDOR_VERSION_INFO", {}, strings)},
        {"size below its header", QByteArray::fromHex("04000000000000000000")},
        {"size past the end", QByteArray::fromHex("ffffff7f0000000000")},
        {"key past the size", QByteArray::fromHex("0c000000ffff0000")},
    };
    for (const auto& r : rows)
        EXPECT_EQ(query(r.block, "\\"), std::nullopt) << r.name;

    // A child claiming more than its parent holds is not read.
    QByteArray overlong = versionRoot(strings);
    // The first child starts after the root's 8 header bytes, its 21-character key and the fixed
    // part. The byte written is the low byte of the child's size, which then claims 127 bytes. A
    // change to the root key's length must be carried into this offset.
    overlong[qsizetype(8 + 21 + FixedPart.size())] = char(0x7f);
    EXPECT_EQ(query(overlong, "\\StringFileInfo\\040C04E4\\A"), std::nullopt);
}

TEST(VersionBlock, WriterFollowsTheFormat) {
    const QByteArray expected = versionRoot(
        node("StringFileInfo", {},
             node("040C04E4", {}, node("ProductName", text("Caelidor")) + node("Comments", {}))) +
        translation(QByteArray::fromHex("0c04e404")));
    // The comparison is byte for byte, so the order of the strings, the place of the translation
    // after them and the empty Comments entry all count.
    EXPECT_EQ(buildVersionBlock({2, 2, 0, 0}, 0x040C, 0x04E4,
                                {{"ProductName", "Caelidor"}, {"Comments", ""}}),
              expected);
}

TEST(ElfSections, FindsNamedSectionsInEveryClassAndByteOrder) {
    const Sections sections{
        {".text", "code"}, {".caelidor.version", "block"}, {".caelidor.icon", "png"}};
    for (bool is64 : {false, true})
        for (bool big : {false, true}) {
            const QByteArray file = elfFile(sections, is64, big);
            const auto label = testing::Message() << (is64 ? "64" : "32") << (big ? " BE" : " LE");
            EXPECT_EQ(section(file, ".caelidor.version"), QByteArray("block")) << label;
            EXPECT_EQ(section(file, ".caelidor.icon"), QByteArray("png")) << label;
            // ".caelidor" is a prefix of two names that do exist; finding nothing shows that whole
            // names are compared.
            EXPECT_EQ(section(file, ".caelidor"), std::nullopt) << label;
            EXPECT_EQ(section(file, ".data"), std::nullopt) << label;
        }
}

TEST(ElfSections, CorruptedHeadersFindNothing) {
    const QByteArray good = elfFile({{".caelidor.version", "block"}});
    // ELF64 little-endian field offsets: e_shoff 0x28, e_shentsize 0x3a, e_shnum 0x3c,
    // e_shstrndx 0x3e; in a section header sh_name 0, sh_offset 0x18, sh_size 0x20.
    const qsizetype shoff = good.size() - 3 * 64;
    // Three 64-byte headers end the file: the null section at index 0, the version section at 1
    // and the name table at 2.
    const qsizetype versionHeader = shoff + 64;
    // Each row spoils one field of an otherwise valid file. "\x7f" is kept apart from "ELG"
    // because the E would be read as another hexadecimal digit. Zero bytes are built with
    // QByteArray(n, '\0') or fromHex, since a literal converted to QByteArray stops at its first
    // zero. In ELF, a count of 0 or a name table index of 0xffff sends the reader to section
    // header 0 for the real value, and here that header gives none.
    const struct {
        const char* name;
        qsizetype at;
        QByteArray bytes;
    } rows[] = {
        {"not ELF", 0,
         "\x7f"
         "ELG"},
        {"unknown class", 4, "\x03"},
        {"unknown byte order", 5, QByteArray(1, '\0')},
        {"headers past the end", 0x28, QByteArray::fromHex("f0ffffffffffffff")},
        {"headers at 0", 0x28, QByteArray(8, '\0')},
        {"headers too short", 0x3a, QByteArray::fromHex("0800")},
        {"too many headers", 0x3c, QByteArray::fromHex("ffff")},
        {"name table index out of range", 0x3e, QByteArray::fromHex("0900")},
        {"extended count, none given", 0x3c, QByteArray::fromHex("0000")},
        {"extended name table index, none given", 0x3e, QByteArray::fromHex("ffff")},
        {"contents past the end", versionHeader + 0x18, QByteArray::fromHex("00ffffffffffffff")},
        {"size past the end", versionHeader + 0x20, QByteArray::fromHex("ffffffffffffff7f")},
        {"name past the table", versionHeader, QByteArray::fromHex("ffffff00")},
        {"name table past the end", shoff + 2 * 64 + 0x20, QByteArray::fromHex("ffffffff00000000")},
    };
    for (const auto& r : rows) {
        QByteArray file = good;
        // Replacing exactly as many bytes as are inserted keeps the file's length and all later
        // offsets unchanged.
        file.replace(r.at, r.bytes.size(), r.bytes);
        EXPECT_EQ(section(file, ".caelidor.version"), std::nullopt) << r.name;
    }
}

// The tests read the executable at the path set by the build, so it must be built before they run.
// Damage is done to copies, never to this file.
class BuiltExecutable : public testing::Test {
protected:
    const QString exe = QStringLiteral(CAELIDOR_EXE);
};

TEST_F(BuiltExecutable, HoldsTheVersionBlockAndTheIcon) {
    const QByteArray block = versionBlock(exe);
    ASSERT_FALSE(block.isEmpty()) << qPrintable(exe);
    EXPECT_EQ(versionBlockSize(exe), quint32(block.size()));
    // These bytes are 0xFEEF04BD, the signature of a fixed version part, in little-endian order. A
    // missing root value becomes an empty array and fails the comparison.
    EXPECT_EQ(query(block, "\\").value_or("").left(4), QByteArray::fromHex("bd04effe"));
    EXPECT_EQ(query(block, "\\VarFileInfo\\Translation"), QByteArray::fromHex("0c04e404"));
    const QByteArray table = "\\StringFileInfo\\040C04E4\\";
    EXPECT_EQ(query(block, table + "ProductName"), text("Caelidor"));
    EXPECT_EQ(query(block, table + "ProductVersion"), text(CAELIDOR_PRODUCT_VERSION));
    EXPECT_EQ(query(block, table + "FileVersion"), text(CAELIDOR_FILE_VERSION));
    EXPECT_EQ(query(block, table + "InternalName"), text(CAELIDOR_WEB_HOST));
    for (const char* key : {"CompanyName", "FileDescription", "LegalCopyright"})
        EXPECT_GT(query(block, table + key).value_or("").size(), 1) << key;
    // These keys must exist with an empty value; a missing key gives nullopt and fails.
    for (const char* key : {"Comments", "LegalTrademarks", "OriginalFilename"})
        EXPECT_EQ(query(block, table + key), QByteArray()) << key;

    const QImage icon = fileIcon(exe, 0);
    EXPECT_EQ(icon.size(), QSize(64, 64));
    EXPECT_TRUE(fileIcon(exe, 1).isNull());
}

// Qt left to find a reader for the PNG loads every image-format plug-in installed first.
TEST_F(BuiltExecutable, IconIsReadWithoutImagePlugins) {
    // Counts the plug-in paths among this process's memory mappings. If the list cannot be read
    // the result is -1, so neither check for 0 can pass by accident.
    const auto imagePluginsMapped = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll().count("/imageformats/") : -1;
    };
    // A plug-in already mapped would make the final count say nothing about fileIcon, so the test
    // stops here in that case.
    ASSERT_EQ(imagePluginsMapped(), 0) << "an image-format plug-in was loaded before the test";
    EXPECT_EQ(fileIcon(exe, 0).size(), QSize(64, 64));
    EXPECT_EQ(imagePluginsMapped(), 0);
}

TEST_F(BuiltExecutable, FilesWithoutTheSectionsHaveNoBlockNorIcon) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This local hides the text() helper for the rest of the test.
    const QString text = dir.filePath("notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an executable\n");
    f.close();
    // The test program is itself a valid ELF file without the two sections, so it covers a lookup
    // that fails on names, not on format.
    const QString thisTest = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    for (const QString& path : {thisTest, text, dir.path(), dir.filePath("missing"), QString()}) {
        EXPECT_EQ(versionBlockSize(path), 0u) << qPrintable(path);
        EXPECT_TRUE(versionBlock(path).isEmpty()) << qPrintable(path);
        EXPECT_TRUE(fileIcon(path, 0).isNull()) << qPrintable(path);
    }
}

TEST_F(BuiltExecutable, TruncatedOrDamagedCopiesHaveNoBlock) {
    const QByteArray image = readAll(exe);
    // Stops if the read failed, and guarantees that every cut length below is positive or zero and
    // within the image.
    ASSERT_GT(image.size(), 4096);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The section headers sit at the end of the file: every cut below loses them.
    for (qsizetype length : {qsizetype(0), qsizetype(4), qsizetype(63), qsizetype(64),
                             image.size() / 2, image.size() - 64, image.size() - 1}) {
        const QString path = dir.filePath(QStringLiteral("cut-%1").arg(length));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image.first(length));
        f.close();
        EXPECT_EQ(versionBlockSize(path), 0u) << "cut at " << length;
        EXPECT_TRUE(fileIcon(path, 0).isNull()) << "cut at " << length;
    }
    // Any damaged byte of the file header: no crash, and never a wrong section.
    const QByteArray expected = versionBlock(exe);
    // Damage to a field the lookup does not use may still leave the section findable, so both
    // outcomes are accepted, but contents that are found must equal the real block.
    for (qsizetype at = 0; at < 64; ++at)
        for (char value : {char(0x00), char(0xff), char(0x7f)}) {
            QByteArray damaged = image;
            damaged[at] = value;
            const auto found = section(damaged, ".caelidor.version");
            EXPECT_TRUE(!found || *found == expected) << "byte " << at;
        }
}

TEST(FileFacts, SizeAndDateOfAFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("data.bin");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(12345, 'x'));
    // The buffered bytes must reach the file before its time is set; written later, they would
    // replace that time with the current one.
    ASSERT_TRUE(f.flush());
    // 5 March 2024 14:07:09 local: kept to two seconds, as 14:07:08.
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)),
                              QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(fileSizeOf(path), 12345);
    // The date is a count of days from 30 December 1899, with the time as a fraction: 5 March 2024
    // is day 45356, and 14:07:08 is 50828 / 86400.
    EXPECT_DOUBLE_EQ(fileDateOf(path), 45356 + (14 * 3600 + 7 * 60 + 8) / 86400.0);

    const QString relative = QDir::current().relativeFilePath(path);
    EXPECT_EQ(fileSizeOf(relative), 12345);
    // A missing file gives size -1, not 0, which keeps it apart from an empty file; its date is
    // 0.0.
    EXPECT_EQ(fileSizeOf(dir.filePath("missing")), -1);
    EXPECT_EQ(fileDateOf(dir.filePath("missing")), 0.0);
}
