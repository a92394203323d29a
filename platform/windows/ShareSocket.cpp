// The share's sockets on Windows: Winsock, with Qt's socket notifier on each SOCKET.
// Windows tells of a peer's end of stream only behind the bytes before it, so a client
// not being read is watched by reading its bytes aside until it is read again.
#include "platform/ShareSocket.h"

#include "platform/ShareSocketParts.h"

#include <QSocketNotifier>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

// Windows 10's socket options (ws2ipdef.h), which Debian's mingw-w64 headers lack.
#ifndef TCP_MAXRT
#define TCP_MAXRT 5
#endif
#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16
#endif

namespace caelidor::shareSocket {

namespace {

SOCKET sock(ShareHandle handle) {
    return SOCKET(handle);
}

// Winsock is started once for the life of the process, before the first socket.
bool started(int* code) {
    // The static is set by the first call and kept, so a start that failed is not tried again:
    // later calls hand back the same code. No WSACleanup matches it here.
    static const int status = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    *code = status;
    return status == 0;
}

// Both flags ask for numbers, so no name lookup can hold up the caller. The "?" texts are what is
// shown if getnameinfo fills in nothing. hostOnly, when given, gets the host without the port.
QString addressOf(const sockaddr* address, int size, QString* hostOnly = nullptr) {
    char host[NI_MAXHOST] = "?";
    char service[NI_MAXSERV] = "?";
    ::getnameinfo(address, size, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    const QString name = QString::fromLatin1(host);
    if (hostOnly) *hostOnly = name;
    return addressText(name, QString::fromLatin1(service), address->sa_family == AF_INET6);
}

// The loops in ReadingWatch::readable and acceptOne end on WSAEWOULDBLOCK; on a blocking socket
// they would stop the thread instead.
bool setNonBlocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

// Reads a client's bytes into held so that the end of stream behind them comes into sight. The
// notifier and the byte array are borrowed and must outlive the watch, whose destructor still
// switches the notifier off. What lands in held came earlier in the stream than anything still in
// the socket, so it has to be used first.
class ReadingWatch : public DepartureWatch {
public:
    ReadingWatch(SOCKET s, QSocketNotifier* reader, QByteArray* held, qsizetype maxHeld,
                 std::function<void(int)> departed)
        : socket_(s), reader_(reader), held_(held), maxHeld_(maxHeld),
          departed_(std::move(departed)) {
        reader_->setEnabled(true);
    }
    ~ReadingWatch() override { reader_->setEnabled(false); }

    void readable() override {
        char buffer[4096];
        // The request shrinks to the room left, so held never grows past maxHeld here: with
        // maxHeld 10000 and held empty, the reads ask for at most 4096, 4096 and 1808 bytes, and
        // the loop ends. If held is already full, nothing is read and the notifier just goes off.
        while (held_->size() < maxHeld_) {
            const int n = ::recv(socket_, buffer,
                                 int(qMin<qsizetype>(sizeof buffer, maxHeld_ - held_->size())), 0);
            if (n > 0) {
                held_->append(buffer, n);
                continue;
            }
            // Code 0 stands for an orderly end of stream, any other for a Winsock error.
            // WSAEWOULDBLOCK means the socket is empty for now: the notifier stays on and the next
            // bytes bring us back.
            const int code = n == 0 ? 0 : ::WSAGetLastError();
            if (code == WSAEWOULDBLOCK) return;
            // It may destroy this watch, and with it departed_.
            const auto departed = departed_;
            departed(code);
            return;
        }
        // Full: its end is seen once it is read again.
        reader_->setEnabled(false);
    }

private:
    SOCKET socket_;
    QSocketNotifier* reader_;
    QByteArray* held_;
    qsizetype maxHeld_;
    std::function<void(int)> departed_;
};

} // namespace

// The system allocates the text, hence LocalFree. Its messages end in a full stop and a line
// break, so the trimming must come first or the stop would not be found: "Access is denied." with
// its line break and code 5 gives "Access is denied (5)". A code the system has no text for gives
// "error" and the number.
QString errorText(int code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text),
                                     0, nullptr);
    QString s = n && text ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
    if (text) ::LocalFree(text);
    while (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return (s.isEmpty() ? QStringLiteral("error") : s) + QStringLiteral(" (%1)").arg(code);
}

// Tries every address the host resolves to and goes on past those that fail. port is read and
// written: it ends as the port really bound.
bool listenAll(const QString& host, quint16* port, int backlog, std::vector<Listening>* out,
               QString* problem) {
    int code = 0;
    if (!started(&code)) {
        *problem = errorText(code);
        return false;
    }
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    ADDRINFOW* found = nullptr;
    const std::wstring name = host.toStdWString();
    const std::wstring service = QString::number(*port).toStdWString();
    if (const int status = ::GetAddrInfoW(name.c_str(), service.c_str(), &hints, &found)) {
        *problem = errorText(status);
        return false;
    }
    std::vector<Listening> made;
    int failure = 0;
    for (const ADDRINFOW* candidate = found; candidate; candidate = candidate->ai_next) {
        sockaddr_storage address{};
        std::memcpy(&address, candidate->ai_addr, candidate->ai_addrlen);
        // With port 0 the system picks a port for the first address that binds, and *port then
        // holds it, so the later addresses ask for that same number. This is why the port is set
        // here again and not taken from the lookup, which still has 0. IPv4 and IPv6 can share the
        // number because an IPv6 socket on Windows takes only IPv6 by default.
        if (address.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in&>(address).sin_port = htons(*port);
        else if (address.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(*port);
        const SOCKET s = ::WSASocketW(candidate->ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            // An address family this machine lacks is passed over without counting as a failure.
            if (::WSAGetLastError() != WSAEAFNOSUPPORT) failure = ::WSAGetLastError();
            continue;
        }
        // Windows' SO_REUSEADDR would let another program take the port from under us; a
        // port whose last connections are in TIME_WAIT may be bound again anyway.
        const BOOL on = TRUE;
        ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof on);
        sockaddr_storage bound{};
        int size = sizeof bound;
        if (::bind(s, reinterpret_cast<sockaddr*>(&address), int(candidate->ai_addrlen)) != 0 ||
            ::listen(s, backlog) != 0 ||
            ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size) != 0 ||
            !setNonBlocking(s)) {
            // Read before closesocket, which may replace the last error.
            const int error = ::WSAGetLastError();
            if (error != WSAEADDRNOTAVAIL && error != WSAEAFNOSUPPORT) failure = error;
            ::closesocket(s);
            continue;
        }
        *port = ntohs(bound.ss_family == AF_INET6
                          ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                          : reinterpret_cast<sockaddr_in&>(bound).sin_port);
        made.push_back({ShareHandle(s), addressOf(reinterpret_cast<sockaddr*>(&bound), size)});
    }
    ::FreeAddrInfoW(found);
    // failure holds the last error that counted, or 0 if addresses were only passed over.
    return keepListening(made, failure, WSAEADDRNOTAVAIL, out, problem);
}

// Takes one connection a call. handle, peer and peerHost are written only for Taken, code only for
// Failed.
Accept acceptOne(ShareHandle listener, ShareHandle* handle, QString* peer, QString* peerHost,
                 int* code) {
    for (;;) {
        sockaddr_storage address{};
        int size = sizeof address;
        const SOCKET s = ::accept(sock(listener), reinterpret_cast<sockaddr*>(&address), &size);
        if (s != INVALID_SOCKET) {
            // Kept from child processes, as the listener is; non-blocking as it is.
            ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
            setNonBlocking(s);
            *handle = ShareHandle(s);
            *peer = addressOf(reinterpret_cast<sockaddr*>(&address), size, peerHost);
            return Accept::Taken;
        }
        const int error = ::WSAGetLastError();
        // Reset by its peer before it was taken: the next one.
        if (error == WSAECONNRESET || error == WSAEINTR) continue;
        if (error == WSAEWOULDBLOCK) return Accept::None;
        *code = error;
        return Accept::Failed;
    }
}

// Turns off Nagle's algorithm, which would hold a small write back until earlier data is
// acknowledged.
void sendAtOnce(ShareHandle handle) {
    const BOOL on = TRUE;
    ::setsockopt(sock(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                 sizeof on);
}

// Keepalive finds a silent peer on an idle connection: idle 30, interval 5 and count 3 give it up
// after about 45 seconds. The retransmission limit covers the other case, sent data that is never
// acknowledged. On false, options set before the failing one stay in force.
bool watchForDeadPeer(ShareHandle handle, int idleSeconds, int intervalSeconds, int count,
                      int userTimeoutMs, int* code) {
    const SOCKET s = sock(handle);
    // The idle time and the interval in one call that every Windows knows.
    tcp_keepalive values{1, ULONG(idleSeconds) * 1000, ULONG(intervalSeconds) * 1000};
    DWORD returned = 0;
    if (::WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
                   nullptr) != 0) {
        *code = ::WSAGetLastError();
        return false;
    }
    // The number of probes, and the retransmission limit in whole seconds (rounded up).
    const DWORD probes = DWORD(count);
    // 1500 ms becomes 2 s, and 1 ms becomes 1 s where plain division would give 0.
    const DWORD maxRetransmitSeconds = DWORD((userTimeoutMs + 999) / 1000);
    if (::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char*>(&probes),
                     sizeof probes) != 0 ||
        ::setsockopt(s, IPPROTO_TCP, TCP_MAXRT,
                     reinterpret_cast<const char*>(&maxRetransmitSeconds),
                     sizeof maxRetransmitSeconds) != 0) {
        *code = ::WSAGetLastError();
        return false;
    }
    return true;
}

