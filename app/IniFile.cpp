#include "app/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include "platform/FileStream.h"

#include <algorithm>
#include <vector>

namespace caelidor {

namespace {

constexpr std::int64_t Int32Min = -2147483648LL;
constexpr std::int64_t Int32Max = 2147483647LL;
constexpr std::uint64_t UInt32Max = 0xFFFFFFFFULL;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// One line of the text: [begin, end) without its line end; next is where the following
// line starts. The last line may have no line end; a carriage return ending it is still
// one, since the next line added completes it.
struct Line {
    qsizetype begin, end, next;
};

std::vector<Line> splitLines(const QByteArray& bytes) {
    std::vector<Line> lines;
    qsizetype at = 0;
    // Editors on other systems may start the file with a UTF-8 byte order mark.
    if (bytes.startsWith("\xEF\xBB\xBF")) at = 3;
    while (at < bytes.size()) {
        qsizetype lf = bytes.indexOf('\n', at);
        if (lf < 0) lf = bytes.size();
        const qsizetype end = (lf > at && bytes[lf - 1] == '\r') ? lf - 1 : lf;
        lines.push_back({at, end, std::min(lf + 1, bytes.size())});
        at = lf + 1;
    }
    return lines;
}

// [begin, end) narrowed past the blanks on both sides.
std::pair<qsizetype, qsizetype> trimmed(const QByteArray& bytes, qsizetype begin, qsizetype end) {
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    return {begin, end};
}

// QString::fromUtf8 drops a byte order mark at the start; inside the file it is text.
QString decoded(const QByteArray& bytes, std::pair<qsizetype, qsizetype> range) {
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return utf8(QByteArrayView(bytes.constData() + range.first, range.second - range.first));
}

bool sameName(const QByteArray& bytes, std::pair<qsizetype, qsizetype> range, const QString& name) {
    return decoded(bytes, range).compare(name, Qt::CaseInsensitive) == 0;
}

// The section name of a "[name]" line.
std::optional<std::pair<qsizetype, qsizetype>> sectionHeader(const QByteArray& bytes,
                                                             const Line& line) {
    const auto [begin, end] = trimmed(bytes, line.begin, line.end);
    if (begin == end || bytes[begin] != '[') return std::nullopt;
    qsizetype close = bytes.indexOf(']', begin + 1);
    if (close < 0 || close > end) close = end;
    return trimmed(bytes, begin + 1, close);
}

// The key and the value of a "key=value" line, each without its blanks.
struct Entry {
    std::pair<qsizetype, qsizetype> key, value;
};

std::optional<Entry> entryOf(const QByteArray& bytes, const Line& line) {
    const auto [begin, end] = trimmed(bytes, line.begin, line.end);
    if (begin == end || bytes[begin] == ';' || bytes[begin] == '[') return std::nullopt;
    const qsizetype equals = bytes.indexOf('=', begin);
    if (equals < 0 || equals >= end) return std::nullopt;
    return Entry{trimmed(bytes, begin, equals), trimmed(bytes, equals + 1, end)};
}

struct Found {
    std::optional<size_t> header;  // index of the section's header line
    std::optional<size_t> entry;   // index of the key's line
    std::optional<size_t> lastKey; // index of the section's last key line
};

// Like the private-profile functions, the first section and the first key of a name count.
Found find(const QByteArray& bytes, const std::vector<Line>& lines, const QString& section,
           const QString& key) {
    Found found;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionHeader(bytes, lines[i])) {
            if (found.header) break;
            if (sameName(bytes, *name, section)) found.header = i;
            continue;
        }
        if (!found.header) continue;
        if (const auto entry = entryOf(bytes, lines[i])) {
            found.lastKey = i;
            if (!found.entry && sameName(bytes, entry->key, key)) found.entry = i;
        }
    }
    return found;
}

// Why a node is no settings file, to follow "is"; empty for a regular file of a sane size.
QString refusalOf(const FileNode& node) {
    switch (node.kind) {
    case NodeKind::NamedPipe: return QStringLiteral("a named pipe");
    case NodeKind::Device: return QStringLiteral("a device");
    case NodeKind::Folder: return QStringLiteral("a folder");
    case NodeKind::Missing:
    case NodeKind::Other: return QStringLiteral("not a regular file");
    case NodeKind::RegularFile: break;
    }
    if (node.size > MaxIniFileBytes) return QStringLiteral("larger than 1 MiB");
    return {};
}

struct FileBytes {
    QByteArray bytes;
    QString refusal;
};

FileBytes readSettingsFile(const QString& path) {
    const FileRead file = readRegularFile(path, MaxIniFileBytes);
    if (file.node.kind == NodeKind::Missing) return {};
    if (const QString refusal = refusalOf(file.node); !refusal.isEmpty()) return {{}, refusal};
    if (!file.read) return {};
    // The file grew past the limit while it was read.
    if (file.bytes.size() > MaxIniFileBytes) return {{}, QStringLiteral("larger than 1 MiB")};
    return {file.bytes, {}};
}

