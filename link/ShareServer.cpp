#include "link/ShareServer.h"

#include "platform/RawLine.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace caelidor {

Q_LOGGING_CATEGORY(lcShare, "caelidor.share", QtInfoMsg)

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");
constexpr int kBacklog = 8;
// A burst of connections is taken a few at a time so the window keeps turning.
constexpr int kMaxAcceptsPerEvent = 16;
// A master whose slave nobody holds reads EIO at once, and its notifier would fire
// without end: it is looked at again this often instead. A program that opens the slave
// is seen by its first bytes, so this delays only those.
constexpr int kPtyRetryMs = 200;
// Out of file descriptors, the waiting connection stays queued and the listener would
// wake us without end: wait a little before trying again.
constexpr int kAcceptRetryMs = 200;
// Unread input makes close() reset the connection; taking it first lets the peer read
// a plain end of stream. A flood is not worth more than this.
constexpr int kMaxDrainBeforeClose = 64 * 1024;
const QByteArray kPtsFolder = "/dev/pts/";
// A client leaves once, so one wake-up takes every departure there can be.
constexpr int kMaxDeparturesPerEvent = ShareServer::kMaxClients;

static_assert(ShareServer::kKeepIdleSeconds +
                      ShareServer::kKeepCount * ShareServer::kKeepIntervalSeconds <=
                  ShareServer::kDeadPeerSeconds &&
              ShareServer::kUserTimeoutMs <= ShareServer::kDeadPeerSeconds * 1000);

QString errorText(int code) {
    return QString::fromLocal8Bit(::strerror(code));
}

