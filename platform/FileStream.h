// Writing whole files and appending to them, with the platform's French messages; and
// the few questions about files that the settings file asks of the system.
#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace caelidor {

// "Ne peut créer le fichier <path>"
class FileCreateError : public std::runtime_error {
public:
    explicit FileCreateError(const QString& path);
};

// "Erreur d'écriture dans le flux"
class StreamWriteError : public std::runtime_error {
public:
    StreamWriteError();
};

// Replaces the file's contents with bytes. The bytes go to a temporary file beside it,
// which is renamed over the file only once every byte is written and flushed to disk:
// on failure the old file is untouched and the temporary file is gone.
void writeFileReplacing(const QString& path, const QByteArray& bytes);

// Appends bytes to the file (created with its folder when missing) and flushes them to
// disk. Returns an empty string on success, otherwise what went wrong.
QString appendToFile(const QString& path, const QByteArray& bytes);

// What is at a path, links followed, looked at without opening it.
enum class NodeKind { Missing, RegularFile, Folder, NamedPipe, Device, Other };
struct FileNode {
    NodeKind kind = NodeKind::Missing;
    qint64 size = 0;
};
FileNode fileNodeAt(const QString& path);

// A regular file's bytes, never blocking (a named pipe is not opened) and never reading
// more than limit + 1 bytes: read is false when the node is no regular file of at most
// limit bytes or cannot be opened, node then says what was found. The node is looked at
// again once open, in case the path changed in between.
struct FileRead {
    FileNode node;
    QByteArray bytes;
    bool read = false;
};
FileRead readRegularFile(const QString& path, qint64 limit);

// Truncates the existing regular file and writes bytes into it, flushed to disk: for a
// file the user may write in a folder they may not.
bool rewriteFileInPlace(const QString& path, const QByteArray& bytes);

// Whether this process may create files in the folder (false when it is none).
bool folderWritable(const QString& folder);
// Whether this process may write the existing file.
bool fileWritable(const QString& path);

} // namespace caelidor
