// The hand control shared with other programs: the book of who is attached through which
// door (connections taken by the TCP listeners, programs on the pseudo-terminals), their
// bytes to the request queue and the queue's replies back to each of them. POSIX sockets
// and ptys with QSocketNotifier on the GUI thread; no QtNetwork, so that start-up stays
// light. The doors themselves: share/ShareTcpListener, share/SharePty, each client's
// descriptor a share/ShareChannel; the system's calls in platform/ShareSocket.
#pragma once

#include "link/ShareAddress.h"
#include "platform/ShareSocket.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace caelidor {

class ShareTcpListener;

// The share's log: arrivals, departures, refusals (info by default).
Q_DECLARE_LOGGING_CATEGORY(lcShare)

class ShareServer : public QObject {
    Q_OBJECT
public:
    // Programs that may move the mount attached at once, TCP and pty together: 4, more
    // than an observing night uses (a planetarium, a guider, a phone). Each takes its
    // turn on a line that carries some 50 frames a second, so every one more slows the
    // others' answers. Worst effect: a fifth program is turned away while the four all
    // keep talking.
    static constexpr int kMaxClients = 4;
    // Watchers (programs of read-only addresses) have places of their own, as many and
    // for the same reason: a crowd of watchers never keeps a program that moves the
    // mount out, nor the other way round.
    static constexpr int kMaxWatchers = 4;
    // A program that has sent nothing for 60 s gives up its place when a newcomer needs
    // it, the one silent longest first. A driver polls every second or so; a minute of
    // silence is a program that hung or whose computer went to sleep (a connection whose
    // peer vanished goes within ShareTcpListener::kDeadPeerSeconds anyway). Worst effect:
    // a program that keeps a connection open but only speaks once a minute or less loses
    // its place to a newcomer and must connect again.
    static constexpr qint64 kSilentMs = 60 * 1000;
    // Replies a client leaves unread beyond what the kernel holds: 64 KiB, some 3,600
    // answers of the longest kind, minutes of a driver's polling. Past it the client is
    // dropped. Worst effect: a program stopped in a debugger that long loses its link.
    static constexpr int kMaxPendingBytes = 64 * 1024;

    // Milliseconds on a monotonic clock; tests pass their own.
    using Clock = std::function<qint64()>;
    // The frames a client may still have waiting before it passes its bound. Every frame
    // is one byte at least, so a read of that many bytes never brings more frames than
    // there is room for: the rest waits in the kernel, and the program, its writes held,
    // waits too. Asked before every read of a client.
    using Room = std::function<int(int id)>;

    explicit ShareServer(QObject* parent = nullptr);
    // The clock of the places' silences and of the refusals' log; steady by default.
    void setClock(Clock clock);
    // Without it a read takes up to ShareChannel::kMaxReadPerEvent bytes. A client without
    // room is paused (see pauseReading) until its owner resumes it.
    void setRoom(Room room);
    ~ShareServer() override; // closes everything and removes the links; no signals

    // Listens on every TCP address at once and checks every pty address's path (the
    // pseudo-terminals themselves exist only while open). All or nothing: on failure
    // nothing listens, *error (when given) says which address and why, and false is
    // returned. Stops whatever an earlier call started first.
    bool listen(const std::vector<ShareAddress>& addresses, QString* error = nullptr);
    // Closes the listeners, every client and every pseudo-terminal.
    void stop();

    // Serving only while the hand control's port is open. While closed a TCP client is
    // accepted and closed at once; going closed ends every client and removes the ptys.
    void setOpen(bool open);
    bool isOpen() const { return open_; }

    // Queues bytes for a client without blocking. A client that leaves more than
    // kMaxPendingBytes unread, or whose connection fails, is dropped; its clientLeft comes
    // from the event loop, never from inside send(). Unknown ids are ignored.
    void send(int id, const QByteArray& bytes);
    // Closes one client, paused or not, and discards what waits to be sent to it;
    // clientLeft is emitted before this returns.
    void drop(int id);
    // A paused client is not read (its bytes wait in the kernel) until resumed. Its
    // departure is still seen at once; what it wrote meanwhile is then never delivered.
    void pauseReading(int id, bool paused);

    // Watchers included.
    int clientCount() const;
    // The port each TCP address listens on, in the order given to listen().
    std::vector<quint16> tcpPorts() const;

signals:
    // peer: "127.0.0.1:40522", "[::1]:40522", or the pty's link path. watcher: it came
    // through a read-only address.
    void clientArrived(int id, QString peer, bool watcher);
    // At most ShareChannel::kMaxReadPerEvent bytes each time, and no more than its room.
    void bytesFromClient(int id, QByteArray bytes);
    // Once per client, however it went (except at destruction).
    void clientLeft(int id);
    // A pseudo-terminal could not be made when the share opened.
    void shareError(QString message);

private:
    struct Client;

    void openPtys();
    void closeAll(std::vector<int>& left);
    void emitLeft(const std::vector<int>& left);
    void onAccepted(ShareHandle fd, const QString& peer, bool watcher);
    void onReadable(quint64 key);
    void onWritable(quint64 key);
    void onPtyRetry(quint64 key);
    void onDeparture(quint64 key, int code);
    void watchDeparture(Client& client);
    void stopWatchingDeparture(Client& client);
    Client* clientByKey(quint64 key) const;
    Client* clientById(int id) const;
    Client& addClient();
    bool openPty(Client& client, QString* problem);
    void reopenPty(Client& client);
    void attach(Client& client, const QString& peer);
    bool makeRoom(bool watcher, const QString& newcomer);
    void forgetDeparted(bool watcher);
    int count(bool watcher) const;
    int detach(Client& client, bool hangUp);
    void dropLater(Client& client);
    void removeClient(Client& client);

    Clock clock_;
    Room room_;
    std::vector<ShareTcpListener*> listeners_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<ShareAddress> ptyAddresses_;
    bool open_ = false;
    int nextId_ = 1;
    quint64 nextKey_ = 1;
};

} // namespace caelidor