QString endpointText(const ShareEndpoint& endpoint) {
    if (endpoint.kind == ShareEndpoint::Kind::Pty) return QStringLiteral("pty:") + endpoint.path;
    const QString host = endpoint.host.isEmpty() ? kLoopback : endpoint.host;
    const bool bracket = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['));
    return QStringLiteral("tcp://%1:%2").arg(bracket ? '[' + host + ']' : host).arg(endpoint.port);
}

QString peerText(const sockaddr* address, socklen_t size) {
    char host[NI_MAXHOST] = "?";
    char service[NI_MAXSERV] = "?";
    ::getnameinfo(address, size, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    const QString name = QString::fromLatin1(host);
    return (address->sa_family == AF_INET6 ? '[' + name + ']' : name) + ':' +
           QString::fromLatin1(service);
}

// Closes a connection so that the peer reads the end of the stream.
void closeConnection(int fd) {
    char discard[4096];
    for (int taken = 0; taken < kMaxDrainBeforeClose;) {
        const ssize_t n = ::read(fd, discard, sizeof discard);
        if (n <= 0) break;
        taken += int(n);
    }
    ::close(fd);
}

void disposeNotifier(QSocketNotifier*& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    notifier->disconnect();
    // It may be delivering its own signal right now.
    notifier->deleteLater();
    notifier = nullptr;
}

// Tells the kernel to give up on a peer that stopped answering, see kDeadPeerSeconds.
bool watchForDeadPeer(int fd) {
    const auto set = [fd](int level, int name, int value) {
        return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
    };
    return set(SOL_SOCKET, SO_KEEPALIVE, 1) &&
           set(IPPROTO_TCP, TCP_KEEPIDLE, ShareServer::kKeepIdleSeconds) &&
           set(IPPROTO_TCP, TCP_KEEPINTVL, ShareServer::kKeepIntervalSeconds) &&
           set(IPPROTO_TCP, TCP_KEEPCNT, ShareServer::kKeepCount) &&
           set(IPPROTO_TCP, TCP_USER_TIMEOUT, ShareServer::kUserTimeoutMs);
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

// Whether the share may put its link at path: nothing there, or a link to a
// pseudo-terminal's slave: ours, or left by a run that did not end cleanly, even when
// that number now belongs to another terminal (only the link goes, never what it points
// to). Anything else belongs to someone and is never replaced. *replace says whether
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

struct ShareServer::Listener {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    size_t endpoint = 0; // index among the TCP endpoints
    quint16 port = 0;
};

struct ShareServer::Channel {
    quint64 key = 0;
    bool pty = false;
    int fd = -1; // the connection, or the pty's master
    int id = 0;  // 0 while no program has written to the pty
    QString peer;
    bool paused = false;
    bool departureWatched = false; // in the server's epoll set while paused
    QByteArray pending;
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
    // A pty only.
    QString linkPath;
    QByteArray slaveName;
    QTimer* retry = nullptr;
};

ShareServer::ShareServer(QObject* parent) : QObject(parent) {}

ShareServer::~ShareServer() {
    std::vector<int> left;
    closeAll(left);
    for (auto& listener : listeners_) {
        disposeNotifier(listener->notifier);
        ::close(listener->fd);
    }
    disposeNotifier(departures_);
    if (epollFd_ >= 0) ::close(epollFd_);
}

bool ShareServer::listen(const std::vector<ShareEndpoint>& endpoints, QString* error) {
    stop();
    QString problem;
    size_t tcpIndex = 0;
    for (const ShareEndpoint& endpoint : endpoints) {
        if (endpoint.kind == ShareEndpoint::Kind::Tcp) {
            if (!listenTcp(endpoint, tcpIndex++, &problem)) break;
            continue;
        }
        if (endpoint.path.isEmpty()) {
            problem = QStringLiteral("cannot share on pty: no path given");
            break;
        }
        bool replace = false;
        QString why;
        if (!linkPlaceFree(QFile::encodeName(endpoint.path), &replace, &why)) {
            problem = linkRefusal(endpoint.path, why);
            break;
        }
        const QString folder = QFileInfo(endpoint.path).absolutePath();
        struct stat node {};
        if (::stat(QFile::encodeName(folder).constData(), &node) != 0 || !S_ISDIR(node.st_mode)) {
            problem = linkRefusal(endpoint.path,
                                  QStringLiteral("the folder %1 does not exist").arg(folder));
            break;
        }
        ptyPaths_.push_back(endpoint.path);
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

bool ShareServer::listenTcp(const ShareEndpoint& endpoint, size_t index, QString* problem) {
    QString host = endpoint.host.isEmpty() ? kLoopback : endpoint.host;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const QString where = endpointText(endpoint);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(endpoint.port);
    if (const int status =
            ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found)) {
        *problem = QStringLiteral("cannot listen on %1: %2")
                       .arg(where, QString::fromLocal8Bit(::gai_strerror(status)));
        return false;
    }
    // A name may give both families (localhost): each gets a listener on the same port.
    // A family the machine lacks is no failure while the other one works.
    quint16 port = endpoint.port;
    int failure = 0;
    bool any = false;
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        sockaddr_storage address{};
        std::memcpy(&address, candidate->ai_addr, candidate->ai_addrlen);
        if (address.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in&>(address).sin_port = htons(port);
        else if (address.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(port);
        const int fd =
            ::socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            if (errno != EAFNOSUPPORT) failure = errno;
            continue;
        }
        const int on = 1;
        // A restart must not wait for the last run's connections to time out.
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage bound{};
        socklen_t size = sizeof bound;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), candidate->ai_addrlen) != 0 ||
            ::listen(fd, kBacklog) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
            if (errno != EADDRNOTAVAIL && errno != EAFNOSUPPORT) failure = errno;
            ::close(fd);
            continue;
        }
        port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                                 : reinterpret_cast<sockaddr_in&>(bound).sin_port);
        auto listener = std::make_unique<Listener>();
        listener->fd = fd;
        listener->endpoint = index;
        listener->port = port;
        listener->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        Listener* raw = listener.get();
        connect(listener->notifier, &QSocketNotifier::activated, this,
                [this, raw] { onAcceptable(raw); });
        listeners_.push_back(std::move(listener));
        qCInfo(lcShare).noquote() << "listening on"
                                  << peerText(reinterpret_cast<sockaddr*>(&bound), size);
        any = true;
    }
    ::freeaddrinfo(found);
    if (failure != 0 || !any) {
        *problem = QStringLiteral("cannot listen on %1: %2")
                       .arg(where, errorText(failure ? failure : EADDRNOTAVAIL));
        return false;
    }
    return true;
}