// size must be above zero and fit an int: recv returns 0 for an empty buffer too, which would read
// as Ended. count is set only for Done.
Io readSome(ShareHandle handle, char* buffer, qsizetype size, qsizetype* count, int* code) {
    const int n = ::recv(sock(handle), buffer, int(size), 0);
    if (n > 0) {
        *count = n;
        return Io::Done;
    }
    if (n == 0) {
        *code = 0;
        return Io::Ended;
    }
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINTR) return Io::WouldBlock;
    *code = error;
    return Io::Failed;
}

// May send less than size; count tells how much, and the rest is the caller's to send again. size
// must be above zero, since a send of 0 bytes comes out as Failed with WSAECONNRESET.
Io writeSome(ShareHandle handle, bool, const char* bytes, qsizetype size, qsizetype* count,
             int* code) {
    const int n = ::send(sock(handle), bytes, int(size), 0);
    if (n > 0) {
        *count = n;
        return Io::Done;
    }
    const int error = n < 0 ? ::WSAGetLastError() : WSAECONNRESET;
    if (error == WSAEWOULDBLOCK) return Io::WouldBlock;
    *code = error;
    return Io::Failed;
}

void closeDescriptor(ShareHandle handle) {
    ::closesocket(sock(handle));
}

// Asks without waiting and leaves the stream as it was. While bytes wait unread, the peek returns
// 1 and the answer is no, even if an end of stream stands behind them; a hang-up or error flag
// from the poll answers yes before that.
bool peerHasLeft(ShareHandle handle, bool) {
    const SOCKET s = sock(handle);
    WSAPOLLFD p{s, POLLRDNORM, 0};
    if (::WSAPoll(&p, 1, 0) != 1) return false;
    if (p.revents & (POLLHUP | POLLERR)) return true;
    if (!(p.revents & POLLRDNORM)) return false;
    // An end of stream with nothing before it: a look that takes nothing.
    char c;
    const int n = ::recv(s, &c, 1, MSG_PEEK);
    return n == 0 || (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK);
}

// Creating the watch switches reader on and destroying it switches reader off. The watch connects
// no signal itself: readable() has to be called when reader fires. departed may destroy the watch
// from inside that call.
std::unique_ptr<DepartureWatch> watchDeparture(ShareHandle handle, bool, QObject*,
                                               QSocketNotifier* reader, QByteArray* held,
                                               qsizetype maxHeld,
                                               std::function<void(int code)> departed,
                                               QString*) {
    return std::make_unique<ReadingWatch>(sock(handle), reader, held, maxHeld,
                                          std::move(departed));
}

} // namespace caelidor::shareSocket
