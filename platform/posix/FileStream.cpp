#include "platform/FileStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace caelidor {

namespace {

// Writes every byte or fails: a short write is retried, so a full disk or a file size
// limit shows as an error rather than as a shorter file.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

} // namespace

void writeFileReplacing(const QString& path, const QByteArray& bytes) {
    // Replacing a link replaces the file it points to, not the link.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    QByteArray temporary = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw FileCreateError(path);

    // The new file keeps the old one's permissions, or gets those of any new file.
    struct stat old {};
    mode_t mode = 0;
    if (::stat(QFile::encodeName(target).constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written ||
        ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(temporary.constData());
        throw StreamWriteError();
    }
}

QString appendToFile(const QString& path, const QByteArray& bytes) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return QStringLiteral("cannot create the folder %1").arg(folder);
    // O_APPEND keeps each entry whole at the end even if another copy appends too.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    QString error;
    if (!writeAll(fd, bytes)) error = QString::fromLocal8Bit(std::strerror(errno));
    // The point of the file is to survive a crash or a power cut.
    if (error.isEmpty() && ::fdatasync(fd) != 0)
        error = QString::fromLocal8Bit(std::strerror(errno));
    if (::close(fd) != 0 && error.isEmpty()) error = QString::fromLocal8Bit(std::strerror(errno));
    return error;
}

namespace {

FileNode nodeOf(const struct stat& node) {
    FileNode file;
    file.size = qint64(node.st_size);
    if (S_ISREG(node.st_mode))
        file.kind = NodeKind::RegularFile;
    else if (S_ISDIR(node.st_mode))
        file.kind = NodeKind::Folder;
    else if (S_ISFIFO(node.st_mode))
        file.kind = NodeKind::NamedPipe;
    else if (S_ISCHR(node.st_mode) || S_ISBLK(node.st_mode))
        file.kind = NodeKind::Device;
    else
        file.kind = NodeKind::Other;
    return file;
}

bool smallRegular(const FileNode& node, qint64 limit) {
    return node.kind == NodeKind::RegularFile && node.size <= limit;
}

} // namespace

FileNode fileNodeAt(const QString& path) {
    struct stat node {};
    if (::stat(QFile::encodeName(path).constData(), &node) != 0) return {};
    return nodeOf(node);
}

// stat first, so a FIFO is never opened; non-blocking, so even a FIFO swapped in at that
// moment cannot hold the caller.
FileRead readRegularFile(const QString& path, qint64 limit) {
    FileRead file;
    file.node = fileNodeAt(path);
    if (!smallRegular(file.node, limit)) return file;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return file;
    struct stat node {};
    if (::fstat(fd, &node) != 0) {
        ::close(fd);
        return file;
    }
    file.node = nodeOf(node);
    if (smallRegular(file.node, limit)) {
        file.bytes.resize(limit + 1);
        qsizetype done = 0;
        while (done < file.bytes.size()) {
            const ssize_t n =
                ::read(fd, file.bytes.data() + done, size_t(file.bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        file.bytes.truncate(done);
        file.read = true;
    }
    ::close(fd);
    return file;
}

bool rewriteFileInPlace(const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(path);
    if (fileNodeAt(path).kind != NodeKind::RegularFile) return false;
    const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat node {};
    const bool written = ::fstat(fd, &node) == 0 && S_ISREG(node.st_mode) &&
                         ::ftruncate(fd, 0) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
}

bool folderWritable(const QString& folder) {
    return QFileInfo(folder).isDir() &&
           ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

bool fileWritable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

} // namespace caelidor