void ShareServer::stop() {
    std::vector<int> left;
    closeAll(left);
    for (auto& listener : listeners_) {
        disposeNotifier(listener->notifier);
        ::close(listener->fd);
    }
    listeners_.clear();
    ptyPaths_.clear();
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
    for (const QString& path : ptyPaths_) {
        Channel& channel = addChannel(true);
        channel.linkPath = path;
        QString problem;
        if (!openPty(channel, &problem)) {
            removeChannel(channel);
            qCWarning(lcShare).noquote() << problem;
            problems << problem;
        }
    }
    for (const QString& problem : problems)
        emit shareError(problem);
}

void ShareServer::closeAll(std::vector<int>& left) {
    for (auto& channel : channels_) {
        if (channel->id) {
            qCInfo(lcShare) << "client" << channel->id << "left";
            left.push_back(channel->id);
        }
        channel->id = 0;
        if (channel->pty) {
            closePty(*channel);
        } else {
            stopWatchingDeparture(*channel);
            disposeNotifier(channel->reader);
            disposeNotifier(channel->writer);
            closeConnection(channel->fd);
        }
    }
    channels_.clear();
}

void ShareServer::emitLeft(const std::vector<int>& left) {
    for (const int id : left)
        emit clientLeft(id);
}

int ShareServer::clientCount() const {
    int count = 0;
    for (const auto& channel : channels_)
        count += channel->id != 0;
    return count;
}

std::vector<quint16> ShareServer::tcpPorts() const {
    std::vector<quint16> ports;
    for (const auto& listener : listeners_)
        if (ports.size() <= listener->endpoint) ports.push_back(listener->port);
    return ports;
}

bool ShareServer::hasListener(const Listener* listener) const {
    for (const auto& held : listeners_)
        if (held.get() == listener) return true;
    return false;
}

ShareServer::Channel* ShareServer::channelByKey(quint64 key) const {
    for (const auto& channel : channels_)
        if (channel->key == key) return channel.get();
    return nullptr;
}

ShareServer::Channel* ShareServer::channelById(int id) const {
    if (id <= 0) return nullptr;
    for (const auto& channel : channels_)
        if (channel->id == id) return channel.get();
    return nullptr;
}

ShareServer::Channel& ShareServer::addChannel(bool pty) {
    auto channel = std::make_unique<Channel>();
    channel->key = nextKey_++;
    channel->pty = pty;
    channels_.push_back(std::move(channel));
    return *channels_.back();
}

void ShareServer::watch(Channel& channel) {
    const quint64 key = channel.key;
    channel.reader = new QSocketNotifier(channel.fd, QSocketNotifier::Read, this);
    connect(channel.reader, &QSocketNotifier::activated, this, [this, key] { onReadable(key); });
    channel.writer = new QSocketNotifier(channel.fd, QSocketNotifier::Write, this);
    channel.writer->setEnabled(false);
    connect(channel.writer, &QSocketNotifier::activated, this, [this, key] { onWritable(key); });
}

void ShareServer::removeChannel(Channel& channel) {
    if (channel.pty) {
        closePty(channel);
    } else {
        stopWatchingDeparture(channel);
        disposeNotifier(channel.reader);
        disposeNotifier(channel.writer);
        if (channel.fd >= 0) closeConnection(channel.fd);
        channel.fd = -1;
    }
    for (auto it = channels_.begin(); it != channels_.end(); ++it) {
        if (it->get() == &channel) {
            channels_.erase(it);
            return;
        }
    }
}

