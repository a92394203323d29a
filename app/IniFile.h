// INI files with the private-profile rules: section and key names without regard to case,
// blanks around a value not part of it, a key replaced where it stands, a new key at the end
// of its section, every other byte of the file kept as it was.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace caelidor {

class IniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value's text as a signed 32-bit integer: "0x"/"0X" counts as "$"; then an optional sign
// and decimal digits, or "$" and hexadecimal digits, and nothing else. Empty text, any other
// character or a number out of range gives nothing.
std::optional<std::int32_t> iniInteger(const QString& text);

// The bytes of an INI file, read and edited in place.
class IniText {
public:
    explicit IniText(QByteArray bytes = {}) : bytes_(std::move(bytes)) {}

    // The value without its surrounding blanks, or nothing when the section or key is missing.
    std::optional<QString> value(const QString& section, const QString& key) const;
    // Replaces the value of an existing key, else adds the key at the end of its section,
    // else adds the section at the end of the text.
    void setValue(const QString& section, const QString& key, const QString& value);

    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

// The most a settings file may hold: anything larger is not one of ours.
inline constexpr qint64 MaxIniFileBytes = 1 << 20;

// An INI file read whole when opened; writes change it in memory until updateFile.
class IniFile {
public:
    // A missing or unreadable file reads as empty. Only a regular file (links followed) of
    // at most MaxIniFileBytes is read: a FIFO or a device is never opened, so nothing at
    // the path can block or flood the start.
    explicit IniFile(QString fileName);

    const QString& fileName() const { return fileName_; }
    // Why the file is neither read nor written ("a folder", "larger than 1 MiB" …), to
    // follow "is"; empty when it was read or is missing.
    const QString& refusal() const { return refusal_; }

    QString readString(const QString& section, const QString& key, const QString& def) const;
    std::int32_t readInteger(const QString& section, const QString& key, std::int32_t def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, std::int32_t value);
    void writeBool(const QString& section, const QString& key, bool value);

    // Writes a temporary file beside the file and renames it over, so the file is never
    // left half-written; a symbolic link is written through to its target. A writable file
    // in a folder that is not is rewritten in place and synced instead. A refused file is
    // left as it is. Throws IniFileError "Ne peut écrire dans <file name>" when the
    // write fails.
    void updateFile() const;

private:
    QString fileName_;
    QString refusal_;
    IniText text_;
};

// The file exists and must not be changed: no write permission for anybody, or none for us.
bool fileIsReadOnly(const QString& path);

} // namespace caelidor
