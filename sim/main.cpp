// caelidor-sim: a NexStar hand control on a pseudo-terminal or on TCP, for
// trying the program (or any other telescope program) without a telescope.
#include "sim/HandControl.h"
#include "sim/Options.h"
#include "sim/ReplyShaper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace caelidor::sim;

namespace {

// Tick while the mount moves, so that its position is followed closely;
// with nothing moving the loop sleeps until a byte or a signal arrives.
constexpr int kMotionTickMs = 5;

using Steady = std::chrono::steady_clock;

// Self-pipe between onSignal and the main loop: the handler writes to [1] and poll watches [0]. A
// signal that lands just before poll starts still leaves a byte there, so it can't be missed the
// way a plain flag could.
int signalPipe[2] = {-1, -1};

// Sticks to write, which may be called from a signal handler, and puts errno back because the
// interrupted code may be about to read it. A failed write is ignored: a full pipe already holds
// bytes enough to wake the loop.
void onSignal(int) {
    const int saved = errno;
    const char c = 0;
    [[maybe_unused]] const auto n = write(signalPipe[1], &c, 1);
    errno = saved;
}

// Makes the pipe before the handlers, since a handler needs somewhere to write. On false, errno is
// still that of the failed pipe or sigaction call, which main prints.
bool installSignals() {
    if (pipe(signalPipe) != 0) return false;
    for (int fd : signalPipe) {
        // Non-blocking, so that the handler can't hang in write if the pipe is full.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        if (sigaction(sig, &sa, nullptr) != 0) return false;
    // With SIGPIPE ignored, writing to a client that has gone fails with EPIPE and main drops the
    // client; by default the signal would end the program.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Both ends of the pseudo-terminal and the path clients open. Nothing here closes the descriptors:
// main does so after its loop.
struct Terminal {
    int master = -1;
    int slave = -1; // held open so the master never sees a hang-up between clients
    std::string path;
};

// grantpt and unlockpt must come before the slave is opened. On false main prints errno and exits.
bool openTerminal(Terminal& t) {
    t.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0) return false;
    const char* name = ptsname(t.master);
    if (!name) return false;
    // Copied at once, because ptsname returns a buffer that a later call may overwrite.
    t.path = name;
    t.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.slave < 0) return false;
    // Raw at once: until a client sets the line up, the line discipline would
    // otherwise take bytes such as 0x03 (interrupt) or 0x11/0x13 (flow control).
    termios tio{};
    if (tcgetattr(t.slave, &tio) != 0) return false;
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(t.slave, TCSANOW, &tio) != 0) return false;
    // Non-blocking, because main reads the line until EAGAIN and must not stall in write when a
    // client doesn't read.
    return fcntl(t.master, F_SETFL, fcntl(t.master, F_GETFL) | O_NONBLOCK) == 0;
}

// Replaces an existing symbolic link, even one whose target is gone, since lstat looks at the link
// itself. Anything else at that path is left alone and makes the call fail.
bool makeLink(const std::string& link, const std::string& target) {
    struct stat st {};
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

// Unlinks only while the link still names this run's terminal, so a link that another simulator
// has since taken over stays. readlink adds no terminating null, hence the string built from n.
void removeLink(const std::string& link, const std::string& target) {
    char buf[4096];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    if (n >= 0 && std::string(buf, static_cast<std::size_t>(n)) == target) unlink(link.c_str());
}

// Listens on the first address the host resolves to; shown is the address
// as clients would name it.
int listenTcp(const ListenAddress& where, std::string& shown) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(where.port);
    if (const int rc = getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        std::fprintf(stderr, "caelidor-sim: %s: %s\n", where.host.c_str(), gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    int err = 0;
    // Tries the addresses in turn until one can be both bound and listened on. err keeps the last
    // failure, because close and freeaddrinfo may change errno before the message is printed.
    for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        // A simulator restarted on the same port must not wait for the old
        // connection's TIME_WAIT to pass.
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4) != 0) {
            err = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        std::fprintf(stderr, "caelidor-sim: cannot listen on %s port %s: %s\n", where.host.c_str(),
                     port.c_str(), std::strerror(err));
        return -1;
    }
    // Asks the socket itself for its address: with port 0 requested, the kernel picks the port and
    // only getsockname knows it.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        std::perror("caelidor-sim: listening address");
        close(fd);
        return -1;
    }
    shown = bound.ss_family == AF_INET6 ? "tcp://[" + std::string(host) + "]:" + service
                                        : "tcp://" + std::string(host) + ":" + service;
    return fd;
}

