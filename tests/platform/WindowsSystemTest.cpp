// What the Windows twins read from the system: the version resource and icon of the built
// caelidor.exe (through the program's reader, and through the version API directly, as
// Explorer's Properties -> Details reads it), and the time zone from
// GetTimeZoneInformation (the zone is the one Wine takes from TZ, set per test run).
#include "platform/ExeResources.h"
#include "platform/TimeZone.h"
#include "platform/VersionBlock.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>
#undef versionBlock
#undef versionBlockSize
#undef fileIcon
#undef versionValue

using namespace caelidor;

namespace {

// The version data of about/CMakeLists.txt, as the build writes it.
struct Value {
    const char* key;
    QString text;
};
const std::vector<Value>& expectedStrings() {
    static const std::vector<Value> values = {
        {"CompanyName", QStringLiteral(CAELIDOR_COMPANY)},
        {"ProductName", QStringLiteral("Caelidor")},
        {"FileDescription", QStringLiteral(u"Commande du t\u00e9lescope NexStar 5i")},
        {"ProductVersion", QStringLiteral(CAELIDOR_PRODUCT_VERSION)},
        {"FileVersion", QStringLiteral(CAELIDOR_FILE_VERSION)},
        {"LegalCopyright", QStringLiteral(u"Copyright \u00a9 2026 ") + QStringLiteral(CAELIDOR_COMPANY)},
        {"Comments", QString()},
        {"InternalName", QStringLiteral(CAELIDOR_WEB_HOST)},
        {"OriginalFilename", QString()},
        {"LegalTrademarks", QString()},
    };
    return values;
}

const QString kExe = QStringLiteral(CAELIDOR_EXE);

QString blockString(const QByteArray& block, const char* key) {
    const auto value =
        versionValue(block, QStringLiteral("\\StringFileInfo\\040C04E4\\") + QLatin1String(key));
    if (!value) return QStringLiteral("(absent)");
    QByteArrayView bytes = *value;
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace

TEST(VersionResource, ReadBackAsTheBuildWroteIt) {
    const QByteArray block = versionBlock(kExe);
    ASSERT_FALSE(block.isEmpty()) << qPrintable(kExe);
    EXPECT_EQ(versionBlockSize(kExe), quint32(block.size()));
    const auto fixed = versionValue(block, u"\\");
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(fixed->first(4).toByteArray(), QByteArray::fromHex("bd04effe"));
    const QStringList version = QStringLiteral(CAELIDOR_FILE_VERSION).split(u'.');
    ASSERT_GE(fixed->size(), 12);
    for (int i = 0; i < 4; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(fixed->data()) + 4 + 2 * i;
        EXPECT_EQ(int(p[0] | p[1] << 8), version.value(i).toInt()) << "part " << i;
    }
    EXPECT_EQ(versionValue(block, u"\\VarFileInfo\\Translation").value_or("").toByteArray(),
              QByteArray::fromHex("0c04e404"));
    for (const Value& v : expectedStrings())
        EXPECT_EQ(blockString(block, v.key).toStdString(), v.text.toStdString()) << v.key;
}

// The resource itself, through the API Explorer uses: the same values, and the fixed
// part's versions that Details shows as "File version" and "Product version".
TEST(VersionResource, ExplorerSeesTheSameValues) {
    const std::wstring path = QDir::toNativeSeparators(kExe).toStdWString();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> raw(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, raw.data()));
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(raw.data(), L"\\", &value, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    const QStringList version = QStringLiteral(CAELIDOR_FILE_VERSION).split(u'.');
    const DWORD ms = DWORD(version.value(0).toInt() << 16 | version.value(1).toInt());
    const DWORD ls = DWORD(version.value(2).toInt() << 16 | version.value(3).toInt());
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
    for (const Value& v : expectedStrings()) {
        const std::wstring query = L"\\StringFileInfo\\040C04E4\\" + QString::fromLatin1(v.key).toStdWString();
        ASSERT_TRUE(::VerQueryValueW(raw.data(), query.c_str(), &value, &length)) << v.key;
        QString text = QString::fromWCharArray(static_cast<const wchar_t*>(value), int(length));
        while (text.endsWith(QChar(u'\0')))
            text.chop(1);
        EXPECT_EQ(text.toStdString(), v.text.toStdString()) << v.key;
    }
}

TEST(VersionResource, IconOfTheExecutable) {
    const QImage icon = fileIcon(kExe, 0);
    ASSERT_EQ(icon.size(), QSize(64, 64));
    // Drawn, not blank: opaque pixels of more than one colour.
    QList<QRgb> colours;
    for (int y = 0; y < icon.height(); y += 4)
        for (int x = 0; x < icon.width(); x += 4) {
            const QRgb c = icon.pixel(x, y);
            if (qAlpha(c) == 255 && !colours.contains(c)) colours << c;
        }
    EXPECT_GT(colours.size(), 1);
    EXPECT_TRUE(fileIcon(kExe, 1).isNull());
}

TEST(VersionResource, FilesWithoutOneHaveNoBlockNorIcon) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath("notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an executable\r\n");
    f.close();
    // This test program is built without a resource script.
    wchar_t self[MAX_PATH];
    const QString thisTest = QString::fromWCharArray(self, int(::GetModuleFileNameW(nullptr, self, MAX_PATH)));
    for (const QString& path : {thisTest, text, dir.path(), dir.filePath("missing"), QString()}) {
        EXPECT_EQ(versionBlockSize(path), 0u) << qPrintable(path);
        EXPECT_TRUE(versionBlock(path).isEmpty()) << qPrintable(path);
        EXPECT_TRUE(fileIcon(path, 0).isNull()) << qPrintable(path);
    }
}

// Minutes to add to local time for universal time, by zone and instant; the ctest run
// sets TZ (which Wine turns into the Windows zone) and the rows of that zone are checked.
TEST(TimeZone, MinutesFromLocalToUniversalTime) {
    const struct {
        const char* name;
        const char* tz;
        std::time_t instant;
        int minutes;
    } rows[] = {
        {"Paris in winter", "Europe/Paris", 1768478400, -60},         // 2026-01-15 12:00 UT
        {"Paris in summer", "Europe/Paris", 1784116800, -120},        // 2026-07-15 12:00 UT
        {"Paris before the change", "Europe/Paris", 1774745999, -60}, // 2026-03-29 00:59:59 UT
        {"Paris at the change", "Europe/Paris", 1774746000, -120},    // 2026-03-29 01:00 UT
        {"Kolkata, half hour", "Asia/Kolkata", 1768478400, -330},
        {"Kolkata in summer", "Asia/Kolkata", 1784116800, -330},
        {"Phoenix, west without daylight time", "America/Phoenix", 1784116800, 420},
        {"New York in summer", "America/New_York", 1784116800, 240},
        {"New York in winter", "America/New_York", 1768478400, 300},
        {"UTC", "UTC", 1784116800, 0},
    };
    const char* zone = std::getenv("TZ");
    if (!zone) GTEST_SKIP() << "no TZ set for this run";
    int checked = 0;
    for (const auto& row : rows) {
        if (std::string(row.tz) != zone) continue;
        EXPECT_EQ(localToUniversalMinutes(row.instant), row.minutes) << row.name;
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no rows for TZ=" << zone;
}
