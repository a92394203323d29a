// The hand control shared with other programs: raw TCP connections and pseudo-terminals
// whose bytes go to the request queue, and the queue's replies back to each of them.
// POSIX sockets and ptys with QSocketNotifier on the GUI thread; no QtNetwork, so that
// start-up stays light.
#pragma once

#include "link/ShareAddress.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace caelidor {

// The share's log: arrivals, departures, refusals (info by default).
Q_DECLARE_LOGGING_CATEGORY(lcShare)

// One place the share serves: "tcp://HOST:PORT" or "pty:PATH", as the parser gives it.
// Tcp: an empty host means 127.0.0.1, an IPv6 host may keep its brackets, port 0 takes
// any free port (see tcpPorts). Pty: path is where the symbolic link to the slave goes.
using ShareEndpoint = ShareAddress;

class ShareServer : public QObject {
    Q_OBJECT
public:
    // TCP connections and pseudo-terminals together.
    static constexpr int kMaxClients = 4;
    // Most bytes taken from one client per wake-up, so a flood never holds the event loop.
    static constexpr int kMaxReadPerEvent = 4096;
    // Replies a client leaves unread beyond what the kernel holds; past it, it is dropped.
    static constexpr int kMaxPendingBytes = 64 * 1024;
    // A program whose network vanished is dropped within kDeadPeerSeconds: it may have
    // left a slew running, stopped for it once it is seen gone, and it holds one of the
    // places. An idle connection is given up after 5 s and three unanswered probes
    // 2 s apart (11 s); one whose replies go unacknowledged after the 10 s user time-out.
    // The same figures as the program's own link to a bridge.
    static constexpr int kKeepIdleSeconds = 5;
    static constexpr int kKeepIntervalSeconds = 2;
    static constexpr int kKeepCount = 3;
    static constexpr int kUserTimeoutMs = 10000;
    static constexpr int kDeadPeerSeconds = 15;

    explicit ShareServer(QObject* parent = nullptr);
    ~ShareServer() override; // closes everything and removes the links; no signals

    // Listens on every TCP endpoint at once and checks every pty endpoint's path (the
    // pseudo-terminals themselves exist only while open). All or nothing: on failure
    // nothing listens, *error (when given) says which address and why, and false is
    // returned. Stops whatever an earlier call started first.
    bool listen(const std::vector<ShareEndpoint>& endpoints, QString* error = nullptr);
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

    int clientCount() const;
    // The port each TCP endpoint listens on, in the order given to listen().
    std::vector<quint16> tcpPorts() const;

signals:
    // peer: "127.0.0.1:40522", "[::1]:40522", or the pty's link path.
    void clientArrived(int id, QString peer);
    // At most kMaxReadPerEvent bytes each time.
    void bytesFromClient(int id, QByteArray bytes);
    // Once per client, however it went (except at destruction).
    void clientLeft(int id);
    // A pseudo-terminal could not be made when the share opened.
    void shareError(QString message);

private:
    struct Listener;
    struct Channel;

    bool listenTcp(const ShareEndpoint& endpoint, size_t index, QString* problem);
    void openPtys();
    void closeAll(std::vector<int>& left);
    void emitLeft(const std::vector<int>& left);
    void onAcceptable(Listener* listener);
    void onReadable(quint64 key);
    void onWritable(quint64 key);
    void onPtyRetry(quint64 key);
    void onDeparture();
    void watchDeparture(Channel& channel);
    void stopWatchingDeparture(Channel& channel);
    bool hasListener(const Listener* listener) const;
    Channel* channelByKey(quint64 key) const;
    Channel* channelById(int id) const;
    Channel& addChannel(bool pty);
    void watch(Channel& channel);
    void attach(Channel& channel, const QString& peer);
    bool flush(Channel& channel);
    int detach(Channel& channel, bool hangUp);
    void dropLater(Channel& channel);
    void removeChannel(Channel& channel);
    bool openPty(Channel& channel, QString* problem);
    void closePty(Channel& channel);
    void recyclePty(Channel& channel);
    void forgetSlave(Channel& channel);

    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<std::unique_ptr<Channel>> channels_;
    std::vector<QString> ptyPaths_;
    // Paused clients' hang-ups: made at the first pause.
    int epollFd_ = -1;
    QSocketNotifier* departures_ = nullptr;
    bool open_ = false;
    int nextId_ = 1;
    quint64 nextKey_ = 1;
};

} // namespace caelidor
