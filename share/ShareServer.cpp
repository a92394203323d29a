#include "share/ShareServer.h"

#include "share/ShareChannel.h"
#include "share/SharePty.h"
#include "share/ShareTcpListener.h"

#include "platform/ShareSocket.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace caelidor {

Q_LOGGING_CATEGORY(lcShare, "caelidor.share", QtInfoMsg)

namespace {

QString errorText(int code) {
    return shareSocket::errorText(code);
}

} // namespace

// A TCP connection, or a pty link with or without a program on it.
struct ShareServer::Client {
    quint64 key = 0;
    int id = 0; // 0: a pty on which no program has spoken yet
    QString peer;
    bool watcher = false;
    bool paused = false;
    qint64 lastHeard = 0;          // the server's clock, at arrival and at its last bytes
    std::unique_ptr<ShareChannel> connection;
    std::unique_ptr<SharePty> pty;
    ShareChannel* channel() const { return pty ? pty->channel() : connection.get(); }
};

ShareServer::ShareServer(QObject* parent) : QObject(parent) {
    setClock([] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    });
}

void ShareServer::setClock(Clock clock) {
    clock_ = std::move(clock);
}

void ShareServer::setRoom(Room room) {
    room_ = std::move(room);
}

ShareServer::~ShareServer() {
    std::vector<int> left;
    closeAll(left);
    for (ShareTcpListener* listener : listeners_)
        delete listener;
}

bool ShareServer::listen(const std::vector<ShareAddress>& addresses, QString* error) {
    stop();
    QString problem;
    for (const ShareAddress& address : addresses) {
        if (address.kind == ShareAddress::Kind::Tcp) {
            // Through the server, so that a clock set later holds for it too.
            auto* listener = new ShareTcpListener(
                address, [this] { return clock_(); }, this);
            listeners_.push_back(listener);
            connect(listener, &ShareTcpListener::accepted, this,
                    [this, watcher = address.readOnly](ShareHandle fd, const QString& peer) {
                        onAccepted(fd, peer, watcher);
                    });
            if (!listener->listen(&problem)) break;
            continue;
        }
        if (!SharePty::placeFree(address.path, &problem)) break;
        ptyAddresses_.push_back(address);
    }
    if (!problem.isEmpty()) {
        stop();
        qCWarning(lcShare).noquote() << problem;
        if (error) *error = problem;
        return false;
    }
    if (open_) openPtys();
    return true;
}

void ShareServer::stop() {
    std::vector<int> left;
    closeAll(left);
    for (ShareTcpListener* listener : listeners_) {
        listener->close();
        // It may be in its own accept loop right now.
        listener->deleteLater();
    }
    listeners_.clear();
    ptyAddresses_.clear();
    emitLeft(left);
}

void ShareServer::setOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    if (open) {
        openPtys();
        return;
    }
    std::vector<int> left;
    closeAll(left);
    emitLeft(left);
}

void ShareServer::openPtys() {
    QStringList problems;
    for (const ShareAddress& address : ptyAddresses_) {
        Client& client = addClient();
        const quint64 key = client.key;
        client.watcher = address.readOnly;
        client.pty = std::make_unique<SharePty>(address.path, this,
                                                SharePty::Events{[this, key] { onReadable(key); },
                                                                 [this, key] { onWritable(key); },
                                                                 [this, key] { onPtyRetry(key); }});
        QString problem;
        if (!openPty(client, &problem)) {
            removeClient(client);
            qCWarning(lcShare).noquote() << problem;
            problems << problem;
        }
    }
    for (const QString& problem : problems)
        emit shareError(problem);
}

bool ShareServer::openPty(Client& client, QString* problem) {
    if (!client.pty->open(problem)) return false;
    qCInfo(lcShare).noquote() << "serving on pty:" + client.pty->linkPath()
                              << '(' + QString::fromLocal8Bit(client.pty->slaveName()) + ')';
    return true;
}

void ShareServer::closeAll(std::vector<int>& left) {
    for (auto& client : clients_) {
        if (client->id) {
            qCInfo(lcShare) << "client" << client->id << "left";
            left.push_back(client->id);
        }
        client->id = 0;
        stopWatchingDeparture(*client);
    }
    clients_.clear();
}

void ShareServer::emitLeft(const std::vector<int>& left) {
    for (const int id : left)
        emit clientLeft(id);
}

int ShareServer::clientCount() const {
    int count = 0;
    for (const auto& client : clients_)
        count += client->id != 0;
    return count;
}

std::vector<quint16> ShareServer::tcpPorts() const {
    std::vector<quint16> ports;
    for (const ShareTcpListener* listener : listeners_)
        ports.push_back(listener->port());
    return ports;
}

ShareServer::Client* ShareServer::clientByKey(quint64 key) const {
    for (const auto& client : clients_)
        if (client->key == key) return client.get();
    return nullptr;
}

ShareServer::Client* ShareServer::clientById(int id) const {
    if (id <= 0) return nullptr;
    for (const auto& client : clients_)
        if (client->id == id) return client.get();
    return nullptr;
}

