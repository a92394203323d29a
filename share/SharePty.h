// A pseudo-terminal the share serves behind a symbolic link, for programs that open only
// serial devices: the master read and written through a ShareChannel, the link made to
// its slave and removed again, a fresh pty when a program is hung up.
#pragma once

#include "share/ShareChannel.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include <sys/types.h>

class QObject;
class QTimer;

namespace caelidor {

struct LinkMark;

class SharePty {
public:
    struct Events {
        std::function<void()> readable;
        std::function<void()> writable;
        // The master may be read again (see waitForProgram).
        std::function<void()> retry;
    };

    // Nothing is made until open().
    SharePty(QString linkPath, QObject* context, Events events);
    // Closes the master (the hang-up its program sees) and removes the link.
    ~SharePty();
    SharePty(const SharePty&) = delete;
    SharePty& operator=(const SharePty&) = delete;

    // Whether the link may go at path: nothing there, or the link a share made, marked as
    // its own by "LCK..NAME" beside it (see share/posix/SharePty.cpp), whose process has ended.
    // Anything else belongs to someone and is never replaced: a live share's link, and
    // any link or file no mark of ours stands for (socat's link=, a simulator's --link);
    // *problem then says why, as a whole message naming the path.
    static bool placeFree(const QString& path, QString* problem);

    // A new pty, raw, with the link to its slave: the mark taken first, then the link made
    // under a temporary name and renamed (or linked) into place, so the check and the
    // replacement are one step. False with *problem on failure; then nothing is open and
    // no mark of ours is left.
    bool open(QString* problem);
    // Closes the master and removes our link and our mark (only ours: someone may have
    // put something else there meanwhile).
    void close();
    // The program let the slave go: what we wrote that nobody read must not greet the
    // next program, nor what it wrote be taken for the next one's. The master is read
    // again after the retry rather than by a spinning notifier.
    void forgetProgram();
    // A master whose slave nobody holds reads EIO at once: it is looked at again after
    // the retry instead.
    void waitForProgram();

    const QString& linkPath() const { return linkPath_; }
    // "/dev/pts/N" while open.
    const QByteArray& slaveName() const { return slaveName_; }
    ShareChannel* channel() const { return channel_.get(); }

private:
    // The mark beside the link, taken for this process; *found: what stood there before
    // (a dead share's mark says which link it made). False with *why when it is a live
    // process's or cannot be written.
    bool takeMark(LinkMark* found, QString* why);
    void dropMark();

    QString linkPath_;
    QObject* context_;
    Events events_;
    QByteArray slaveName_;
    ino_t linkInode_ = 0; // the link's own inode: the one we made, not one put there since
    bool marked_ = false; // the mark beside the link is ours
    std::unique_ptr<ShareChannel> channel_;
    QTimer* retry_ = nullptr;
};

} // namespace caelidor