void ShareServer::onAcceptable(Listener* listener) {
    for (int accepted = 0; accepted < kMaxAcceptsPerEvent; ++accepted) {
        if (!hasListener(listener)) return; // a slot stopped the share
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        const int fd = ::accept4(listener->fd, reinterpret_cast<sockaddr*>(&address), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            qCWarning(lcShare).noquote() << "cannot accept a connection:" << errorText(errno);
            listener->notifier->setEnabled(false);
            QTimer::singleShot(kAcceptRetryMs, this, [this, listener] {
                if (hasListener(listener)) listener->notifier->setEnabled(true);
            });
            return;
        }
        const QString peer = peerText(reinterpret_cast<sockaddr*>(&address), size);
        if (!open_ || clientCount() >= kMaxClients) {
            // Accepted and closed at once, so the program learns now rather than after
            // its own time-out.
            qCInfo(lcShare).noquote()
                << "connection from" << peer << "closed:"
                << (open_ ? QStringLiteral("%1 programs are already attached").arg(kMaxClients)
                          : QStringLiteral("the hand control is not connected"));
            closeConnection(fd);
            continue;
        }
        // Each frame is a few bytes: send replies now, not after the next one.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (!watchForDeadPeer(fd)) {
            const QString why = errorText(errno);
            qCWarning(lcShare).noquote()
                << "connection from" << peer << "is not watched for a dead peer:" << why;
        }
        Channel& channel = addChannel(false);
        channel.fd = fd;
        watch(channel);
        attach(channel, peer);
    }
}

void ShareServer::attach(Channel& channel, const QString& peer) {
    channel.id = nextId_++;
    channel.peer = peer;
    qCInfo(lcShare).noquote() << "client" << channel.id << '(' + peer + ')' << "attached";
    emit clientArrived(channel.id, peer);
}