ShareServer::Client& ShareServer::addClient() {
    auto client = std::make_unique<Client>();
    client->key = nextKey_++;
    clients_.push_back(std::move(client));
    return *clients_.back();
}

void ShareServer::removeClient(Client& client) {
    stopWatchingDeparture(client);
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() == &client) {
            clients_.erase(it);
            return;
        }
    }
}

void ShareServer::onAccepted(ShareHandle fd, const QString& peer, bool watcher) {
    QString refusal;
    if (!open_)
        refusal = QStringLiteral("the hand control is not connected");
    else if (!makeRoom(watcher, peer) || !open_)
        refusal = watcher ? QStringLiteral("%1 watchers are already attached").arg(kMaxWatchers)
                          : QStringLiteral("%1 programs are already attached").arg(kMaxClients);
    if (!refusal.isEmpty()) {
        // Closed at once, so the program learns now rather than after its own time-out.
        qCInfo(lcShare).noquote() << "connection from" << peer << "closed:" << refusal;
        ShareChannel::closeConnection(fd);
        return;
    }
    Client& client = addClient();
    const quint64 key = client.key;
    client.watcher = watcher;
    client.connection = std::make_unique<ShareChannel>(
        fd, ShareChannel::Kind::Tcp, this, [this, key] { onReadable(key); },
        [this, key] { onWritable(key); });
    attach(client, peer);
}

int ShareServer::count(bool watcher) const {
    int count = 0;
    for (const auto& client : clients_)
        count += client->id != 0 && client->watcher == watcher;
    return count;
}

// Clients that have left count no more from the moment their departure can be seen,
// even before their end of stream has been read: a burst of programs that connect and
// close at once is accepted faster than their reads come round.
void ShareServer::forgetDeparted(bool watcher) {
    std::vector<quint64> gone;
    for (const auto& client : clients_) {
        if (client->id == 0 || client->watcher != watcher) continue;
        if (shareSocket::peerHasLeft(client->channel()->fd(), client->pty != nullptr))
            gone.push_back(client->key);
    }
    for (const quint64 key : gone) {
        // What it wrote and we did not read is not its to send any more.
        Client* client = clientByKey(key);
        if (!client) continue;
        if (const int id = detach(*client, false)) emit clientLeft(id);
    }
}

// Whether a newcomer of this kind finds a place: once the departed are forgotten, a free
// one, or the one of the client silent longest if that has been silent for kSilentMs.
bool ShareServer::makeRoom(bool watcher, const QString& newcomer) {
    const int limit = watcher ? kMaxWatchers : kMaxClients;
    if (count(watcher) < limit) return true;
    forgetDeparted(watcher);
    if (count(watcher) < limit) return true;
    const qint64 now = clock_();
    Client* silent = nullptr;
    for (const auto& client : clients_)
        if (client->id != 0 && client->watcher == watcher && !client->paused &&
            (!silent || client->lastHeard < silent->lastHeard))
            silent = client.get();
    if (!silent || now - silent->lastHeard < kSilentMs) return false;
    qCInfo(lcShare).noquote() << "client" << silent->id << "let go: silent for"
                              << (now - silent->lastHeard) / 1000 << "s, and" << newcomer
                              << "needs its place";
    if (const int id = detach(*silent, true)) emit clientLeft(id);
    return count(watcher) < limit;
}

void ShareServer::attach(Client& client, const QString& peer) {
    client.id = nextId_++;
    client.peer = peer;
    client.lastHeard = clock_();
    qCInfo(lcShare).noquote() << "client" << client.id << '(' + peer + ')'
                              << (client.watcher ? "attached to watch" : "attached");
    emit clientArrived(client.id, peer, client.watcher);
}

void ShareServer::onReadable(quint64 key) {
    Client* client = clientByKey(key);
    if (!client || !client->channel()) return;
    // A program on a pty becomes a client with its first byte, read alone: every later
    // read knows the room of the client it reads.
    int limit = client->id == 0 && room_ ? 1 : ShareChannel::kMaxReadPerEvent;
    if (client->id != 0 && room_) {
        limit = std::min(limit, room_(client->id));
        if (limit <= 0) {
            pauseReading(client->id, true);
            return;
        }
    }
    QByteArray bytes;
    int code = 0;
    switch (client->channel()->read(&bytes, &code, limit)) {
    case ShareChannel::Read::Nothing:
        return;
    case ShareChannel::Read::Bytes:
        if (client->id == 0) {
            // A program on the pty has spoken: it is a client from now on.
            const bool room = makeRoom(client->watcher, client->pty->linkPath());
            client = clientByKey(key);
            if (!client) return;
            if (!room) {
                qCInfo(lcShare).noquote()
                    << "program on" << client->pty->linkPath()
                    << "hung up:" << (client->watcher ? kMaxWatchers : kMaxClients)
                    << (client->watcher ? "watchers" : "programs") << "are already attached";
                reopenPty(*client);
                return;
            }
            attach(*client, client->pty->linkPath());
            client = clientByKey(key);
            if (!client || client->id == 0) return;
        }
        client->lastHeard = clock_();
        emit bytesFromClient(client->id, bytes);
        return;
    case ShareChannel::Read::Ended:
        break;
    }
    if (client->pty) {
        // EIO: no process holds the slave any more.
        if (code != EIO)
            qCWarning(lcShare).noquote()
                << "pty" << client->pty->linkPath() << "read failed:" << errorText(code);
        if (client->id == 0) {
            client->pty->waitForProgram();
            return;
        }
    } else if (code != 0) {
        qCInfo(lcShare).noquote() << "client" << client->id
                                  << "connection failed:" << errorText(code);
    }
    if (const int id = detach(*client, false)) emit clientLeft(id);
}

