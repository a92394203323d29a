// The TCP bridge on Winsock: the same steps as on Linux, a non-blocking connect waited
// for through the event loop (a QSocketNotifier on the SOCKET), a name look-up on a
// thread of its own.
#include "platform/TcpLink.h"

#include "platform/SerialPort.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <thread>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

namespace caelidor {

namespace {

Q_LOGGING_CATEGORY(lcTcp, "caelidor.link.tcp", QtInfoMsg)

constexpr int kConnectTimeoutMs = 5000;
// As on Linux: a bridge that vanishes silently is found after 5 s idle and probes 2 s
// apart (Windows sends ten of them).
constexpr ULONG kKeepIdleMs = 5000;
constexpr ULONG kKeepIntervalMs = 2000;

// Winsock is started once for the process, before the first socket.
void startWinsock() {
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw PortOpenError(started);
}

void runUntil(QEventLoop& loop, const QDeadlineTimer& deadline) {
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX)));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

using Addresses = std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)>;

// The look-up's state, shared with its thread, which may outlive a caller that gave up.
struct Lookup {
    std::atomic<bool> done{false};
    int status = 0;
    ADDRINFOW* result = nullptr;
    ~Lookup() {
        if (result) ::FreeAddrInfoW(result);
    }
};

ADDRINFOW streamHints(int flags) {
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV | flags;
    return hints;
}

Addresses resolve(const QString& host, quint16 port, const QDeadlineTimer& deadline) {
    const std::wstring name = host.toStdWString();
    const std::wstring service = std::to_wstring(port);
    ADDRINFOW* found = nullptr;
    const ADDRINFOW numeric = streamHints(AI_NUMERICHOST);
    if (::GetAddrInfoW(name.c_str(), service.c_str(), &numeric, &found) == 0)
        return {found, &::FreeAddrInfoW};

    auto lookup = std::make_shared<Lookup>();
    QEventLoop loop;
    // The thread wakes the loop through a queued call; the loop may be gone by then.
    QPointer<QEventLoop> waiting(&loop);
    std::thread([lookup, name, service, waiting] {
        const ADDRINFOW hints = streamHints(0);
        lookup->status = ::GetAddrInfoW(name.c_str(), service.c_str(), &hints, &lookup->result);
        lookup->done.store(true, std::memory_order_release);
        QMetaObject::invokeMethod(qApp, [waiting] {
            if (waiting) waiting->quit();
        }, Qt::QueuedConnection);
    }).detach();
    if (!lookup->done.load(std::memory_order_acquire)) runUntil(loop, deadline);
    if (!lookup->done.load(std::memory_order_acquire)) throw PortOpenError(WSAETIMEDOUT);
    if (lookup->status != 0 || !lookup->result) {
        qCWarning(lcTcp) << "unknown host" << host << "error" << lookup->status;
        throw PortOpenError(WSAHOST_NOT_FOUND);
    }
    return {std::exchange(lookup->result, nullptr), &::FreeAddrInfoW};
}

QString numericHost(const ADDRINFOW& address) {
    wchar_t text[NI_MAXHOST] = L"?";
    ::GetNameInfoW(address.ai_addr, int(address.ai_addrlen), text, NI_MAXHOST, nullptr, 0,
                   NI_NUMERICHOST);
    return QString::fromWCharArray(text);
}

void setOption(SOCKET s, int level, int name, int value) {
    if (::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value) != 0) {
        const int code = ::WSAGetLastError();
        ::closesocket(s);
        throw PortSetupError(code);
    }
}

// Keep-alive probes after 5 s idle, 2 s apart.
void setKeepAlive(SOCKET s) {
    tcp_keepalive settings{1, kKeepIdleMs, kKeepIntervalMs};
    DWORD returned = 0;
    if (::WSAIoctl(s, SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned,
                   nullptr, nullptr) != 0) {
        const int code = ::WSAGetLastError();
        ::closesocket(s);
        throw PortSetupError(code);
    }
}

SOCKET connectTo(const ADDRINFOW& address, const QDeadlineTimer& deadline, int& error) {
    const SOCKET s = ::WSASocketW(address.ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return INVALID_SOCKET;
    }
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        error = ::WSAGetLastError();
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    // Each request is one byte or a short frame: send it now, not after the next one.
    setOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(s, SOL_SOCKET, SO_KEEPALIVE, 1);
    setKeepAlive(s);

    if (::connect(s, address.ai_addr, int(address.ai_addrlen)) == 0) return s;
    if (::WSAGetLastError() != WSAEWOULDBLOCK) {
        error = ::WSAGetLastError();
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    {
        QEventLoop loop;
        QSocketNotifier writable(qintptr(s), QSocketNotifier::Write);
        QSocketNotifier failed(qintptr(s), QSocketNotifier::Exception);
        QObject::connect(&writable, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        QObject::connect(&failed, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        runUntil(loop, deadline);
    }
    // Windows reports a refused connect through the exception set, not as writable.
    WSAPOLLFD p{s, POLLWRNORM, 0};
    const int ready = ::WSAPoll(&p, 1, 0);
    int soError = 0;
    int size = sizeof soError;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size) != 0)
        soError = ::WSAGetLastError();
    if (soError == 0 && ready > 0 && (p.revents & POLLWRNORM)) return s;
    error = soError != 0 ? soError : WSAETIMEDOUT;
    ::closesocket(s);
    return INVALID_SOCKET;
}

} // namespace

qintptr connectTcp(const TcpAddress& address) {
    startWinsock();
    const QDeadlineTimer deadline(kConnectTimeoutMs);
    const Addresses candidates = resolve(address.host, address.port, deadline);
    int error = WSAETIMEDOUT;
    for (const ADDRINFOW* candidate = candidates.get(); candidate; candidate = candidate->ai_next) {
        if (deadline.hasExpired()) break;
        const SOCKET s = connectTo(*candidate, deadline, error);
        if (s != INVALID_SOCKET) {
            qCDebug(lcTcp) << "connected to" << numericHost(*candidate) << address.port;
            return qintptr(s);
        }
        qCDebug(lcTcp) << "connect to" << numericHost(*candidate) << address.port
                       << "failed, error" << error;
    }
    throw PortOpenError(error);
}

} // namespace caelidor
