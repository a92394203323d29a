// The version block and icon as Windows keeps them: the VERSIONINFO resource, read with
// the version API, and the first icon group, its 64-pixel image (the one the Linux build
// stores). The version block is handed on in the program's own block form, so the about
// box reads the same values on both systems.
#include "platform/ExeResources.h"

#include "platform/VersionBlock.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>
// The version API's own names are macros for its wide forms; ours are functions.
#undef versionBlock
#undef versionBlockSize
#undef fileIcon

namespace caelidor {

namespace {

// The string values the about box and Explorer show, in the order the build writes them.
constexpr const wchar_t* kStringKeys[] = {
    L"CompanyName",   L"ProductName", L"FileDescription",  L"ProductVersion",
    L"FileVersion",   L"LegalCopyright", L"Comments",      L"InternalName",
    L"OriginalFilename", L"LegalTrademarks"};
constexpr int kIconSide = 64;

std::wstring nativePath(const QString& fileName) {
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()).toStdWString();
}

QByteArray readVersionBlock(const QString& fileName) {
    if (!QFileInfo(fileName).isFile()) return {};
    const std::wstring path = nativePath(fileName);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    QByteArray raw(qsizetype(size), '\0');
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, raw.data())) return {};

    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(raw.constData(), L"\\", &value, &length) ||
        length < sizeof(VS_FIXEDFILEINFO))
        return {};
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    if (fixed->dwSignature != VersionSignature) return {};
    const std::array<std::uint16_t, 4> version{
        std::uint16_t(HIWORD(fixed->dwFileVersionMS)), std::uint16_t(LOWORD(fixed->dwFileVersionMS)),
        std::uint16_t(HIWORD(fixed->dwFileVersionLS)), std::uint16_t(LOWORD(fixed->dwFileVersionLS))};

    if (!::VerQueryValueW(raw.constData(), L"\\VarFileInfo\\Translation", &value, &length) ||
        length < 4)
        return {};
    const auto* translation = static_cast<const WORD*>(value);
    const WORD language = translation[0];
    const WORD codePage = translation[1];
    wchar_t table[40];
    ::swprintf(table, 40, L"\\StringFileInfo\\%04X%04X\\", language, codePage);

    std::vector<std::pair<QString, QString>> strings;
    for (const wchar_t* key : kStringKeys) {
        const std::wstring path = std::wstring(table) + key;
        if (!::VerQueryValueW(raw.constData(), path.c_str(), &value, &length)) continue;
        // length counts characters, the ending zero included when there is one.
        const auto* text = static_cast<const wchar_t*>(value);
        int characters = int(length);
        while (characters > 0 && text[characters - 1] == L'\0')
            --characters;
        strings.emplace_back(QString::fromWCharArray(key), QString::fromWCharArray(text, characters));
    }
    return buildVersionBlock(version, language, codePage, strings);
}

// The bytes of one resource of a module loaded as data.
QByteArray resourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    const HRSRC found = ::FindResourceW(module, name, type);
    if (!found) return {};
    const HGLOBAL loaded = ::LoadResource(module, found);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data) return {};
    return QByteArray(static_cast<const char*>(data), qsizetype(::SizeofResource(module, found)));
}

BOOL CALLBACK firstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    auto* result = reinterpret_cast<std::wstring*>(found);
    // A name is a string, or a number in the low word of the pointer.
    *result = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                                   : std::wstring(name);
    return FALSE;
}

QImage readIcon(const QString& fileName) {
    if (!QFileInfo(fileName).isFile()) return {};
    const std::wstring path = nativePath(fileName);
    const HMODULE module = ::LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return {};
    QImage image;
    std::wstring group;
    ::EnumResourceNamesW(module, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, firstName,
                         reinterpret_cast<LONG_PTR>(&group));
    const QByteArray directory =
        group.empty() ? QByteArray() : resourceBytes(module, group.c_str(), MAKEINTRESOURCEW(14));
    if (!directory.isEmpty()) {
        const int id = ::LookupIconIdFromDirectoryEx(
            reinterpret_cast<PBYTE>(const_cast<char*>(directory.constData())), TRUE, kIconSide,
            kIconSide, LR_DEFAULTCOLOR);
        const QByteArray bits = id ? resourceBytes(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3) /* RT_ICON */)
                                   : QByteArray();
        if (bits.startsWith("\x89PNG")) {
            image = QImage::fromData(bits, "PNG");
        } else if (!bits.isEmpty()) {
            const HICON icon = ::CreateIconFromResourceEx(
                reinterpret_cast<PBYTE>(const_cast<char*>(bits.constData())), DWORD(bits.size()),
                TRUE, 0x00030000, kIconSide, kIconSide, LR_DEFAULTCOLOR);
            if (icon) {
                image = QImage::fromHICON(icon);
                ::DestroyIcon(icon);
            }
        }
    }
    ::FreeLibrary(module);
    return image;
}

} // namespace

quint32 versionBlockSize(const QString& fileName) {
    return quint32(versionBlock(fileName).size());
}

QByteArray versionBlock(const QString& fileName) {
    return readVersionBlock(fileName);
}

QImage fileIcon(const QString& fileName, int index) {
    if (index != 0) return {};
    return readIcon(fileName);
}

} // namespace caelidor
