#include "link/SharePty.h"

#include "platform/RawLine.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace caelidor {

namespace {

// 200 ms: how often a master nobody holds is looked at. A program that opens the slave
// is seen by its first bytes, so this delays only those, by at most this much.
constexpr int kRetryMs = 200;
const QByteArray kPtsFolder = "/dev/pts/";

QString errorText(int code) {
    return QString::fromLocal8Bit(::strerror(code));
}

QByteArray linkTarget(const QByteArray& path) {
    QByteArray target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
    if (n < 0) return {};
    target.truncate(n);
    return target;
}

// "/dev/pts/N": what ptsname() gives, so what every link the share made points to.
bool isPtsSlave(const QByteArray& target) {
    if (target.size() == kPtsFolder.size() || !target.startsWith(kPtsFolder)) return false;
    for (qsizetype i = kPtsFolder.size(); i < target.size(); ++i)
        if (target[i] < '0' || target[i] > '9') return false;
    return true;
}

// Nothing at path, or a link to a pty's slave, even when that number now belongs to
// another terminal (only the link goes, never what it points to). *replace says whether
// something must be removed first.
bool linkPlaceFree(const QByteArray& path, bool* replace, QString* why) {
    *replace = false;
    struct stat node {};
    if (::lstat(path.constData(), &node) != 0) {
        if (errno == ENOENT) return true;
        *why = errorText(errno);
        return false;
    }
    if (S_ISREG(node.st_mode)) {
        *why = QStringLiteral("a regular file is there");
        return false;
    }
    if (S_ISDIR(node.st_mode)) {
        *why = QStringLiteral("a directory is there");
        return false;
    }
    if (!S_ISLNK(node.st_mode)) {
        *why = QStringLiteral("something that is not a symbolic link is there");
        return false;
    }
    const QByteArray target = linkTarget(path);
    if (!isPtsSlave(target)) {
        *why = QStringLiteral("it is a symbolic link to %1, not to a pseudo-terminal")
                   .arg(QFile::decodeName(target));
        return false;
    }
    *replace = true;
    return true;
}

QString linkRefusal(const QString& path, const QString& why) {
    return QStringLiteral("cannot share on pty:%1: %2; it is left as it is").arg(path, why);
}

} // namespace

SharePty::SharePty(QString linkPath, QObject* context, Events events)
    : linkPath_(std::move(linkPath)), context_(context), events_(std::move(events)) {}

SharePty::~SharePty() {
    close();
}

bool SharePty::placeFree(const QString& path, QString* problem) {
    if (path.isEmpty()) {
        *problem = QStringLiteral("cannot share on pty: no path given");
        return false;
    }
    bool replace = false;
    QString why;
    if (!linkPlaceFree(QFile::encodeName(path), &replace, &why)) {
        *problem = linkRefusal(path, why);
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    struct stat node {};
    if (::stat(QFile::encodeName(folder).constData(), &node) != 0 || !S_ISDIR(node.st_mode)) {
        *problem = linkRefusal(path, QStringLiteral("the folder %1 does not exist").arg(folder));
        return false;
    }
    return true;
}

bool SharePty::open(QString* problem) {
    // The slave's line is set raw through the master before the link exists, so that no
    // program sees the pty echo its replies back.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[PATH_MAX] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0 || !setRawLine(master)) {
        const int code = errno;
        if (master >= 0) ::close(master);
        *problem = QStringLiteral("cannot share on pty:%1: no pseudo-terminal: %2")
                       .arg(linkPath_, errorText(code));
        return false;
    }
    const QByteArray path = QFile::encodeName(linkPath_);
    bool replace = false;
    QString why;
    if (linkPlaceFree(path, &replace, &why)) {
        if (replace && ::unlink(path.constData()) != 0 && errno != ENOENT)
            why = errorText(errno);
        else if (::symlink(name, path.constData()) != 0)
            why = errno == EEXIST ? QStringLiteral("something else appeared there")
                                  : errorText(errno);
    }
    if (!why.isEmpty()) {
        ::close(master);
        *problem = linkRefusal(linkPath_, why);
        return false;
    }
    slaveName_ = name;
    channel_ = std::make_unique<ShareChannel>(master, ShareChannel::Kind::Pty, context_,
                                              events_.readable, events_.writable);
    if (!retry_) {
        retry_ = new QTimer(context_);
        retry_->setSingleShot(true);
        retry_->setInterval(kRetryMs);
        QObject::connect(retry_, &QTimer::timeout, context_, events_.retry);
    }
    return true;
}

void SharePty::close() {
    if (retry_) {
        retry_->stop();
        retry_->disconnect();
        // It may be delivering its own signal right now.
        retry_->deleteLater();
        retry_ = nullptr;
    }
    channel_.reset();
    const QByteArray path = QFile::encodeName(linkPath_);
    struct stat node {};
    if (!slaveName_.isEmpty() && ::lstat(path.constData(), &node) == 0 && S_ISLNK(node.st_mode) &&
        linkTarget(path) == slaveName_)
        ::unlink(path.constData());
    slaveName_.clear();
}

void SharePty::forgetProgram() {
    if (!channel_) return;
    channel_->discardPending();
    const int slave = ::open(slaveName_.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        ::tcflush(slave, TCIOFLUSH);
        ::close(slave);
    }
    ::tcflush(channel_->fd(), TCIFLUSH);
    waitForProgram();
}

void SharePty::waitForProgram() {
    if (!channel_) return;
    channel_->setReading(false);
    retry_->start();
}

} // namespace caelidor
