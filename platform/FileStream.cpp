#include "platform/FileStream.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace caelidor {

EFCreateError::EFCreateError(const QString& path)
    : std::runtime_error(QStringLiteral("Ne peut créer le fichier %1")
                             .arg(QDir::toNativeSeparators(path))
                             .toStdString()) {}

EWriteError::EWriteError() : std::runtime_error("Erreur d'écriture dans le flux") {}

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

void WriteFileReplacing(const QString& path, const QByteArray& bytes) {
    // Replacing a link replaces the file it points to, not the link.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    QByteArray temporary = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw EFCreateError(path);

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
        throw EWriteError();
    }
}

QString AppendToFile(const QString& path, const QByteArray& bytes) {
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

} // namespace caelidor