void ShareServer::onReadable(quint64 key) {
    Channel* channel = channelByKey(key);
    if (!channel || channel->fd < 0) return;
    char buffer[kMaxReadPerEvent];
    const ssize_t n = ::read(channel->fd, buffer, sizeof buffer);
    if (n > 0) {
        if (channel->id == 0) {
            // A program on the pty has spoken: it is a client from now on.
            if (clientCount() >= kMaxClients) {
                qCInfo(lcShare).noquote()
                    << "program on" << channel->linkPath << "hung up:" << kMaxClients
                    << "programs are already attached";
                recyclePty(*channel);
                return;
            }
            attach(*channel, channel->linkPath);
            channel = channelByKey(key);
            if (!channel || channel->id == 0) return;
        }
        emit bytesFromClient(channel->id, QByteArray(buffer, qsizetype(n)));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    const int code = n < 0 ? errno : 0;
    if (channel->pty) {
        // EIO: no process holds the slave any more.
        if (code != EIO)
            qCWarning(lcShare).noquote()
                << "pty" << channel->linkPath << "read failed:" << errorText(code);
        if (const int id = detach(*channel, false)) {
            emit clientLeft(id);
        } else {
            channel->reader->setEnabled(false);
            channel->retry->start();
        }
        return;
    }
    if (code != 0)
        qCInfo(lcShare).noquote() << "client" << channel->id
                                  << "connection failed:" << errorText(code);
    if (const int id = detach(*channel, false)) emit clientLeft(id);
}

void ShareServer::onPtyRetry(quint64 key) {
    Channel* channel = channelByKey(key);
    if (channel && channel->reader && channel->id == 0) channel->reader->setEnabled(true);
}

bool ShareServer::flush(Channel& channel) {
    while (!channel.pending.isEmpty()) {
        const char* data = channel.pending.constData();
        const size_t size = size_t(channel.pending.size());
        // A pty never raises SIGPIPE; a socket must be told not to.
        const ssize_t n = channel.pty ? ::write(channel.fd, data, size)
                                      : ::send(channel.fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            channel.pending.remove(0, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            channel.writer->setEnabled(true);
            return true;
        }
        qCInfo(lcShare).noquote() << "client" << channel.id
                                  << "write failed:" << errorText(n < 0 ? errno : EIO);
        return false;
    }
    channel.writer->setEnabled(false);
    return true;
}

void ShareServer::send(int id, const QByteArray& bytes) {
    Channel* channel = channelById(id);
    if (!channel || bytes.isEmpty()) return;
    const bool waiting = !channel->pending.isEmpty();
    channel->pending += bytes;
    if (!waiting && !flush(*channel)) {
        dropLater(*channel);
        return;
    }
    if (channel->pending.size() > kMaxPendingBytes) {
        qCWarning(lcShare) << "client" << id << "dropped: it left more than" << kMaxPendingBytes
                           << "bytes of replies unread";
        dropLater(*channel);
    }
}

void ShareServer::onWritable(quint64 key) {
    Channel* channel = channelByKey(key);
    if (!channel || channel->id == 0) return;
    if (flush(*channel)) return;
    if (const int id = detach(*channel, true)) emit clientLeft(id);
}

void ShareServer::dropLater(Channel& channel) {
    // The caller of send() is in the middle of its own work: it hears of the loss from
    // the event loop.
    if (const int id = detach(channel, true))
        QMetaObject::invokeMethod(
            this, [this, id] { emit clientLeft(id); }, Qt::QueuedConnection);
}

void ShareServer::drop(int id) {
    Channel* channel = channelById(id);
    if (!channel) return;
    if (detach(*channel, true)) emit clientLeft(id);
}

void ShareServer::pauseReading(int id, bool paused) {
    Channel* channel = channelById(id);
    if (!channel || channel->paused == paused) return;
    channel->paused = paused;
    channel->reader->setEnabled(!paused);
    if (paused)
        watchDeparture(*channel);
    else
        stopWatchingDeparture(*channel);
}

// A paused client is not read, so its end of stream would wait behind its bytes while
// its queued frames still went to the telescope. Its hang-up alone is watched instead:
// EPOLLRDHUP for a peer's end of stream; EPOLLHUP, always reported, for a reset and for
// a pty master whose slave nobody holds any more.
void ShareServer::watchDeparture(Channel& channel) {
    if (epollFd_ < 0) {
        epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (epollFd_ < 0) {
            const QString why = errorText(errno);
            qCWarning(lcShare).noquote()
                << "client" << channel.id << "is seen leaving only once it is read again:" << why;
            return;
        }
        departures_ = new QSocketNotifier(epollFd_, QSocketNotifier::Read, this);
        connect(departures_, &QSocketNotifier::activated, this, [this] { onDeparture(); });
    }
    epoll_event event{};
    event.events = EPOLLRDHUP;
    event.data.u64 = channel.key;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, channel.fd, &event) != 0) {
        const QString why = errorText(errno);
        qCWarning(lcShare).noquote()
            << "client" << channel.id << "is seen leaving only once it is read again:" << why;
        return;
    }
    channel.departureWatched = true;
}

// Before its descriptor closes or its reader takes over again; a hang-up still in the
// set would also be reported without end.
void ShareServer::stopWatchingDeparture(Channel& channel) {
    if (!channel.departureWatched) return;
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, channel.fd, nullptr);
    channel.departureWatched = false;
}

void ShareServer::onDeparture() {
    epoll_event events[kMaxDeparturesPerEvent];
    const int n = ::epoll_wait(epollFd_, events, kMaxDeparturesPerEvent, 0);
    for (int i = 0; i < n; ++i) {
        // A slot told of an earlier one may have dropped or resumed this one.
        Channel* channel = channelByKey(events[i].data.u64);
        if (!channel || !channel->departureWatched) continue;
        if (!channel->pty && (events[i].events & EPOLLERR)) {
            int code = 0;
            socklen_t size = sizeof code;
            ::getsockopt(channel->fd, SOL_SOCKET, SO_ERROR, &code, &size);
            if (code != 0)
                qCInfo(lcShare).noquote()
                    << "client" << channel->id << "connection failed:" << errorText(code);
        }
        // What it wrote and we did not read is not its to send any more.
        if (const int id = detach(*channel, false)) emit clientLeft(id);
    }
}

