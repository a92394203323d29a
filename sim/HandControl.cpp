#include "sim/HandControl.h"

#include <algorithm>
#include <cmath>

namespace caelidor::sim {

namespace {

// Longest stretch of simulated time moved in one go while something slews:
// tracking of the idle axis and a moving GOTO target are followed piecewise.
constexpr double kMaxStepSeconds = 0.5;

// Sidereal rate as the hand control counts it: 15 arc-seconds per second.
constexpr double kSiderealDegPerSec = 15.0 / 3600.0;
// Fixed rates 1 to 9 of the hand control's rate key; 0 stops.
constexpr std::array<double, 10> kFixedRateDegPerSec{0.0,
                                                     2 * kSiderealDegPerSec,
                                                     4 * kSiderealDegPerSec,
                                                     8 * kSiderealDegPerSec,
                                                     16 * kSiderealDegPerSec,
                                                     32 * kSiderealDegPerSec,
                                                     0.5,
                                                     1.0,
                                                     2.0,
                                                     4.0};

// Passthrough command identifiers of the motor controllers.
constexpr std::uint8_t kSlewVariablePositive = 6;
constexpr std::uint8_t kSlewVariableNegative = 7;
constexpr std::uint8_t kSlewFixedPositive = 36;
constexpr std::uint8_t kSlewFixedNegative = 37;
constexpr std::uint8_t kGetVersion = 254;

std::uint8_t byteAt(std::string_view s, std::size_t i) {
    return static_cast<std::uint8_t>(s[i]);
}

std::size_t frameLength(char command) {
    switch (command) {
    case 'Z':
    case 'E':
    case 'z':
    case 'e':
    case 'L':
    case 'M':
    case 'J':
    case 'V':
    case 't':
    case 'm':
    case 'w':
    case 'h':
        return 1;
    case 'K':
    case 'T':
        return 2;
    case 'P':
        return 8;
    case 'W':
    case 'H':
        return 9;
    case 'B':
    case 'R':
        return 10;
    case 'b':
    case 'r':
        return 18;
    default:
        return 0;
    }
}

std::optional<std::uint32_t> parseHex(std::string_view s) {
    std::uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return std::nullopt;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return v;
}

// A target written as "XXXX,XXXX" or "XXXXXXXX,XXXXXXXX" (the precise form).
std::optional<std::array<double, 2>> parseTarget(std::string_view body) {
    const std::size_t width = (body.size() - 1) / 2;
    if (body[width] != ',') return std::nullopt;
    const auto a = parseHex(body.substr(0, width));
    const auto b = parseHex(body.substr(width + 1));
    if (!a || !b) return std::nullopt;
    const double turn = std::ldexp(1.0, static_cast<int>(width * 4));
    return std::array<double, 2>{*a / turn * 360.0, *b / turn * 360.0};
}

std::uint32_t counts(double deg, int bits) {
    const double turn = std::ldexp(1.0, bits);
    const auto v = static_cast<std::uint64_t>(std::llround(wrap360(deg) / 360.0 * turn));
    return static_cast<std::uint32_t>(v & (static_cast<std::uint64_t>(turn) - 1));
}

std::string hex(std::uint32_t v, int digits, bool lowercase) {
    static constexpr char kUpper[] = "0123456789ABCDEF";
    static constexpr char kLower[] = "0123456789abcdef";
    const char* set = lowercase ? kLower : kUpper;
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        s[static_cast<std::size_t>(i)] = set[v & 0xF];
    return s;
}

// Degrees, minutes and whole seconds of an absolute angle, carried.
std::array<std::uint8_t, 3> sexagesimal(double deg) {
    long total = std::lround(std::fabs(deg) * 3600.0);
    return {static_cast<std::uint8_t>(total / 3600), static_cast<std::uint8_t>(total / 60 % 60),
            static_cast<std::uint8_t>(total % 60)};
}

std::string raw(std::initializer_list<std::uint8_t> bytes) {
    std::string s;
    for (auto b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

} // namespace

HandControl::HandControl(const HandControlSettings& settings, double now)
    : site_(settings.site), gotoSpeed_(settings.gotoSpeedDegPerSec),
      lowercase_(settings.lowercaseHex), t_(now), azm_(wrap360(settings.start.azimuthDeg)),
      alt_(wrap180(settings.start.altitudeDeg)), mode_(settings.trackingMode) {
    holdCurrentPosition();
}

std::vector<Exchange> HandControl::feed(std::string_view bytes, double now) {
    advance(now);
    pending_.append(bytes);
    std::vector<Exchange> out;
    std::size_t pos = 0;
    while (pos < pending_.size()) {
        const std::size_t len = std::max<std::size_t>(frameLength(pending_[pos]), 1);
        if (pending_.size() - pos < len) break;
        Exchange ex;
        ex.frame = pending_.substr(pos, len);
        ex.reply = answer(ex.frame);
        out.push_back(std::move(ex));
        pos += len;
    }
    pending_.erase(0, pos);
    return out;
}

std::optional<std::string> HandControl::answer(std::string_view f) {
    switch (f[0]) {
    case 'Z':
        return positionReply(azm_, alt_, false);
    case 'z':
        return positionReply(azm_, alt_, true);
    case 'E':
    case 'e': {
        const Equatorial eq = equatorial();
        return positionReply(eq.rightAscensionDeg, eq.declinationDeg, f[0] == 'e');
    }
    case 'B':
    case 'b':
    case 'R':
    case 'r':
        if (const auto target = parseTarget(f.substr(1))) {
            Goto g;
            g.equatorial = f[0] == 'R' || f[0] == 'r';
            if (g.equatorial)
                g.eq = {(*target)[0], wrap180((*target)[1])};
            else
                g.horizontal = {(*target)[0], wrap180((*target)[1])};
            startGoto(g);
        }
        return "#";
    case 'L':
        return gotoInProgress() ? "1#" : "0#";
    case 'M':
        if (goto_) {
            goto_.reset();
            holdCurrentPosition();
        }
        return "#";
    case 'J':
        return raw({1, '#'});
    case 'K':
        return std::string{f[1], '#'};
    case 'V':
        return raw({kVersion[0], kVersion[1], '#'});
    case 'm':
        return raw({kModel, '#'});
    case 'T':
        stopSlews();
        mode_ = byteAt(f, 1);
        holdCurrentPosition();
        return "#";
    case 't':
        return raw({mode_, '#'});
    case 'W':
        setLocation(f);
        return "#";
    case 'w':
        return locationReply();
    case 'H':
        setTime(f);
        return "#";
    case 'h':
        return timeReply();
    case 'P':
        return passthrough(f);
    default:
        return std::nullopt;
    }
}

std::optional<std::string> HandControl::passthrough(std::string_view f) {
    const std::uint8_t payload = byteAt(f, 1);
    const std::uint8_t device = byteAt(f, 2);
    const std::uint8_t command = byteAt(f, 3);
    const std::uint8_t replyLength = byteAt(f, 7);
    const bool motor = device == static_cast<std::uint8_t>(Device::AzimuthMotor) ||
                       device == static_cast<std::uint8_t>(Device::AltitudeMotor);
    const std::size_t axis = device == static_cast<std::uint8_t>(Device::AzimuthMotor) ? 0 : 1;
    if (motor && payload == 3 &&
        (command == kSlewVariablePositive || command == kSlewVariableNegative)) {
        // Quarter arc-seconds per second, big-endian.
        const double rate = (byteAt(f, 4) << 8 | byteAt(f, 5)) / 4.0 / 3600.0;
        goto_.reset();
        slewRate_[axis] = command == kSlewVariablePositive ? rate : -rate;
        holdCurrentPosition();
        return "#";
    }
    if (motor && payload == 2 && (command == kSlewFixedPositive || command == kSlewFixedNegative) &&
        byteAt(f, 4) < kFixedRateDegPerSec.size()) {
        const double rate = kFixedRateDegPerSec[byteAt(f, 4)];
        goto_.reset();
        slewRate_[axis] = command == kSlewFixedPositive ? rate : -rate;
        holdCurrentPosition();
        return "#";
    }
    if (motor && payload == 1 && command == kGetVersion)
        return raw({kMotorVersion[0], kMotorVersion[1], '#'});
    // The hand control's answer when the device is missing or does not
    // understand: one byte more than asked for, then the terminator.
    return std::string(static_cast<std::size_t>(replyLength) + 1, '\0') + '#';
}

std::string HandControl::positionReply(double axis1Deg, double axis2Deg, bool precise) const {
    // The precise form carries 24 significant bits; its last two digits are always zero.
    if (precise)
        return hex(counts(axis1Deg, 24) << 8, 8, lowercase_) + ',' +
               hex(counts(axis2Deg, 24) << 8, 8, lowercase_) + '#';
    return hex(counts(axis1Deg, 16), 4, lowercase_) + ',' +
           hex(counts(axis2Deg, 16), 4, lowercase_) + '#';
}

Equatorial HandControl::equatorial() const {
    if (mode_ != 0 && !moving()) return held_;
    return toEquatorial({azm_, alt_}, site_, clock());
}

bool HandControl::moving() const {
    return goto_.has_value() || slewRate_[0] != 0 || slewRate_[1] != 0;
}

void HandControl::startGoto(const Goto& target) {
    slewRate_ = {0, 0};
    goto_ = target;
}

void HandControl::stopSlews() {
    slewRate_ = {0, 0};
}

void HandControl::holdCurrentPosition() {
    if (mode_ != 0) held_ = toEquatorial({azm_, alt_}, site_, clock());
}

void HandControl::setLocation(std::string_view f) {
    auto angle = [&](std::size_t i) {
        const double a = byteAt(f, i) + byteAt(f, i + 1) / 60.0 + byteAt(f, i + 2) / 3600.0;
        return byteAt(f, i + 3) ? -a : a;
    };
    site_ = {angle(1), angle(5)};
    holdCurrentPosition();
}

std::string HandControl::locationReply() const {
    const auto lat = sexagesimal(site_.latitudeDeg);
    const auto lon = sexagesimal(site_.longitudeDeg);
    return raw({lat[0], lat[1], lat[2], static_cast<std::uint8_t>(site_.latitudeDeg < 0), lon[0],
                lon[1], lon[2], static_cast<std::uint8_t>(site_.longitudeDeg < 0), '#'});
}

void HandControl::setTime(std::string_view f) {
    // Local time, the zone's offset from UTC in hours (two's complement) and
    // the daylight-saving flag; the year counts from 2000.
    CivilTime local{2000 + byteAt(f, 6), byteAt(f, 4), byteAt(f, 5),
                    byteAt(f, 1),        byteAt(f, 2), byteAt(f, 3)};
    if (local.month < 1 || local.month > 12 || local.day < 1 || local.day > 31 || local.hour > 23 ||
        local.minute > 59 || local.second > 59)
        return;
    zoneHours_ = static_cast<std::int8_t>(byteAt(f, 7));
    daylightSaving_ = byteAt(f, 8) ? 1 : 0;
    const double utc = secondsFromCivil(local) - (zoneHours_ + daylightSaving_) * 3600.0;
    clockOffset_ = utc - t_;
    holdCurrentPosition();
}

std::string HandControl::timeReply() const {
    const CivilTime local = civilFromSeconds(clock() + (zoneHours_ + daylightSaving_) * 3600.0);
    return raw({static_cast<std::uint8_t>(local.hour), static_cast<std::uint8_t>(local.minute),
                static_cast<std::uint8_t>(local.second), static_cast<std::uint8_t>(local.month),
                static_cast<std::uint8_t>(local.day), static_cast<std::uint8_t>(local.year - 2000),
                static_cast<std::uint8_t>(zoneHours_), daylightSaving_, '#'});
}

void HandControl::advance(double now) {
    while (t_ < now)
        t_ = step(now);
}

double HandControl::step(double limit) {
    if (!moving()) {
        if (mode_ != 0) {
            const Horizontal h = onCurrentBranch(toHorizontal(held_, site_, limit + clockOffset_));
            azm_ = h.azimuthDeg;
            alt_ = h.altitudeDeg;
        }
        return limit;
    }
    const double end = std::min(limit, t_ + kMaxStepSeconds);
    if (goto_)
        stepGoto(end);
    else
        stepSlew(end);
    return end;
}

Horizontal HandControl::goal(double time) const {
    if (!goto_->equatorial) return goto_->horizontal;
    return toHorizontal(goto_->eq, site_, time + clockOffset_);
}

void HandControl::stepGoto(double end) {
    const Horizontal g = goal(end);
    const double dAzm = wrap180(g.azimuthDeg - azm_); // the shorter way round
    const double dAlt = g.altitudeDeg - alt_;
    const double reach = gotoSpeed_ * (end - t_);
    if (std::fabs(dAzm) <= reach && std::fabs(dAlt) <= reach) {
        azm_ = wrap360(g.azimuthDeg);
        alt_ = g.altitudeDeg;
        if (mode_ != 0)
            held_ = goto_->equatorial ? goto_->eq : toEquatorial(g, site_, end + clockOffset_);
        goto_.reset();
        return;
    }
    azm_ = wrap360(azm_ + std::clamp(dAzm, -reach, reach));
    alt_ += std::clamp(dAlt, -reach, reach);
}

void HandControl::stepSlew(double end) {
    const double dt = end - t_;
    double azm = azm_ + slewRate_[0] * dt;
    double alt = alt_ + slewRate_[1] * dt;
    if (mode_ != 0) {
        // A slewing axis runs at the commanded rate; the other one keeps
        // following the sky from where the mount points now.
        const Equatorial here = toEquatorial({azm_, alt_}, site_, clock());
        const Horizontal followed = onCurrentBranch(toHorizontal(here, site_, end + clockOffset_));
        if (slewRate_[0] == 0) azm = followed.azimuthDeg;
        if (slewRate_[1] == 0) alt = followed.altitudeDeg;
    }
    azm_ = wrap360(azm);
    alt_ = wrap180(alt);
    if (mode_ != 0) held_ = toEquatorial({azm_, alt_}, site_, end + clockOffset_);
}

// The same direction seen with the altitude axis carried over the zenith, when
// the mount stands that way, so that following the sky never flips the axes.
Horizontal HandControl::onCurrentBranch(Horizontal h) const {
    if (alt_ > 90.0) return {wrap360(h.azimuthDeg + 180.0), 180.0 - h.altitudeDeg};
    if (alt_ < -90.0) return {wrap360(h.azimuthDeg + 180.0), -180.0 - h.altitudeDeg};
    return h;
}

} // namespace caelidor::sim
