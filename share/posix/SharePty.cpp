#include "share/SharePty.h"

#include "platform/RawLine.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace caelidor {

// The mark beside a link the share made: "LCK..NAME" in the link's folder, as a UUCP
// lock names a device, holding the process id as ten characters and a newline, then the
// link's target and the link's own inode number, a line each.
struct LinkMark {
    bool present = false;
    pid_t pid = 0;
    QByteArray target;
    ino_t inode = 0;
};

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

QByteArray markPath(const QByteArray& link) {
    const qsizetype slash = link.lastIndexOf('/');
    return link.left(slash + 1) + "LCK.." + link.mid(slash + 1);
}

LinkMark readMark(const QByteArray& path) {
    LinkMark mark;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return mark;
    char text[2 * PATH_MAX] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    mark.present = true;
    if (n <= 0) return mark;
    const QList<QByteArray> lines = QByteArray(text, n).split('\n');
    bool ok = false;
    const long pid = lines.value(0).trimmed().toLong(&ok);
    mark.pid = ok && pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
    mark.target = lines.value(1);
    mark.inode = ino_t(lines.value(2).toULongLong());
    return mark;
}

bool alive(pid_t pid) {
    // EPERM: the process exists and belongs to another user.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The mark's text, written in full under another name in the same folder and then either
// linked to its place (exclusive: fails with EEXIST when a mark is there) or renamed over
// it. 0, or the errno.
int writeMark(const QByteArray& path, const QByteArray& target, ino_t inode, bool exclusive) {
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10d\n", int(::getpid()));
    const QByteArray text = pid + target + '\n' + QByteArray::number(quint64(inode)) + '\n';
    QByteArray temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return errno;
    const bool written = ::fchmod(fd, 0644) == 0 &&
                         ::write(fd, text.constData(), size_t(text.size())) == text.size();
    int code = written ? 0 : (errno ? errno : EIO);
    ::close(fd);
    if (code == 0) {
        const int done = exclusive ? ::link(temp.constData(), path.constData())
                                   : ::rename(temp.constData(), path.constData());
        if (done != 0) code = errno;
    }
    ::unlink(temp.constData());
    return code;
}

// What the link's place holds and whether it may be made there: nothing, or a link to a
// pty's slave that the mark says a share made (its target and its inode as the mark has
// them: a link put there since by someone else is theirs). *replace says whether it must
// be replaced. A link to a pty that nobody marked is another program's (socat's link=, a
// simulator's --link), alive or not: it is left alone.
bool linkPlaceFree(const QByteArray& path, const LinkMark& mark, bool* replace, QString* why) {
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
    if (!mark.present || mark.target != target || mark.inode != node.st_ino) {
        *why = QStringLiteral("it is another program's link to %1 (Caelidor marks its own "
                              "with %2)")
                   .arg(QFile::decodeName(target), QFile::decodeName(markPath(path)));
        return false;
    }
    *replace = true;
    return true;
}

// Whose mark stands beside the link: nobody's (absent, or of a process that has ended),
// or a live process's, which serves the link and keeps it. *why says whose.
bool markedByTheLiving(const QByteArray& path, const LinkMark& mark, QString* why) {
    if (!mark.present || !alive(mark.pid)) return false;
    *why = mark.pid == ::getpid()
               ? QStringLiteral("another share of this program serves it")
               : QStringLiteral("process %1 serves it (see %2)")
                     .arg(mark.pid)
                     .arg(QFile::decodeName(markPath(path)));
    return true;
}

// A name beside the link for the link being made, not taken by anything.
bool makeTemporaryLink(const QByteArray& path, const char* target, QByteArray* temp, int* code) {
    const qsizetype slash = path.lastIndexOf('/');
    for (int round = 0; round < 16; ++round) {
        *temp = path.left(slash + 1) + '.' + path.mid(slash + 1) + ".caelidor-" +
                QByteArray::number(quint64(::getpid())) + '-' +
                QByteArray::number(QRandomGenerator::global()->generate(), 16);
        if (::symlink(target, temp->constData()) == 0) return true;
        if (errno != EEXIST) break;
    }
    *code = errno;
    temp->clear(); // not ours to remove
    return false;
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
    const QByteArray native = QFile::encodeName(path);
    const LinkMark mark = readMark(markPath(native));
    bool replace = false;
    QString why;
    if (markedByTheLiving(native, mark, &why) || !linkPlaceFree(native, mark, &replace, &why)) {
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

bool SharePty::takeMark(LinkMark* found, QString* why) {
    const QByteArray mark = markPath(QFile::encodeName(linkPath_));
    // Another share may be taking it at the same moment: a few rounds settle it.
    for (int round = 0; round < 3; ++round) {
        *found = readMark(mark);
        if (markedByTheLiving(QFile::encodeName(linkPath_), *found, why)) return false;
        // A mark of a process that has ended: what it says is kept in *found, so that its
        // link is known for the one it made.
        if (found->present && ::unlink(mark.constData()) != 0 && errno != ENOENT) {
            *why = QStringLiteral("cannot remove %1: %2")
                       .arg(QFile::decodeName(mark), errorText(errno));
            return false;
        }
        const int code = writeMark(mark, {}, 0, true);
        if (code == 0) {
            marked_ = true;
            return true;
        }
        if (code != EEXIST) {
            *why = QStringLiteral("cannot write %1: %2").arg(QFile::decodeName(mark), errorText(code));
            return false;
        }
    }
    *why = QStringLiteral("another share keeps taking %1").arg(QFile::decodeName(mark));
    return false;
}

void SharePty::dropMark() {
    if (!marked_) return;
    marked_ = false;
    const QByteArray mark = markPath(QFile::encodeName(linkPath_));
    if (readMark(mark).pid == ::getpid()) ::unlink(mark.constData());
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
    // The mark first, so that no other share takes the place while the link is made;
    // then the link under a name of its own, put in its place in one step: a program
    // opening the path finds the old link or the new one, and another program's link
    // that appears meanwhile is never replaced.
    const QByteArray path = QFile::encodeName(linkPath_);
    LinkMark previous;
    bool replace = false;
    QString why;
    QByteArray temp;
    struct stat made {};
    if (takeMark(&previous, &why) && linkPlaceFree(path, previous, &replace, &why)) {
        int code = 0;
        if (!makeTemporaryLink(path, name, &temp, &code)) {
            why = errorText(code);
        } else if (::lstat(temp.constData(), &made) != 0) {
            why = errorText(errno);
        } else if (replace) {
            if (::rename(temp.constData(), path.constData()) != 0) why = errorText(errno);
        } else if (::linkat(AT_FDCWD, temp.constData(), AT_FDCWD, path.constData(), 0) != 0) {
            // A hard link fails where something appeared meanwhile; a folder that takes
            // no hard links gets the rename, after one more look.
            const int failed = errno;
            struct stat there {};
            if (failed == EEXIST)
                why = QStringLiteral("something else appeared there");
            else if (failed != EPERM && failed != EOPNOTSUPP)
                why = errorText(failed);
            else if (::lstat(path.constData(), &there) == 0)
                why = QStringLiteral("something else appeared there");
            else if (::rename(temp.constData(), path.constData()) != 0)
                why = errorText(errno);
        }
        if (!temp.isEmpty()) ::unlink(temp.constData()); // after a rename: nothing is there
    }
    if (!why.isEmpty()) {
        ::close(master);
        dropMark();
        *problem = linkRefusal(linkPath_, why);
        return false;
    }
    slaveName_ = name;
    linkInode_ = made.st_ino; // the link moved into place is the one made under temp
    // Should this fail the mark stays without the link's target, and the link is taken
    // for another program's by the next run that finds this one dead: never replaced.
    writeMark(markPath(path), slaveName_, linkInode_, false);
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
    // Only the link we made: someone may have put another there meanwhile.
    const QByteArray path = QFile::encodeName(linkPath_);
    struct stat node {};
    if (!slaveName_.isEmpty() && ::lstat(path.constData(), &node) == 0 && S_ISLNK(node.st_mode) &&
        node.st_ino == linkInode_ && linkTarget(path) == slaveName_)
        ::unlink(path.constData());
    slaveName_.clear();
    linkInode_ = 0;
    dropMark();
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