// The client is gone from the share's books; its id is returned (0 when there was
// none). A connection is closed; a pty whose program left stays for the next one, and
// one whose program we end (hangUp) is replaced by a fresh one behind the same link.
int ShareServer::detach(Channel& channel, bool hangUp) {
    stopWatchingDeparture(channel);
    const int id = channel.id;
    if (id) qCInfo(lcShare) << "client" << id << "left";
    channel.id = 0;
    if (!channel.pty) {
        removeChannel(channel);
        return id;
    }
    channel.pending.clear();
    channel.paused = false;
    if (hangUp)
        recyclePty(channel);
    else
        forgetSlave(channel);
    return id;
}

// The slave was let go: what we wrote that nobody read must not greet the next program,
// nor what a paused one wrote be taken for the next one's; the master is looked at again
// later rather than by a spinning notifier.
void ShareServer::forgetSlave(Channel& channel) {
    channel.writer->setEnabled(false);
    channel.reader->setEnabled(false);
    const int slave =
        ::open(channel.slaveName.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        ::tcflush(slave, TCIOFLUSH);
        ::close(slave);
    }
    ::tcflush(channel.fd, TCIFLUSH);
    channel.retry->start();
}

bool ShareServer::openPty(Channel& channel, QString* problem) {
    // The slave's line is set raw through the master before the link exists, so that no
    // program sees the pty echo its replies back.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[PATH_MAX] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0 || !setRawLine(master)) {
        const int code = errno;
        if (master >= 0) ::close(master);
        *problem = QStringLiteral("cannot share on pty:%1: no pseudo-terminal: %2")
                       .arg(channel.linkPath, errorText(code));
        return false;
    }
    const QByteArray path = QFile::encodeName(channel.linkPath);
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
        *problem = linkRefusal(channel.linkPath, why);
        return false;
    }
    channel.fd = master;
    channel.slaveName = name;
    watch(channel);
    const quint64 key = channel.key;
    channel.retry = new QTimer(this);
    channel.retry->setSingleShot(true);
    channel.retry->setInterval(kPtyRetryMs);
    connect(channel.retry, &QTimer::timeout, this, [this, key] { onPtyRetry(key); });
    qCInfo(lcShare).noquote() << "serving on pty:" + channel.linkPath
                              << '(' + QString::fromLocal8Bit(name) + ')';
    return true;
}

// Closing the master is the hang-up a program holding the slave sees.
void ShareServer::closePty(Channel& channel) {
    stopWatchingDeparture(channel);
    disposeNotifier(channel.reader);
    disposeNotifier(channel.writer);
    if (channel.retry) {
        channel.retry->stop();
        channel.retry->deleteLater();
        channel.retry = nullptr;
    }
    if (channel.fd >= 0) ::close(channel.fd);
    channel.fd = -1;
    // Only our own link goes: someone may have put something else there meanwhile.
    const QByteArray path = QFile::encodeName(channel.linkPath);
    struct stat node {};
    if (!channel.slaveName.isEmpty() && ::lstat(path.constData(), &node) == 0 &&
        S_ISLNK(node.st_mode) && linkTarget(path) == channel.slaveName)
        ::unlink(path.constData());
}

void ShareServer::recyclePty(Channel& channel) {
    channel.pending.clear();
    channel.paused = false;
    closePty(channel);
    QString problem;
    if (openPty(channel, &problem)) return;
    qCWarning(lcShare).noquote() << problem;
    removeChannel(channel);
    QMetaObject::invokeMethod(
        this, [this, problem] { emit shareError(problem); }, Qt::QueuedConnection);
}

} // namespace caelidor
