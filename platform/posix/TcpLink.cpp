#include "platform/TcpLink.h"

#include "platform/SerialPort.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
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

// Runs the event loop until the loop is told to quit or the deadline passes. Timers
// and painting go on, so the window never freezes; user input (clicks, keys, the
// window's close button) waits until we are done, so no handler of the window runs
// in the middle of the open() that called us.
void runUntil(QEventLoop& loop, const QDeadlineTimer& deadline) {
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX)));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// The addresses of one look-up, freed with it.
using Addresses = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// A name look-up blocks inside the C library, so it runs on a thread of its own; the event
// loop waits on its eventfd. Past the deadline the thread is left to finish alone: the
// state it writes is shared and freed by whichever side lets go last.
struct Lookup {
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic<bool> done{false};
    int status = 0;
    addrinfo* result = nullptr;
    ~Lookup() {
        if (wake >= 0) ::close(wake);
        if (result) ::freeaddrinfo(result);
    }
};

addrinfo streamHints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | flags;
    return hints;
}

Addresses resolve(const QString& host, quint16 port, const QDeadlineTimer& deadline) {
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    addrinfo* found = nullptr;
    const addrinfo numeric = streamHints(AI_NUMERICHOST);
    if (::getaddrinfo(name.constData(), service.constData(), &numeric, &found) == 0)
        return {found, &::freeaddrinfo};

    auto lookup = std::make_shared<Lookup>();
    if (lookup->wake < 0) throw PortOpenError(errno);
    std::thread([lookup, name, service] {
        const addrinfo hints = streamHints(0);
        lookup->status =
            ::getaddrinfo(name.constData(), service.constData(), &hints, &lookup->result);
        lookup->done.store(true, std::memory_order_release);
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(lookup->wake, &one, sizeof one);
    }).detach();
    {
        QEventLoop loop;
        QSocketNotifier answered(lookup->wake, QSocketNotifier::Read);
        QObject::connect(&answered, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        if (!lookup->done.load(std::memory_order_acquire)) runUntil(loop, deadline);
    }
    if (!lookup->done.load(std::memory_order_acquire)) throw PortOpenError(ETIMEDOUT);
    if (lookup->status != 0 || !lookup->result) {
        qCWarning(lcTcp) << "unknown host" << host << ::gai_strerror(lookup->status);
        throw PortOpenError(ENXIO);
    }
    return {std::exchange(lookup->result, nullptr), &::freeaddrinfo};
}

QString numericHost(const addrinfo& address) {
    char text[NI_MAXHOST] = "?";
    ::getnameinfo(address.ai_addr, address.ai_addrlen, text, sizeof text, nullptr, 0,
                  NI_NUMERICHOST);
    return QString::fromLatin1(text);
}

void setOption(int fd, int level, int name, int value) {
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0) {
        const int code = errno;
        ::close(fd);
        throw PortSetupError(code);
    }
}

// The connected socket, or -1 with error set.
int connectTo(const addrinfo& address, const QDeadlineTimer& deadline, int& error) {
    const int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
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

    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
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

qintptr connectTcp(const TcpAddress& address) {
    const QDeadlineTimer deadline(kConnectTimeoutMs);
    const Addresses candidates = resolve(address.host, address.port, deadline);
    int error = ETIMEDOUT;
    for (const addrinfo* candidate = candidates.get(); candidate; candidate = candidate->ai_next) {
        if (deadline.hasExpired()) break;
        const int fd = connectTo(*candidate, deadline, error);
        if (fd >= 0) {
            qCDebug(lcTcp) << "connected to" << numericHost(*candidate) << address.port;
            return fd;
        }
        qCDebug(lcTcp) << "connect to" << numericHost(*candidate) << address.port << "failed, errno"
                       << error;
    }
    throw PortOpenError(error);
}

} // namespace caelidor
