// The hand control's line on Windows: a loopback TCP listener the program reaches through
// a COM port named "tcp://127.0.0.1:PORT". The master is the connection it made; a later
// connection (the program opened its port again) takes the place of an ended one.
#include "tests/support/FakePty.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <winsock2.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

int msLeft(const QDeadlineTimer& deadline) {
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

SOCKET sock(int handle) {
    return SOCKET(handle);
}

void setNonBlocking(SOCKET s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}

// Whether s is ready for events within timeoutMs.
bool ready(int s, short events, int timeoutMs) {
    WSAPOLLFD p{sock(s), events, 0};
    return ::WSAPoll(&p, 1, timeoutMs) == 1 && p.revents != 0;
}

} // namespace

FakePty::FakePty() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        ::closesocket(s);
        return;
    }
    setNonBlocking(s);
    listener_ = int(s);
    slavePath_ = "tcp://127.0.0.1:" + QByteArray::number(ntohs(a.sin_port));
}

FakePty::~FakePty() {
    hangUp();
    ::WSACleanup();
}

void FakePty::hangUp() {
    if (master_ >= 0) {
        // A bridge whose hand control went away ends the connection: what the program
        // sent is taken first, so that it reads a plain end rather than a reset.
        char chunk[4096];
        while (::recv(sock(master_), chunk, sizeof chunk, 0) > 0) {
        }
        ::closesocket(sock(master_));
    }
    if (listener_ >= 0) ::closesocket(sock(listener_));
    master_ = listener_ = -1;
}

namespace {

// Takes the program's newest connection, if one waits, in place of the one before: what
// the old one still held is read first.
void acceptNewest(int listener, int* master, QByteArray* received) {
    if (listener < 0) return;
    for (;;) {
        const SOCKET s = ::accept(sock(listener), nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        setNonBlocking(s);
        const BOOL on = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        if (*master >= 0) {
            char chunk[4096];
            int n;
            while ((n = ::recv(sock(*master), chunk, sizeof chunk, 0)) > 0)
                received->append(chunk, n);
            ::closesocket(sock(*master));
        }
        *master = int(s);
    }
}

} // namespace

bool FakePty::write(const QByteArray& bytes, int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    auto* self = const_cast<FakePty*>(this);
    // The program connects when it opens its port: wait for it.
    while (self->master_ < 0 && self->listener_ >= 0) {
        acceptNewest(listener_, &self->master_, &self->received_);
        if (self->master_ >= 0 || !ready(listener_, POLLRDNORM, msLeft(deadline))) break;
    }
    acceptNewest(listener_, &self->master_, &self->received_);
    return writeAll(master_, bytes, msLeft(deadline));
}

bool FakePty::writeAll(int fd, const QByteArray& bytes, int timeoutMs) {
    if (fd < 0) return false;
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const int n = ::send(sock(fd), bytes.constData() + done, int(bytes.size() - done), 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
        // Full: wait until the reader makes room.
        if (!ready(fd, POLLWRNORM, msLeft(deadline)) && deadline.hasExpired()) return false;
    }
    return true;
}

QByteArray FakePty::read(int count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray got;
    for (;;) {
        acceptNewest(listener_, &master_, &received_);
        const QByteArray taken = received_.left(count - got.size());
        received_.remove(0, taken.size());
        got += taken;
        if (got.size() >= count) break;
        // Bytes on the connection, or a new connection.
        WSAPOLLFD p[2] = {{sock(master_), POLLRDNORM, 0}, {sock(listener_), POLLRDNORM, 0}};
        WSAPOLLFD* first = master_ >= 0 ? p : p + 1;
        const ULONG n = ULONG((master_ >= 0) + (listener_ >= 0));
        if (n == 0 || ::WSAPoll(first, n, msLeft(deadline)) <= 0) break;
        if (master_ < 0 || p[0].revents == 0) continue;
        char chunk[4096];
        const int r = ::recv(sock(master_), chunk, qMin(count - int(got.size()), 4096), 0);
        if (r > 0) {
            got.append(chunk, r);
        } else if (r == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK) {
            // The program closed its port: nothing more comes on this connection.
            ::closesocket(sock(master_));
            master_ = -1;
        }
    }
    return got;
}

void FakePty::drain() {
    acceptNewest(listener_, &master_, &received_);
    if (master_ < 0) return;
    char chunk[4096];
    for (;;) {
        const int n = ::recv(sock(master_), chunk, sizeof chunk, 0);
        if (n > 0) {
            received_.append(chunk, n);
            continue;
        }
        if (n == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK) {
            ::closesocket(sock(master_));
            master_ = -1;
        }
        return;
    }
}

// One wait of the event loop that ends when the connection has bytes, a connection comes
// in, or the deadline passes.
bool FakePty::waitInEventLoop(int timeoutMs) {
    if ((master_ < 0 && listener_ < 0) || timeoutMs <= 0) return false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    std::unique_ptr<QSocketNotifier> readable;
    if (master_ >= 0) {
        readable = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
        QObject::connect(readable.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    std::unique_ptr<QSocketNotifier> arriving;
    if (listener_ >= 0) {
        arriving = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
        QObject::connect(arriving.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    loop.exec();
    return true;
}
