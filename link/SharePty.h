// A pseudo-terminal the share serves behind a symbolic link, for programs that open only
// serial devices: the master read and written through a ShareChannel, the link made to
// its slave and removed again, a fresh pty when a program is hung up.
#pragma once

#include "link/ShareChannel.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QTimer;

namespace caelidor {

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

    // Whether the link may go at path: nothing there, or a link to a pty's slave (ours,
    // or left by a run that did not end cleanly). Anything else belongs to someone and is
    // never replaced; *problem then says why, as a whole message.
    static bool placeFree(const QString& path, QString* problem);

    // A new pty, raw, with the link to its slave. False with *problem on failure; then
    // nothing is open.
    bool open(QString* problem);
    // Closes the master and removes our link (only ours: someone may have put something
    // else there meanwhile).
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
    QString linkPath_;
    QObject* context_;
    Events events_;
    QByteArray slaveName_;
    std::unique_ptr<ShareChannel> channel_;
    QTimer* retry_ = nullptr;
};

} // namespace caelidor
