// The simulator's system parts on Linux: a signal pipe, a pseudo-terminal, POSIX
// sockets and poll().
#include "sim/SimSystem.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace caelidor::sim {

namespace {

// The handler writes to end 1 and waitFor() polls end 0, which turns a signal into an event the
// poll can see.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    // The signal may land between a failed call and the test of its errno, so the handler must
    // leave errno as it found it.
    const int saved = errno;
    const char c = 0;
    // write() may be called from a signal handler. A full pipe can be ignored: the bytes already
    // in it wake the poll.
    [[maybe_unused]] const auto n = write(signalPipe[1], &c, 1);
    errno = saved;
}

int fd(Handle h) {
    return static_cast<int>(h);
}

} // namespace

bool startSystem(std::string* problem) {
    auto fail = [problem] {
        *problem = std::string("signals: ") + std::strerror(errno);
        return false;
    };
    // The pipe comes before the handlers, which write to it as soon as a signal arrives.
    if (pipe(signalPipe) != 0) return fail();
    for (int end : signalPipe) {
        // Non-blocking, so that a handler facing a full pipe returns instead of hanging the
        // process.
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
        fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        if (sigaction(sig, &sa, nullptr) != 0) return fail();
    // Writing to a client that has gone then fails with EPIPE, which writeSome() reports as
    // Failed, instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// The pipe and the handlers last until the process ends.
void stopSystem() {}

std::optional<std::string> whyNoTerminals() {
    return std::nullopt;
}

bool openTerminal(Terminal& t, std::string* problem) {
    auto fail = [problem] {
        *problem = std::string("pseudo-terminal: ") + std::strerror(errno);
        return false;
    };
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Stored before the checks, so that closeTerminal() can close whatever was opened when a later
    // step fails.
    t.master = master;
    // The slave cannot be opened until unlockpt() has run on the master.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return fail();
    const char* name = ptsname(master);
    if (!name) return fail();
    // Copied, as ptsname() may return a static buffer that its next call overwrites.
    t.path = name;
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    t.slave = slave;
    if (slave < 0) return fail();
    // Raw at once: until a client sets the line up, the line discipline would
    // otherwise take bytes such as 0x03 (interrupt) or 0x11/0x13 (flow control).
    termios tio{};
    if (tcgetattr(slave, &tio) != 0) return fail();
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(slave, TCSANOW, &tio) != 0) return fail();
    // The simulator's loop reads until WouldBlock; a blocking master would hold it in read() once
    // the bytes ran out.
    if (fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) return fail();
    return true;
}

void closeTerminal(Terminal& t) {
    if (t.master >= 0) close(fd(t.master));
    if (t.slave >= 0) close(fd(t.slave));
    t.master = t.slave = kNoHandle;
}

bool makeLink(const std::string& link, const std::string& target) {
    struct stat st {};
    // lstat() looks at the link itself, so a link whose target is gone is found and replaced too.
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "caelidor-sim: %s exists and is not a symbolic link\n",
                         link.c_str());
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "caelidor-sim: cannot link %s: %s\n", link.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

void removeLink(const std::string& link, const std::string& target) {
    char buf[4096];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    // readlink() adds no terminating NUL, hence the length. A link that now names another terminal
    // is left in place.
    if (n >= 0 && std::string(buf, static_cast<std::size_t>(n)) == target) unlink(link.c_str());
}

Handle listenTcp(const ListenAddress& where, std::string* shown) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(where.port);
    if (const int rc = getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        std::fprintf(stderr, "caelidor-sim: %s: %s\n", where.host.c_str(), gai_strerror(rc));
        return kNoHandle;
    }
    int listener = -1;
    int err = 0;
    // Stops at the first address that can be listened on. err keeps the last failure, since
    // close() and freeaddrinfo() may change errno before it is printed.
    for (const addrinfo* a = found; a && listener < 0; a = a->ai_next) {
        listener =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (listener < 0) {
            err = errno;
            continue;
        }
        // A simulator restarted on the same port must not wait for the old
        // connection's TIME_WAIT to pass.
        const int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(listener, a->ai_addr, a->ai_addrlen) != 0 || listen(listener, 4) != 0) {
            err = errno;
            close(listener);
            listener = -1;
        }
    }
    freeaddrinfo(found);
    if (listener < 0) {
        std::fprintf(stderr, "caelidor-sim: cannot listen on %s port %s: %s\n", where.host.c_str(),
                     port.c_str(), std::strerror(err));
        return kNoHandle;
    }
    // Asks the socket for its address because port 0 lets the system choose: the real number
    // exists only after bind().
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        std::perror("caelidor-sim: listening address");
        close(listener);
        return kNoHandle;
    }
    *shown = clientAddress(host, service, bound.ss_family == AF_INET6);
    return listener;
}

Handle acceptClient(Handle listener) {
    for (;;) {
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
        // asked for again here.
        const int client = accept4(fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) {
            // A connection that was reset before it was taken is no reason to stop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return kNoHandle;
        }
        const int on = 1;
        // Otherwise small writes could be held back and joined, and the pieces of a split reply
        // would lose their spacing.
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return client;
    }
}

void closeHandle(Handle handle) {
    // A negative handle is skipped, so the caller may close a line that has no client.
    if (handle >= 0) close(fd(handle));
}

Io readSome(Handle handle, char* buffer, std::size_t size, std::size_t* count) {
    for (;;) {
        const ssize_t n = read(fd(handle), buffer, size);
        if (n > 0) {
            *count = static_cast<std::size_t>(n);
            return Io::Done;
        }
        // Zero bytes from a socket means the peer has closed its side; no data yet is EAGAIN
        // instead.
        if (n == 0) return Io::Ended;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? Io::WouldBlock : Io::Failed;
    }
}

Io writeSome(Handle handle, const char* bytes, std::size_t size, std::size_t* count) {
    for (;;) {
        const ssize_t n = write(fd(handle), bytes, size);
        // The count may be less than size; the caller removes that many bytes and offers the rest
        // again.
        if (n >= 0) {
            *count = static_cast<std::size_t>(n);
            return Io::Done;
        }
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? Io::WouldBlock : Io::Failed;
    }
}

Ready waitFor(Handle line, bool wantWrite, Handle listener, int timeoutMs) {
    // poll() skips negative descriptors and clears their revents, so kNoHandle needs no special
    // case. POLLOUT is asked for only after a blocked write: a line with room would otherwise end
    // every wait at once.
    pollfd fds[3] = {{fd(line), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                     {signalPipe[0], POLLIN, 0},
                     {fd(listener), POLLIN, 0}};
    Ready ready;
    if (poll(fds, 3, timeoutMs) < 0) {
        // An interrupted wait returns with nothing set, like a timeout. If a stop signal caused
        // it, its byte is in the pipe and the next call reports the stop.
        if (errno != EINTR) {
            std::perror("caelidor-sim: poll");
            ready.failed = true;
        }
        return ready;
    }
    // Hang-ups and errors count as readable, so that the next read finds out which it was.
    ready.line = fds[0].revents & (POLLIN | POLLHUP | POLLERR);
    ready.lineWritable = fds[0].revents & POLLOUT;
    // The byte is not read out, so once a stop is asked for, later successful waits report it too.
    ready.stop = fds[1].revents & POLLIN;
    ready.client = fds[2].revents & POLLIN;
    return ready;
}

} // namespace caelidor::sim