// Bytes as hex, then as quoted text with a dot for each unprintable one: 5A 03 gives 5A 03 "Z.".
std::string describe(const std::string& bytes) {
    std::string hexText;
    std::string text = "\"";
    // Room for a space, two hex digits and the terminating null.
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%s%02X", hexText.empty() ? "" : " ", c);
        hexText += b;
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    return hexText + " " + text + "\"";
}

// Simulated UTC, counted on the steady clock so that a change of the system time doesn't move the
// sky. At speed 60, ten real seconds add 600 to utc(), while elapsed() stays in real seconds for
// the trace.
class SimulatedClock {
public:
    SimulatedClock(std::optional<double> utcStart, double speed)
        : start_(Steady::now()), speed_(speed),
          utcStart_(utcStart ? *utcStart
                             : std::chrono::duration<double>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count()) {}
    double elapsed() const { return std::chrono::duration<double>(Steady::now() - start_).count(); }
    double utc() const { return utcStart_ + elapsed() * speed_; }

private:
    Steady::time_point start_;
    double speed_;
    double utcStart_;
};

// Bytes to be written no earlier than due. After a partial write, bytes holds just the part still
// to send.
struct Pending {
    Steady::time_point due;
    std::string bytes;
};

// Rounds up: 0.3 ms becomes 1, where rounding down would give poll a timeout of 0 and spin until
// the moment came. A past time gives 0. The cap of a minute only makes the loop wake early and
// work out the rest again.
int msUntil(Steady::time_point t) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - Steady::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

} // namespace

