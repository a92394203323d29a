#include "platform/TcpLink.h"

#include "platform/ComPort.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace caelidor {

namespace {

Q_LOGGING_CATEGORY(lcTcp, "caelidor.link.tcp", QtInfoMsg)

// Long enough for a bridge on a slow WiFi link, short enough that a user who typed
// the wrong address is told in a moment.
constexpr int kConnectTimeoutMs = 5000;

// A bridge that vanishes silently is found within about 15 s: on an idle link after
// 5 s and three unanswered probes 2 s apart (11 s); while requests go out unacknowledged,
// after the user time-out of 10 s.
constexpr int kKeepIdleS = 5;
constexpr int kKeepIntervalS = 2;
constexpr int kKeepCount = 3;
constexpr int kUserTimeoutMs = 10000;

constexpr QLatin1StringView kScheme("tcp://");
constexpr int kMaxPortDigits = 5;

// Runs the event loop until the loop is told to quit or the deadline passes. Timers
// and painting go on, so the window never freezes; user input (clicks, keys, the
// window's close button) waits until we are done, so no handler of the window runs
// in the middle of the Open that called us.
void runUntil(QEventLoop& loop, const QDeadlineTimer& deadline) {
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX)));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QList<QHostAddress> resolve(const QString& host, const QDeadlineTimer& deadline) {
    QHostAddress literal;
    if (literal.setAddress(host)) return {literal};

    QEventLoop loop;
    std::optional<QHostInfo> result;
    const int id = QHostInfo::lookupHost(host, &loop, [&](const QHostInfo& info) {
        result = info;
        loop.quit();
    });
    if (!result) runUntil(loop, deadline);
    if (!result) {
        QHostInfo::abortHostLookup(id);
        throw EComHandle(ETIMEDOUT);
    }
    if (result->error() != QHostInfo::NoError || result->addresses().isEmpty()) {
        qCWarning(lcTcp) << "unknown host" << host << result->errorString();
        throw EComHandle(ENXIO);
    }
    return result->addresses();
}

void setOption(int fd, int level, int name, int value) {
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0) {
        const int code = errno;
        ::close(fd);
        throw EComState(code);
    }
}

// The connected socket, or -1 with error set.
int connectTo(const QHostAddress& address, quint16 port, const QDeadlineTimer& deadline,
              int& error) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *in;
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        length = sizeof *in6;
    }

    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // Each request is one byte or a short frame: send it now, not after the next one.
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleS);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalS);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
    setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kUserTimeoutMs);

    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) return fd;
    if (errno != EINPROGRESS) {
        error = errno;
        ::close(fd);
        return -1;
    }
    {
        QEventLoop loop;
        QSocketNotifier writable(fd, QSocketNotifier::Write);
        QObject::connect(&writable, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        runUntil(loop, deadline);
    }
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0) {
        error = ETIMEDOUT;
        ::close(fd);
        return -1;
    }
    int soError = 0;
    socklen_t size = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size) != 0) soError = errno;
    if (soError == 0) return fd;
    error = soError;
    ::close(fd);
    return -1;
}

} // namespace

bool isTcpName(const QString& name) {
    return name.startsWith(kScheme, Qt::CaseInsensitive);
}

std::optional<TcpAddress> parseTcpAddress(const QString& name) {
    if (!isTcpName(name)) return std::nullopt;
    const QString rest = name.mid(kScheme.size());
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return std::nullopt;
    QString host = rest.left(colon);
    const QString digits = rest.mid(colon + 1);

    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        return std::nullopt; // an IPv6 address needs its brackets
    const bool hostOk = !host.isEmpty() && std::none_of(host.begin(), host.end(), [](QChar c) {
        return c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('[') ||
               c == QLatin1Char(']') || c == QLatin1Char('@');
    });
    const bool digitsOk = !digits.isEmpty() && digits.size() <= kMaxPortDigits &&
                          std::all_of(digits.begin(), digits.end(), [](QChar c) {
                              return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                          });
    if (!hostOk || !digitsOk) return std::nullopt;
    const uint port = digits.toUInt();
    if (port == 0 || port > 65535) return std::nullopt;
    return TcpAddress{host, quint16(port)};
}

int connectTcp(const TcpAddress& address) {
    const QDeadlineTimer deadline(kConnectTimeoutMs);
    const QList<QHostAddress> candidates = resolve(address.host, deadline);
    int error = ETIMEDOUT;
    for (const QHostAddress& candidate : candidates) {
        if (deadline.hasExpired()) break;
        const int fd = connectTo(candidate, address.port, deadline, error);
        if (fd >= 0) {
            qCDebug(lcTcp) << "connected to" << candidate << address.port;
            return fd;
        }
        qCDebug(lcTcp) << "connect to" << candidate << address.port << "failed, errno" << error;
    }
    throw EComHandle(error);
}

} // namespace caelidor