QByteArray lineEndOf(const QByteArray& bytes) {
    const qsizetype lf = bytes.indexOf('\n');
    return (lf > 0 && bytes[lf - 1] == '\r') ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

} // namespace

std::optional<std::int32_t> iniInteger(const QString& text) {
    QString t = text;
    if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X'))
        t = QLatin1Char('$') + t.mid(2);
    qsizetype at = 0;
    while (at < t.size() && t[at] == u' ')
        ++at;
    if (at == t.size()) return std::nullopt;

    if (t[at] == u'$') {
        if (++at == t.size()) return std::nullopt;
        std::uint64_t value = 0;
        for (; at < t.size(); ++at) {
            const int digit = hexDigit(t[at]);
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
            if (value > UInt32Max) return std::nullopt;
        }
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    const bool negative = t[at] == u'-';
    if (t[at] == u'-' || t[at] == u'+') ++at;
    if (at == t.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; at < t.size(); ++at) {
        const char16_t u = t[at].unicode();
        if (u < '0' || u > '9') return std::nullopt;
        value = value * 10 + (u - '0');
        if (value > -Int32Min) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > Int32Max) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<QString> IniText::value(const QString& section, const QString& key) const {
    const std::vector<Line> lines = splitLines(bytes_);
    const Found found = find(bytes_, lines, section, key);
    if (!found.entry) return std::nullopt;
    return decoded(bytes_, entryOf(bytes_, lines[*found.entry])->value);
}

void IniText::setValue(const QString& section, const QString& key, const QString& value) {
    const std::vector<Line> lines = splitLines(bytes_);
    const Found found = find(bytes_, lines, section, key);
    const QByteArray eol = lineEndOf(bytes_);
    const QByteArray entry = key.toUtf8() + '=' + value.toUtf8();

    if (found.entry) {
        const auto [begin, end] = entryOf(bytes_, lines[*found.entry])->value;
        bytes_.replace(begin, end - begin, value.toUtf8());
        return;
    }
    // What ends a last line that has no line feed yet.
    const QByteArray closing = bytes_.endsWith('\r') ? QByteArrayLiteral("\n") : eol;
    const bool lastLineOpen = !lines.empty() && !bytes_.endsWith('\n');
    if (found.header) {
        const Line& after = lines[found.lastKey.value_or(*found.header)];
        if (after.next == bytes_.size() && lastLineOpen)
            bytes_ += closing + entry;
        else
            bytes_.insert(after.next, entry + eol);
        return;
    }
    if (lastLineOpen) bytes_ += closing;
    if (!lines.empty()) {
        const Line& last = lines.back();
        if (trimmed(bytes_, last.begin, last.end).first != last.end) bytes_ += eol;
    }
    bytes_ += '[' + section.toUtf8() + ']' + eol + entry + eol;
}

TMemIniFile::TMemIniFile(QString fileName) : fileName_(std::move(fileName)) {
    FileBytes file = readSettingsFile(fileName_);
    refusal_ = std::move(file.refusal);
    text_ = IniText(std::move(file.bytes));
}

QString TMemIniFile::ReadString(const QString& section, const QString& key,
                                const QString& def) const {
    return text_.value(section, key).value_or(def);
}

std::int32_t TMemIniFile::ReadInteger(const QString& section, const QString& key,
                                      std::int32_t def) const {
    return iniInteger(ReadString(section, key, QString())).value_or(def);
}

bool TMemIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TMemIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    text_.setValue(section, key, value);
}

void TMemIniFile::WriteInteger(const QString& section, const QString& key, std::int32_t value) {
    WriteString(section, key, QString::number(value));
}

void TMemIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TMemIniFile::UpdateFile() const {
    if (!refusal_.isEmpty()) return;
    const QFileInfo info(fileName_);
    const QString target = info.isSymLink() ? info.symLinkTarget() : fileName_;
    bool written = false;
    if (QFileInfo::exists(target) && !folderWritable(QFileInfo(target).path())) {
        // No temporary file can be made there (a folder made writable for the user by an
        // administrator beside an installed program): the file itself is rewritten.
        written = rewriteFileInPlace(target, text_.bytes());
    } else {
        // QSaveFile follows a symbolic link to its target and keeps the target's
        // permissions. Unbuffered, so a write cut short (disk full, size limit) shows in its
        // count: a buffered QSaveFile commits the short file all the same.
        QSaveFile file(fileName_);
        written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                  file.write(text_.bytes()) == text_.bytes().size() && file.commit();
    }
    if (!written)
        throw EIniFileException(
            QStringLiteral("Ne peut écrire dans %1").arg(fileName_).toUtf8().toStdString());
}

bool fileIsReadOnly(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return false;
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    // Root may write anything: the missing write bits are what says "read-only" then.
    return !(info.permissions() & anyWrite) || !fileWritable(path);
}

} // namespace caelidor