void ShareServer::onPtyRetry(quint64 key) {
    Client* client = clientByKey(key);
    if (client && client->id == 0 && client->channel()) client->channel()->setReading(true);
}

void ShareServer::onWritable(quint64 key) {
    Client* client = clientByKey(key);
    if (!client || client->id == 0) return;
    int code = 0;
    if (client->channel()->flush(&code)) return;
    qCInfo(lcShare).noquote() << "client" << client->id << "write failed:" << errorText(code);
    if (const int id = detach(*client, true)) emit clientLeft(id);
}

void ShareServer::send(int id, const QByteArray& bytes) {
    Client* client = clientById(id);
    if (!client || bytes.isEmpty()) return;
    int code = 0;
    if (!client->channel()->send(bytes, &code)) {
        qCInfo(lcShare).noquote() << "client" << id << "write failed:" << errorText(code);
        dropLater(*client);
        return;
    }
    if (client->channel()->pendingBytes() > kMaxPendingBytes) {
        qCWarning(lcShare) << "client" << id << "dropped: it left more than" << kMaxPendingBytes
                           << "bytes of replies unread";
        dropLater(*client);
    }
}

void ShareServer::dropLater(Client& client) {
    // The caller of send() is in the middle of its own work: it hears of the loss from
    // the event loop.
    if (const int id = detach(client, true))
        QMetaObject::invokeMethod(
            this, [this, id] { emit clientLeft(id); }, Qt::QueuedConnection);
}

void ShareServer::drop(int id) {
    Client* client = clientById(id);
    if (!client) return;
    if (detach(*client, true)) emit clientLeft(id);
}

void ShareServer::pauseReading(int id, bool paused) {
    Client* client = clientById(id);
    if (!client || client->paused == paused) return;
    client->paused = paused;
    client->channel()->setReading(!paused);
    if (paused)
        watchDeparture(*client);
    else
        stopWatchingDeparture(*client);
}

// A paused client is not read, so its end of stream would wait behind its bytes while
// its queued frames still went to the telescope. Its hang-up alone is watched instead (see
// platform/ShareSocket): an end of stream, a reset, a pty master whose slave nobody holds.
void ShareServer::watchDeparture(Client& client) {
    QString why;
    const quint64 key = client.key;
    if (!client.channel()->watchDeparture([this, key](int code) { onDeparture(key, code); },
                                          &why))
        qCWarning(lcShare).noquote()
            << "client" << client.id << "is seen leaving only once it is read again:" << why;
}

// Before its descriptor closes or its reader takes over again.
void ShareServer::stopWatchingDeparture(Client& client) {
    if (client.channel()) client.channel()->stopWatchingDeparture();
}

void ShareServer::onDeparture(quint64 key, int code) {
    // A slot told of an earlier one may have dropped or resumed this one.
    Client* client = clientByKey(key);
    if (!client || !client->channel() || !client->channel()->departureWatched()) return;
    if (!client->pty && code != 0)
        qCInfo(lcShare).noquote() << "client" << client->id
                                  << "connection failed:" << errorText(code);
    // What it wrote and we did not read is not its to send any more.
    if (const int id = detach(*client, false)) emit clientLeft(id);
}

// The client is gone from the share's books; its id is returned (0 when there was
// none). A connection is closed; a pty whose program left stays for the next one, and
// one whose program we end (hangUp) is replaced by a fresh one behind the same link.
int ShareServer::detach(Client& client, bool hangUp) {
    stopWatchingDeparture(client);
    const int id = client.id;
    if (id) qCInfo(lcShare) << "client" << id << "left";
    client.id = 0;
    client.paused = false;
    if (!client.pty) {
        removeClient(client);
        return id;
    }
    if (hangUp)
        reopenPty(client);
    else
        client.pty->forgetProgram();
    return id;
}

void ShareServer::reopenPty(Client& client) {
    client.id = 0;
    client.paused = false;
    stopWatchingDeparture(client);
    client.pty->close();
    QString problem;
    if (openPty(client, &problem)) return;
    qCWarning(lcShare).noquote() << problem;
    removeClient(client);
    QMetaObject::invokeMethod(
        this, [this, problem] { emit shareError(problem); }, Qt::QueuedConnection);
}

} // namespace caelidor
