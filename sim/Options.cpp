/*
 * Turns command-line words into the settings a simulated hand control runs with, and supplies the
 * matching help text. Small parsers at the top accept a text only if the whole of it fits, and
 * answer with an empty optional otherwise. The option parser pairs names with setters that write
 * straight into the result it will return, then walks the words once and stops at the first one it
 * can't use. Checks and conversions that depend on more than one word, or on the final value, wait
 * until the walk is over, so options may come in any order.
 */
#include "sim/Options.h"

#include <charconv>
#include <cmath>
#include <functional>

namespace caelidor::sim {

namespace {

// The conversion must use up the whole text, so "4.5x", " 4" and an empty string all fail.
// from_chars also reads "inf" and "nan", which the finiteness test turns away; infinite
// acceleration, which the settings allow, therefore can't be asked for on the command line.
std::optional<double> number(std::string_view s) {
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int> integer(std::string_view s) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Major and minor are read as separate whole numbers, not as a decimal: "4.21" gives {4, 21} and
// "2.3" gives {2, 3}, not {2, 30}. A second dot stays in the minor part and makes it fail. The
// range test comes before the casts, which would otherwise wrap 256 to 0.
std::optional<Version> parseVersion(std::string_view s) {
    const auto dot = s.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto major = integer(s.substr(0, dot));
    const auto minor = integer(s.substr(dot + 1));
    if (!major || !minor || *major < 0 || *major > 255 || *minor < 0 || *minor > 255)
        return std::nullopt;
    return Version{static_cast<std::uint8_t>(*major), static_cast<std::uint8_t>(*minor)};
}

// Both ends are required and no space is allowed around the comma. Equal ends pass, leaving a
// single permitted altitude.
std::optional<AltitudeLimits> parseLimits(std::string_view s) {
    const auto comma = s.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto lo = number(s.substr(0, comma));
    const auto hi = number(s.substr(comma + 1));
    if (!lo || !hi || *lo < -90 || *hi > 90 || *lo > *hi) return std::nullopt;
    return AltitudeLimits{*lo, *hi};
}

} // namespace

// Takes "PORT", "HOST:PORT" or "[HOST]:PORT". With a port alone, the host keeps the default from
// ListenAddress.
std::optional<ListenAddress> parseListenAddress(std::string_view text) {
    ListenAddress a;
    std::string_view port = text;
    if (text.starts_with('[')) {
        // Brackets keep the colons of an IPv6 host apart from the one before the port: in
        // "[::1]:4030" the "]:" is at index 4, so the host is the 3 characters from index 1 and
        // the port starts at index 6. A "]:" at index 1 means an empty host.
        const auto close = text.find("]:");
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        a.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        // A host with a colon of its own is refused without brackets, since "::1" could otherwise
        // be read as host ":" and port 1. An empty host, as in ":4030", is refused too.
        if (colon == 0 || text.substr(0, colon).find(':') != std::string_view::npos)
            return std::nullopt;
        a.host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    const auto p = integer(port);
    if (!p || *p < 0 || *p > 65535) return std::nullopt;
    a.port = static_cast<std::uint16_t>(*p);
    return a;
}

// The defaults quoted in this text are written out by hand, so a change to those in
// HandControlSettings has to be repeated here.
std::string usage(std::string_view program) {
    std::string u = "Usage: ";
    u += program;
    u += R"( [options]
Plays a Celestron NexStar hand control on a pseudo-terminal, or on TCP as a
network bridge would. The first line on standard output is the terminal's path,
or "tcp://HOST:PORT" with the port actually listened on.

  --link PATH         make PATH a symbolic link to the terminal (removed at exit)
  --tcp [HOST:]PORT   listen on TCP instead of a terminal (host 127.0.0.1 unless
                      named; port 0 takes a free one); one client at a time, a
                      second one is closed at once
  --speed N           run the clock N times faster (default 1)
  --utc YYYY-MM-DDTHH:MM:SS[.FFF]
                      start the clock at this UTC (default: the system clock)
  --lat DEG           site latitude, north positive (default 48.85)
  --lon DEG           site longitude, east positive (default 2.35)
  --azm DEG           starting azimuth, from north through east (default 180)
  --alt DEG           starting altitude (default 45)
  --track MODE        starting tracking mode: 0 off, 1 alt-az, 2 EQ north,
                      3 EQ south (default 1)
  --goto-speed DEG    GOTO speed of each axis in degrees per second (default 4)
  --max-rate DEG      fastest variable-rate slew of each axis in degrees per
                      second (default 4.5)
  --accel DEG         acceleration of each axis's slews in degrees per second
                      squared (default 3)
  --backlash ARCMIN   play taken up on each reversal of an axis's slew, in
                      arc-minutes (default 0)
  --version MAJOR.MINOR
                      hand-control version reported by "V"; frames newer than it
                      get no answer (default 3.0)
  --alt-limits MIN,MAX
                      ignore GOTO targets whose altitude is outside (degrees)
  --rate-timeout S    with tracking on, end a variable-rate slew S seconds after
                      its last rate frame and track again
  --gps               a GPS unit answers on the pass-through frame
  --unaligned         start as a hand control not yet aligned: "J" answers 0
                      until a GOTO or a sync
  --model N           mount model reported by "m" (default 3, i-Series)
  --split             send replies in pieces with small gaps
  --delay MS          send each reply MS milliseconds late (a real hand control
                      may take up to 3500)
  --garbage N         put a random byte before every Nth reply
  --lowercase         write hexadecimal digits in lower case
  --nul               insert NUL bytes into replies
  --drop N            never send every Nth reply
  --ignore LETTERS    read the frames starting with these letters and never
                      answer them
  --hangup S          hang up the terminal after S seconds and exit
  --trace             log every frame received and its reply to standard error,
                      each followed by where the mount points then; the first
                      line gives the trace's start on the monotonic clock
  --help              show this text
)";
    return u;
}

// On failure the error is set and the options are left partly filled, without the closing
// conversions, so a caller must look at the error first. A repeated option overwrites its earlier
// value.
ParsedOptions parseOptions(const std::vector<std::string_view>& args) {
    ParsedOptions result;
    Options& o = result.options;

    using Setter = std::function<bool(std::string_view)>;
    // Both bounds are inclusive. The setter holds a reference into the result, so it may be used
    // only while this function runs; a refused value leaves the target as it was.
    auto real = [](double& out, double lo, double hi) -> Setter {
        return [&out, lo, hi](std::string_view s) {
            const auto v = number(s);
            if (!v || *v < lo || *v > hi) return false;
            out = *v;
            return true;
        };
    };
    auto positive = [](auto& out) -> Setter {
        return [&out](std::string_view s) {
            const auto v = number(s);
            if (!v || *v <= 0) return false;
            out = *v;
            return true;
        };
    };
    auto count = [](int& out, int lo) -> Setter {
        return [&out, lo](std::string_view s) {
            const auto v = integer(s);
            if (!v || *v < lo) return false;
            out = *v;
            return true;
        };
    };
    // These two locals stand in for fields that the tables can't write directly: the mode is a
    // byte in the settings, and the flag means the opposite of the field it ends up in.
    int track = o.hand.trackingMode;
    bool unaligned = false;
    const struct {
        std::string_view name;
        Setter set;
    } valued[] = {
        {"--link",
         [&](std::string_view s) {
             o.link = s;
             return !s.empty();
         }},
        {"--speed", positive(o.speed)},
        {"--utc", [&](std::string_view s) { return (o.utc = parseUtc(s)).has_value(); }},
        {"--lat", real(o.hand.site.latitudeDeg, -90, 90)},
        {"--lon", real(o.hand.site.longitudeDeg, -180, 360)},
        {"--azm", real(o.hand.start.azimuthDeg, -360, 360)},
        {"--alt", real(o.hand.start.altitudeDeg, -90, 90)},
        {"--track",
         [&](std::string_view s) {
             const auto v = integer(s);
             if (!v || *v < 0 || *v > 3) return false;
             track = *v;
             return true;
         }},
        {"--goto-speed", positive(o.hand.gotoSpeedDegPerSec)},
        {"--max-rate", positive(o.hand.maxRateDegPerSec)},
        {"--accel", positive(o.hand.accelDegPerSec2)},
        {"--backlash", real(o.hand.backlashArcmin, 0, 600)},
        {"--tcp", [&](std::string_view s) { return (o.tcp = parseListenAddress(s)).has_value(); }},
        {"--version",
         [&](std::string_view s) {
             const auto v = parseVersion(s);
             if (v) o.hand.version = *v;
             return v.has_value();
         }},
        {"--alt-limits",
         [&](std::string_view s) { return (o.hand.altitudeLimits = parseLimits(s)).has_value(); }},
        {"--rate-timeout",
         [&](std::string_view s) {
             const auto v = number(s);
             if (!v || *v <= 0) return false;
             o.hand.rateTimeoutSeconds = *v;
             return true;
         }},
        {"--model",
         [&](std::string_view s) {
             // Tested as an int before narrowing, so 256 is an error rather than model 0.
             const auto v = integer(s);
             if (!v || *v < 0 || *v > 255) return false;
             o.hand.model = static_cast<std::uint8_t>(*v);
             return true;
         }},
        {"--delay", count(o.faults.delayMs, 0)},
        {"--garbage", count(o.faults.garbageEvery, 1)},
        {"--drop", count(o.faults.dropEvery, 1)},
        {"--ignore",
         [&](std::string_view s) {
             o.hand.ignored = s;
             return !s.empty();
         }},
        {"--hangup",
         [&](std::string_view s) {
             const auto v = number(s);
             if (!v || *v <= 0) return false;
             o.hangupSeconds = *v;
             return true;
         }},
    };
    const struct {
        std::string_view name;
        bool* flag;
    } flags[] = {
        {"--split", &o.faults.split}, {"--lowercase", &o.hand.lowercaseHex},
        {"--nul", &o.faults.nul},     {"--trace", &o.trace},
        {"--help", &o.help},          {"--gps", &o.hand.gps},
        {"--unaligned", &unaligned},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string_view> inlineValue;
        // Splits at the first equals sign, so "--link=/tmp/a=b" keeps "/tmp/a=b" as its value.
        // Words without the leading dashes stay whole.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        bool known = false;
        for (const auto& f : flags) {
            if (arg != f.name) continue;
            known = true;
            if (inlineValue) {
                result.error = std::string(arg) + " takes no value";
                return result;
            }
            *f.flag = true;
        }
        for (const auto& v : valued) {
            if (arg != v.name) continue;
            known = true;
            if (!inlineValue && i + 1 >= args.size()) {
                result.error = std::string(arg) + " needs a value";
                return result;
            }
            // The next word is taken whatever it looks like, which lets "--lat -33.5" work; the
            // increment keeps the loop from reading it again as an option. An inline value
            // consumes nothing further.
            const std::string_view value = inlineValue ? *inlineValue : args[++i];
            if (!v.set(value)) {
                result.error = "bad value for " + std::string(arg) + ": " + std::string(value);
                return result;
            }
        }
        if (!known) {
            result.error = "unknown option: " + std::string(args[i]);
            return result;
        }
    }
    // Tested after the loop so that the conflict is found whichever option came first.
    if (o.tcp && !o.link.empty()) {
        result.error = "--link names a terminal: it does not go with --tcp";
        return result;
    }
    o.hand.trackingMode = static_cast<std::uint8_t>(track);
    o.hand.aligned = !unaligned;
    // Longitudes are accepted up to 360 and brought here to the range -180 to 180: 200 becomes
    // -160 and 360 becomes 0, while 180 stays.
    if (o.hand.site.longitudeDeg > 180) o.hand.site.longitudeDeg -= 360;
    return result;
}

} // namespace caelidor::sim