// Exits with 2 for bad options, 1 when the signals or the line can't be set up, and 0 for help or
// once the loop has ended.
int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedOptions parsed = parseOptions(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "caelidor-sim: %s\nTry caelidor-sim --help.\n", parsed.error.c_str());
        return 2;
    }
    const Options& opt = parsed.options;
    if (opt.help) {
        std::fputs(usage("caelidor-sim").c_str(), stdout);
        return 0;
    }
    // Done before the link is made: a signal during the rest of the setup waits in the pipe, and
    // the loop then ends by way of the clean-up that removes the link.
    if (!installSignals()) {
        std::perror("caelidor-sim: signals");
        return 1;
    }
    // Frames come from line and replies go to it: the terminal's master side,
    // or the TCP client while one is connected.
    Terminal term;
    int listener = -1;
    int line = -1;
    std::string shown;
    if (opt.tcp) {
        listener = listenTcp(*opt.tcp, shown);
        if (listener < 0) return 1;
    } else {
        if (!openTerminal(term)) {
            std::perror("caelidor-sim: pseudo-terminal");
            return 1;
        }
        if (!opt.link.empty() && !makeLink(opt.link, term.path)) return 1;
        shown = term.path;
        line = term.master;
    }
    std::printf("%s\n", shown.c_str());
    // Into a pipe or file stdout is buffered in full, so a script waiting for the address would
    // see nothing without this flush.
    std::fflush(stdout);

    const SimulatedClock clock(opt.utc, opt.speed);
    // Lets a script time its own actions against the frames on the line.
    if (opt.trace)
        std::fprintf(stderr, "%8.3f trace starts at %.6f s on the monotonic clock\n", 0.0,
                     std::chrono::duration<double>(Steady::now().time_since_epoch()).count());
    HandControl hand(opt.hand, clock.utc());
    ReplyShaper shaper(opt.faults);
    std::deque<Pending> out;
    const auto started = Steady::now();
    const auto hangupAt = opt.hangupSeconds
                              ? started + std::chrono::duration_cast<Steady::duration>(
                                              std::chrono::duration<double>(*opt.hangupSeconds))
                              : Steady::time_point::max();
    bool writeBlocked = false;

    // A bridge passes nothing on while no client is there: what was still to
    // be sent is lost with the connection.
    auto dropClient = [&](const char* why) {
        if (opt.trace) std::fprintf(stderr, "%8.3f client %s\n", clock.elapsed(), why);
        close(line);
        // With line at -1, poll skips its entry and the write loop doesn't run. Clearing
        // writeBlocked as well lets the next client start afresh.
        line = -1;
        out.clear();
        writeBlocked = false;
    };

    for (;;) {
        if (Steady::now() >= hangupAt) {
            if (opt.trace) std::fprintf(stderr, "%8.3f hang-up\n", clock.elapsed());
            break;
        }
        // -1 lets poll wait without limit; sooner() keeps the shortest wait asked for. With the
        // mount moving and a reply due in 120 ms, the timeout is 5.
        int timeout = -1;
        auto sooner = [&timeout](int ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
        if (hand.moving()) sooner(kMotionTickMs);
        // A blocked line is left out: its front piece is already due, so the timeout would be 0
        // and the loop would spin. POLLOUT wakes it instead.
        if (!out.empty() && !writeBlocked) sooner(msUntil(out.front().due));
        if (opt.hangupSeconds) sooner(msUntil(hangupAt));

        // poll ignores negative descriptors, so having no client, or no listener in terminal mode,
        // needs no special case.
        pollfd fds[3] = {{line, static_cast<short>(POLLIN | (writeBlocked ? POLLOUT : 0)), 0},
                         {signalPipe[0], POLLIN, 0},
                         {listener, POLLIN, 0}};
        // After EINTR the revents are still the zeros set above, so the rest of the pass finds no
        // events and the next poll sees the byte onSignal left.
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
            std::perror("caelidor-sim: poll");
            break;
        }
        if (fds[1].revents & POLLIN) break;

        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[512];
            for (;;) {
                const ssize_t n = read(line, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // The terminal's slave side is held open, so only a TCP
                    // client can leave.
                    if (opt.tcp && (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)))
                        dropClient(n == 0 ? "left" : "lost");
                    break;
                }
                // Taken once per read, so the delays of all frames completed by these bytes count
                // from the same moment.
                const auto received = Steady::now();
                for (const Exchange& ex :
                     hand.feed({buf, static_cast<std::size_t>(n)}, clock.utc())) {
                    std::vector<TimedBytes> pieces;
                    if (ex.reply) pieces = shaper.shape(*ex.reply);
                    if (opt.trace)
                        std::fprintf(stderr, "%8.3f rx %s -> %s%s%s%s\n", clock.elapsed(),
                                     describe(ex.frame).c_str(),
                                     ex.reply ? describe(*ex.reply).c_str() : "(no reply)",
                                     ex.reply && pieces.empty() ? " (dropped)" : "",
                                     ex.note.empty() ? "" : ": ", ex.note.c_str());
                    for (TimedBytes& p : pieces) {
                        auto due = received + std::chrono::milliseconds(p.afterMs);
                        // Keeps the replies in order whatever delays the shaper chose: if the last
                        // queued piece is due at 100 ms, one meant for 20 ms waits until 100 as
                        // well.
                        if (!out.empty()) due = std::max(due, out.back().due);
                        out.push_back({due, std::move(p.bytes)});
                    }
                }
            }
        }
        // After the reads, so that a client that left is gone before the next
        // one is let in.
        if (fds[2].revents & POLLIN) {
            int client;
            while ((client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >=
                   0) {
                if (line >= 0) {
                    // One hand control, one client: a second one is told at once.
                    close(client);
                    if (opt.trace)
                        std::fprintf(stderr, "%8.3f second client refused\n", clock.elapsed());
                    continue;
                }
                const int on = 1;
                // Without this, the kernel could hold a small piece back to join it with the next,
                // and the delays between pieces would not reach the client.
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                line = client;
                if (opt.trace) std::fprintf(stderr, "%8.3f client connected\n", clock.elapsed());
            }
        }

        if (fds[0].revents & POLLOUT) writeBlocked = false;

        hand.advance(clock.utc());

        // Writes what is due, front first. If write takes 10 of 18 bytes, the other 8 stay at the
        // front for the next turn. EAGAIN ends the loop until POLLOUT reports room.
        while (line >= 0 && !out.empty() && !writeBlocked && out.front().due <= Steady::now()) {
            std::string& bytes = out.front().bytes;
            const ssize_t n = write(line, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    writeBlocked = true;
                else if (errno != EINTR && opt.tcp)
                    dropClient("lost");
                else if (errno != EINTR)
                    out.pop_front();
                // dropClient or pop_front may have destroyed the string bytes refers to, so
                // nothing may use it before the loop condition has been checked again.
                continue;
            }
            bytes.erase(0, static_cast<std::size_t>(n));
            if (bytes.empty()) out.pop_front();
        }
    }

    if (opt.tcp) {
        if (line >= 0) close(line);
        close(listener);
    } else {
        // In this mode line is the same descriptor as the master, so it is closed once, here.
        close(term.master);
        close(term.slave);
        if (!opt.link.empty()) removeLink(opt.link, term.path);
    }
    return 0;
}
