#include "platform/UucpLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace caelidor {

namespace {

Q_LOGGING_CATEGORY(lcLock, "caelidor.link.lock", QtInfoMsg)

// Another program may be creating a lock at the same moment: a few rounds settle it.
constexpr int kAcquireRounds = 3;

// The PID written in a lock file, 0 when the file is absent or holds none.
pid_t lockOwner(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    const long pid = std::strtol(text, nullptr, 10);
    return pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

bool alive(pid_t pid) {
    // EPERM: the process exists and belongs to another user.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

QByteArray ownLockText() {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
    return text;
}

} // namespace

QString uucpLockDir() {
    if (qEnvironmentVariableIsSet("CAELIDOR_LOCK_DIR"))
        return qEnvironmentVariable("CAELIDOR_LOCK_DIR");
    return QFileInfo(QStringLiteral("/run/lock")).isDir() ? QStringLiteral("/run/lock")
                                                          : QStringLiteral("/var/lock");
}

QString uucpLockPath(const QString& device) {
    const QString real = QFileInfo(device).canonicalFilePath();
    const QString name = QFileInfo(real.isEmpty() ? device : real).fileName();
    return QDir(uucpLockDir()).filePath(QStringLiteral("LCK..") + name);
}

pid_t uucpLockHolder(const QString& device) {
    const pid_t pid = lockOwner(QFile::encodeName(uucpLockPath(device)));
    return alive(pid) ? pid : 0;
}

int UucpLock::acquire(const QString& device) {
    release();
    const QByteArray path = QFile::encodeName(uucpLockPath(device));
    for (int round = 0; round < kAcquireRounds; ++round) {
        if (QFileInfo::exists(QFile::decodeName(path))) {
            const pid_t owner = lockOwner(path);
            if (alive(owner)) {
                qCDebug(lcLock) << path << "held by process" << owner;
                return EBUSY;
            }
            // A dead owner, or no PID at all: nobody holds the port.
            if (::unlink(path.constData()) != 0 && errno != ENOENT) {
                qCDebug(lcLock) << "cannot remove stale" << path << "errno" << errno;
                return 0;
            }
            qCDebug(lcLock) << "removed stale" << path << "of process" << owner;
        }
        // Written in full under another name, then linked: nobody ever reads a half lock.
        QByteArray temp = path + ".XXXXXX";
        const int fd = ::mkstemp(temp.data());
        if (fd < 0) {
            qCDebug(lcLock) << "lock folder not writable, errno" << errno;
            return 0;
        }
        const QByteArray text = ownLockText();
        const bool written = ::fchmod(fd, 0644) == 0 &&
                             ::write(fd, text.constData(), size_t(text.size())) == text.size();
        ::close(fd);
        const int linked = written ? ::link(temp.constData(), path.constData()) : -1;
        const int linkError = errno;
        ::unlink(temp.constData());
        if (linked == 0) {
            path_ = path;
            return 0;
        }
        if (!written || linkError != EEXIST) {
            qCDebug(lcLock) << "cannot create" << path << "errno" << linkError;
            return 0;
        }
    }
    return EBUSY;
}

void UucpLock::release() {
    if (path_.isEmpty()) return;
    if (lockOwner(path_) == ::getpid()) ::unlink(path_.constData());
    path_.clear();
}

} // namespace caelidor
