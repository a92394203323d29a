/*
 * Reads, writes and probes files directly through Win32 handles. Handle owns what CreateFileW
 * returns, writeAll carries the write loops, and nodeOfHandle classifies an open handle for the
 * lookup, the bounded read and the in-place rewrite. Saving goes either through a temporary file
 * moved over the target or into the existing file itself. Failures come back as exceptions from
 * writeFileReplacing, as text from appendToFile, and as false or an unfilled result elsewhere.
 */
#include "platform/FileStream.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <windows.h>

namespace caelidor {

namespace {

std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// Sole owner of one handle, hence no copies: two owners would close it twice.
// INVALID_HANDLE_VALUE, which CreateFileW returns on failure, marks both a failed open and a
// handle already closed.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (ok()) ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    // Closes now: false when the close itself failed.
    bool close() {
        const bool closed = ::CloseHandle(h_) != 0;
        // Keeps the destructor from closing again, and leaves the last error of a failed close for
        // the caller to read.
        h_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE h_;
};

bool writeAll(HANDLE h, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        // WriteFile counts in 32 bits, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes writes of 1, 1 and 0.5 GiB.
        const DWORD chunk = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 30));
        // A write that succeeds with zero bytes counts as failure, or the loop would never end.
        if (!::WriteFile(h, bytes.constData() + done, chunk, &n, nullptr) || n == 0) return false;
        done += n;
    }
    return true;
}

FileNode nodeOfHandle(HANDLE h) {
    FileNode node;
    switch (::GetFileType(h)) {
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(h, &info)) return {};
        node.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? NodeKind::Folder
                                                                       : NodeKind::RegularFile;
        // Widened before the shift, since a DWORD cannot be shifted by 32: high 1 and low 5 give
        // 4294967301.
        node.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        return node;
    }
    case FILE_TYPE_CHAR: node.kind = NodeKind::Device; return node;
    case FILE_TYPE_PIPE: node.kind = NodeKind::NamedPipe; return node;
    default: node.kind = NodeKind::Other; return node;
    }
}

// Opened for reading attributes only: a pipe or a device is looked at, not read.
HANDLE openToLook(const std::wstring& path) {
    // Without the backup flag a folder could not be opened at all. Links are followed, so the node
    // describes their target.
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

void writeFileReplacing(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    // The move would replace a link itself, so the file it points to is replaced instead.
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    // Beside the target, hence on the same volume: the move has no permission to copy across
    // volumes.
    const QString temporary =
        target + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(8);
    Handle file(::CreateFileW(native(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) throw FileCreateError(path);
    const bool written = writeAll(file.get(), bytes) && ::FlushFileBuffers(file.get());
    // The close comes first in the condition so that it happens even after a failed write: the
    // file is opened unshared, and neither the move nor the delete would work while it is open.
    if (!file.close() || !written ||
        !::MoveFileExW(native(temporary).c_str(), native(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(native(temporary).c_str());
        throw StreamWriteError();
    }
}

// Returns an empty string on success, otherwise the text of the first failure.
QString appendToFile(const QString& path, const QByteArray& bytes) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return QStringLiteral("cannot create the folder %1").arg(folder);
    // FILE_APPEND_DATA alone: every write goes to the end, even if another copy appends too.
    Handle file(::CreateFileW(native(path).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    // Must be called right after the failing call, before another one overwrites the error code.
    const auto lastError = [] { return qt_error_string(int(::GetLastError())); };
    if (!file.ok()) return lastError();
    QString error;
    if (!writeAll(file.get(), bytes)) error = lastError();
    // The point of the file is to survive a crash or a power cut.
    if (error.isEmpty() && !::FlushFileBuffers(file.get())) error = lastError();
    if (!file.close() && error.isEmpty()) error = lastError();
    return error;
}

FileNode fileNodeAt(const QString& path) {
    Handle file(openToLook(native(path)));
    if (!file.ok()) return {};
    return nodeOfHandle(file.get());
}

FileRead readRegularFile(const QString& path, qint64 limit) {
    FileRead read;
    read.node = fileNodeAt(path);
    if (read.node.kind != NodeKind::RegularFile || read.node.size > limit) return read;
    Handle file(::CreateFileW(native(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return read;
    // Checked again on the open handle, because the path may have come to name something else
    // since the first look.
    read.node = nodeOfHandle(file.get());
    if (read.node.kind != NodeKind::RegularFile || read.node.size > limit) return read;
    // One byte beyond the limit reveals a file that grew after the check: with limit 100, a result
    // of 101 bytes is too long.
    read.bytes.resize(limit + 1);
    qsizetype done = 0;
    while (done < read.bytes.size()) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), read.bytes.data() + done, DWORD(read.bytes.size() - done), &n,
                        nullptr) ||
            n == 0)
            break;
        done += n;
    }
    read.bytes.truncate(done);
    read.read = true;
    return read;
}

bool rewriteFileInPlace(const QString& path, const QByteArray& bytes) {
    Handle file(::CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok() || nodeOfHandle(file.get()).kind != NodeKind::RegularFile) return false;
    // The new handle stands at offset 0, so this cuts the file to nothing before writing. Unlike
    // with writeFileReplacing, the old contents may be gone when the result is false.
    const bool written = ::SetEndOfFile(file.get()) && writeAll(file.get(), bytes) &&
                         ::FlushFileBuffers(file.get());
    return file.close() && written;
}

// Access rights on Windows are in the folder's ACL, which no attribute shows: the
// answer is whether a file can be made there, one that is gone again when closed.
bool folderWritable(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return false;
    const QString probe = QDir(folder).filePath(
        QStringLiteral(".caelidor-%1.tmp").arg(QUuid::createUuid().toString(QUuid::Id128)));
    Handle file(::CreateFileW(native(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr));
    return file.ok();
}

bool fileWritable(const QString& path) {
    // Opening changes nothing in the file. A missing file, a folder or one that another program
    // holds without sharing writes gives false.
    Handle file(::CreateFileW(native(path).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.ok();
}

} // namespace caelidor
