// caelidor-sim: a NexStar hand control on a pseudo-terminal or on TCP, for
// trying the program (or any other telescope program) without a telescope.
#include "sim/HandControl.h"
#include "sim/Options.h"
#include "sim/ReplyShaper.h"
#include "sim/SimSystem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

using namespace caelidor::sim;

namespace {

// Tick while the mount moves, so that its position is followed closely;
// with nothing moving the loop sleeps until a byte or a stop request arrives.
constexpr int kMotionTickMs = 5;

using Steady = std::chrono::steady_clock;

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
    // Refused before anything starts: the options ask for what this system lacks.
    if (!opt.tcp)
        if (const auto why = whyNoTerminals()) {
            std::fprintf(stderr, "caelidor-sim: %s\nTry caelidor-sim --help.\n", why->c_str());
            return 2;
        }
    std::string problem;
    if (!startSystem(&problem)) {
        std::fprintf(stderr, "caelidor-sim: %s\n", problem.c_str());
        return 1;
    }
    // Frames come from line and replies go to it: the terminal's master side,
    // or the TCP client while one is connected.
    Terminal term;
    Handle listener = kNoHandle;
    Handle line = kNoHandle;
    std::string shown;
    if (opt.tcp) {
        listener = listenTcp(*opt.tcp, &shown);
        if (listener == kNoHandle) return 1;
    } else {
        if (!openTerminal(term, &problem)) {
            std::fprintf(stderr, "caelidor-sim: %s\n", problem.c_str());
            return 1;
        }
        if (!opt.link.empty() && !makeLink(opt.link, term.path)) return 1;
        shown = term.path;
        line = term.master;
    }
    std::printf("%s\n", shown.c_str());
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
        closeHandle(line);
        line = kNoHandle;
        out.clear();
        writeBlocked = false;
    };

    for (;;) {
        if (Steady::now() >= hangupAt) {
            if (opt.trace) std::fprintf(stderr, "%8.3f hang-up\n", clock.elapsed());
            break;
        }
        int timeout = -1;
        auto sooner = [&timeout](int ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
        if (hand.moving()) sooner(kMotionTickMs);
        if (!out.empty() && !writeBlocked) sooner(msUntil(out.front().due));
        if (opt.hangupSeconds) sooner(msUntil(hangupAt));

        const Ready ready = waitFor(line, writeBlocked, listener, timeout);
        if (ready.failed || ready.stop) break;

        if (ready.line) {
            char buf[512];
            for (;;) {
                std::size_t n = 0;
                const Io got = readSome(line, buf, sizeof buf, &n);
                if (got != Io::Done) {
                    // The terminal's slave side is held open, so only a TCP
                    // client can leave.
                    if (opt.tcp && got != Io::WouldBlock)
                        dropClient(got == Io::Ended ? "left" : "lost");
                    break;
                }
                const auto received = Steady::now();
                const double readAt = clock.utc();
                for (const Exchange& ex : hand.feed({buf, n}, readAt)) {
                    std::vector<TimedBytes> pieces;
                    if (ex.reply) pieces = shaper.shape(*ex.reply);
                    if (opt.trace)
                        std::fprintf(stderr, "%8.3f rx %s -> %s%s%s%s\n", clock.elapsed(),
                                     describe(ex.frame).c_str(),
                                     ex.reply ? describe(*ex.reply).c_str() : "(no reply)",
                                     ex.reply && pieces.empty() ? " (dropped)" : "",
                                     ex.note.empty() ? "" : ": ", ex.note.c_str());
                    // Where the mount pointed as it read the frame: what tracking is measured on.
                    if (opt.trace)
                        std::fprintf(stderr, "%8.3f pointing utc %.3f azm %.6f alt %.6f\n",
                                     clock.elapsed(), readAt, hand.horizontal().azimuthDeg,
                                     hand.horizontal().altitudeDeg);
                    for (TimedBytes& p : pieces) {
                        auto due = received + std::chrono::milliseconds(p.afterMs);
                        if (!out.empty()) due = std::max(due, out.back().due);
                        out.push_back({due, std::move(p.bytes)});
                    }
                }
            }
        }
        // After the reads, so that a client that left is gone before the next
        // one is let in.
        if (ready.client) {
            Handle client;
            while ((client = acceptClient(listener)) != kNoHandle) {
                if (line != kNoHandle) {
                    // One hand control, one client: a second one is told at once.
                    closeHandle(client);
                    if (opt.trace)
                        std::fprintf(stderr, "%8.3f second client refused\n", clock.elapsed());
                    continue;
                }
                line = client;
                if (opt.trace) std::fprintf(stderr, "%8.3f client connected\n", clock.elapsed());
            }
        }

        if (ready.lineWritable) writeBlocked = false;

        hand.advance(clock.utc());

        while (line != kNoHandle && !out.empty() && !writeBlocked &&
               out.front().due <= Steady::now()) {
            std::string& bytes = out.front().bytes;
            std::size_t n = 0;
            switch (writeSome(line, bytes.data(), bytes.size(), &n)) {
            case Io::Done:
                bytes.erase(0, n);
                if (bytes.empty()) out.pop_front();
                break;
            case Io::WouldBlock:
                writeBlocked = true;
                break;
            case Io::Ended:
            case Io::Failed:
                if (opt.tcp)
                    dropClient("lost");
                else
                    out.pop_front();
                break;
            }
        }
    }

    if (opt.tcp) {
        closeHandle(line);
        closeHandle(listener);
    } else {
        closeTerminal(term);
        if (!opt.link.empty()) removeLink(opt.link, term.path);
    }
    stopSystem();
    return 0;
}
