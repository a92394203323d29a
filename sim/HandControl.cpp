#include "sim/HandControl.h"

#include <algorithm>
#include <cmath>

namespace caelidor::sim {

namespace {

// Longest stretch of simulated time moved in one go while something slews:
// tracking of the idle axis and a moving GOTO target are followed piecewise.
constexpr double kMaxStepSeconds = 0.5;
// However fast the clock runs, one advance takes at most this many steps, so
// the line is answered in milliseconds; the steps lengthen instead.
constexpr double kMaxStepsPerAdvance = 64;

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

// Pass-through command identifiers of the motor controllers. The variable
// rate frames double as the tracking-rate setting: rates from kLunarRate up
// name a rate to follow the sky at, not a slew.
constexpr std::uint8_t kSlewVariablePositive = 6;
constexpr std::uint8_t kSlewVariableNegative = 7; // tracking: the southern hemisphere
constexpr std::uint16_t kSiderealRate = 0xFFFF;
constexpr std::uint16_t kSolarRate = 0xFFFE;
constexpr std::uint16_t kLunarRate = 0xFFFD;
constexpr std::uint8_t kSetGuideRate = 0x46;
constexpr std::uint8_t kGetGuideRate = 0x47;
constexpr std::uint8_t kSlewFixedPositive = 36;
constexpr std::uint8_t kSlewFixedNegative = 37;
constexpr std::uint8_t kGetVersion = 254;
constexpr std::uint8_t kGetPosition = 0x01;
constexpr std::uint8_t kSlewDone = 0x13;
// A motor's slow GOTO is the last stretch of a GOTO: a tenth of its speed here.
constexpr double kSlowGotoShare = 0.1;
// And of the GPS unit; its times are UTC.
constexpr std::uint8_t kGpsLatitude = 1;
constexpr std::uint8_t kGpsLongitude = 2;
constexpr std::uint8_t kGpsDate = 3;
constexpr std::uint8_t kGpsYear = 4;
constexpr std::uint8_t kGpsTime = 51;
constexpr std::uint8_t kGpsLinked = 55;

// How fast the right ascension a tracking mount points at grows: the Sun's
// mean motion (a tropical year of 365.2422 days) and the Moon's (a sidereal
// month of 27.321661 days) against the stars.
double raDriftDegPerSec(TrackRate rate) {
    switch (rate) {
    case TrackRate::Solar:
        return 360.0 / (365.2422 * 86400.0);
    case TrackRate::Lunar:
        return 360.0 / (27.321661 * 86400.0);
    case TrackRate::Sidereal:
        break;
    }
    return 0;
}

const char* rateName(TrackRate rate) {
    switch (rate) {
    case TrackRate::Solar:
        return "solar";
    case TrackRate::Lunar:
        return "lunar";
    case TrackRate::Sidereal:
        break;
    }
    return "sidereal";
}

std::uint8_t byteAt(std::string_view s, std::size_t i) {
    return static_cast<std::uint8_t>(s[i]);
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

// An angle in the 24 significant bits the hand control keeps.
std::uint32_t counts24(double deg) {
    const double v = std::round(wrap360(deg) / 360.0 * 16777216.0);
    return static_cast<std::uint32_t>(v) & 0xFFFFFF;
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
      lowercase_(settings.lowercaseHex), version_(settings.version), ignored_(settings.ignored),
      limits_(settings.altitudeLimits), rateTimeout_(settings.rateTimeoutSeconds),
      gps_(settings.gps), t_(now), azm_(wrap360(settings.start.azimuthDeg)),
      alt_(wrap180(settings.start.altitudeDeg)), mode_(settings.trackingMode), heldAt_(now),
      aligned_(settings.aligned), model_(settings.model) {
    maxRate_ = settings.maxRateDegPerSec;
    accel_ = settings.accelDegPerSec2;
    backlashDeg_ = settings.backlashArcmin / 60.0;
    holdCurrentPosition();
}

std::vector<Exchange> HandControl::feed(std::string_view bytes, double now) {
    advance(now);
    pending_.append(bytes);
    std::vector<Exchange> out;
    std::size_t pos = 0;
    while (pos < pending_.size()) {
        const auto kind = frameKind(pending_[pos]);
        const std::size_t len = kind ? kind->length : 1;
        if (pending_.size() - pos < len) break;
        Exchange ex;
        ex.frame = pending_.substr(pos, len);
        // A hand control older than the frame reads it and says nothing.
        if (kind && version_ >= kind->since && ignored_.find(ex.frame[0]) == std::string::npos)
            ex.reply = answer(ex.frame, ex.note);
        out.push_back(std::move(ex));
        pos += len;
    }
    pending_.erase(0, pos);
    return out;
}

std::optional<std::string> HandControl::answer(std::string_view f, std::string& note) {
    // What the frame does to the axes is the frame table's; what it answers and what it
    // sets is the hand control's own.
    const auto effect = caelidor::frameEffect(f);
    if (effect) move(*effect, f);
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
        return "#";
    case 'S':
    case 's':
        if (const auto target = parseTarget(f.substr(1))) {
            syncTo({(*target)[0], wrap180((*target)[1])});
            aligned_ = true;
        }
        return "#";
    case 'L':
        return gotoInProgress() ? "1#" : "0#";
    case 'M':
        return "#";
    case 'J':
        return raw({static_cast<std::uint8_t>(aligned_), '#'});
    case 'K':
        return std::string{f[1], '#'};
    case 'V':
        return raw({version_.major, version_.minor, '#'});
    case 'v':
        return raw({kVariant, '#'});
    case 'm':
        return raw({model_, '#'});
    case 'T':
        if (effect) {
            mode_ = byteAt(f, 1);
            holdCurrentPosition();
        }
        return "#";
    case 't':
        return raw({mode_, '#'});
    case 'W':
        setLocation(f);
        return "#";
    case 'w':
        return locationReply();
    case 'H':
        setTime(f, 1);
        return "#";
    case 'h':
        return timeReply(1);
    case 'I':
        setTime(f, 4);
        return "#";
    case 'i':
        return timeReply(4);
    case 'P':
        return passthrough(f, note);
    case 'p':
        return pierSideReply();
    case 'x': // hibernate: the mount stops where it is
        goto_.reset();
        stopSlews();
        holdCurrentPosition();
        return "#";
    case 'y':
        return "#";
    default:
        return std::nullopt;
    }
}

void HandControl::move(const FrameEffect& effect, std::string_view f) {
    using caelidor::MountEffect;
    const auto axis = static_cast<std::size_t>(effect.axis);
    switch (effect.what) {
    case MountEffect::Reads:
    case MountEffect::Sets:
        return;
    case MountEffect::StartsSlew:
    case MountEffect::EndsSlew: {
        const bool variable = effect.slewKind == caelidor::SlewKind::Variable;
        const bool positive =
            byteAt(f, 3) == kSlewVariablePositive || byteAt(f, 3) == kSlewFixedPositive;
        // Variable: quarter arc-seconds per second, big-endian.
        const double rate = variable ? (byteAt(f, 4) << 8 | byteAt(f, 5)) / 4.0 / 3600.0
                                     : kFixedRateDegPerSec[byteAt(f, 4)];
        slew(axis, positive ? rate : -rate, variable);
        return;
    }
    case MountEffect::EndsSlews:
        stopSlews();
        holdCurrentPosition();
        return;
    case MountEffect::StartsGoto:
        if (const auto target = parseTarget(f.substr(1))) {
            Goto g;
            g.equatorial = f[0] == 'R' || f[0] == 'r';
            if (g.equatorial)
                g.eq = {(*target)[0], wrap180((*target)[1])};
            else
                g.horizontal = {(*target)[0], wrap180((*target)[1])};
            requestGoto(g);
            aligned_ = true;
        }
        return;
    case MountEffect::CancelsGoto:
        if (goto_) {
            goto_.reset();
            holdCurrentPosition();
        }
        return;
    case MountEffect::MovesMotor: {
        // A 24-bit fraction of a turn.
        const std::uint32_t counts = byteAt(f, 4) << 16 | byteAt(f, 5) << 8 | byteAt(f, 6);
        const double deg = counts / 16777216.0 * 360.0;
        const bool slow = byteAt(f, 3) == caelidor::passThrough::kGotoSlow;
        moveMotor(axis, axis == 0 ? deg : wrap180(deg), gotoSpeed_ * (slow ? kSlowGotoShare : 1));
        return;
    }
    }
}

std::optional<std::string> HandControl::passthrough(std::string_view f, std::string& note) {
    const auto device = static_cast<Device>(byteAt(f, 2));
    std::optional<std::string> reply;
    if (device == Device::AzimuthMotor || device == Device::AltitudeMotor)
        reply = motor(device == Device::AzimuthMotor ? 0 : 1, f, note);
    else if (device == Device::Gps && gps_)
        reply = gps(f);
    // The hand control relays as many bytes as the frame table says (for an undocumented
    // message, as many as its last byte asks for), then the terminator, whatever the
    // device has to say: a sharing program counts by it. A missing device, or one that
    // does not understand, gives zeros.
    std::string data = reply ? reply->substr(0, reply->size() - 1) : std::string();
    data.resize(static_cast<std::size_t>(caelidor::replyLength(f).value_or(1) - 1), '\0');
    return data + '#';
}

std::optional<std::string> HandControl::motor(std::size_t axis, std::string_view f,
                                              std::string& note) {
    // Slews and motor moves were made by move(); a frame the table does not document sets
    // nothing.
    const bool documented = caelidor::documentedValues(f);
    const std::uint8_t payload = byteAt(f, 1);
    const std::uint8_t command = byteAt(f, 3);
    if (command == kSlewVariablePositive || command == kSlewVariableNegative) {
        const unsigned code = byteAt(f, 4) << 8 | byteAt(f, 5);
        if (documented && code >= kLunarRate) {
            const TrackRate rate = code == kSiderealRate ? TrackRate::Sidereal
                                   : code == kSolarRate  ? TrackRate::Solar
                                                         : TrackRate::Lunar;
            setTrackRate(axis, rate);
            note = std::string(axis == 0 ? "azimuth" : "altitude") + " motor tracks at the " +
                   rateName(rate) + " rate" +
                   (command == kSlewVariableNegative ? ", southern hemisphere" : "") +
                   (mode_ == 0 ? " once tracking is on" : "");
            return "#";
        }
        return "#";
    }
    if (command == kSetGuideRate) {
        if (documented) guideRate_[axis] = byteAt(f, 4);
        return "#";
    }
    if (payload == 1 && command == kGetGuideRate) return raw({guideRate_[axis], '#'});
    if (command == kSlewFixedPositive || command == kSlewFixedNegative) return "#";
    if (payload == 1 && command == kGetPosition) {
        const std::uint32_t c = counts24(axis == 0 ? azm_ : alt_);
        return raw({static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                    static_cast<std::uint8_t>(c), '#'});
    }
    if (payload == 1 && command == kSlewDone) {
        const bool done = !goto_ && !slewing(axis) && !motorMoving(axis);
        return raw({static_cast<std::uint8_t>(done ? 0xFF : 0x00), '#'});
    }
    if (payload == 1 && command == kGetVersion)
        return raw({kMotorVersion[0], kMotorVersion[1], '#'});
    return std::nullopt;
}

std::optional<std::string> HandControl::gps(std::string_view f) const {
    if (byteAt(f, 1) != 1) return std::nullopt;
    const CivilTime utc = civilFromSeconds(t_);
    auto fraction = [](double deg) {
        const std::uint32_t c = counts24(deg);
        return raw({static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                    static_cast<std::uint8_t>(c), '#'});
    };
    switch (byteAt(f, 3)) {
    case kGpsLinked:
        return raw({1, '#'});
    case kGpsLatitude:
        return fraction(site_.latitudeDeg);
    case kGpsLongitude:
        return fraction(site_.longitudeDeg);
    case kGpsDate:
        return raw({static_cast<std::uint8_t>(utc.month), static_cast<std::uint8_t>(utc.day), '#'});
    case kGpsYear:
        return raw(
            {static_cast<std::uint8_t>(utc.year >> 8), static_cast<std::uint8_t>(utc.year), '#'});
    case kGpsTime:
        return raw({static_cast<std::uint8_t>(utc.hour), static_cast<std::uint8_t>(utc.minute),
                    static_cast<std::uint8_t>(utc.second), '#'});
    case kGetVersion:
        return raw({kGpsVersion[0], kGpsVersion[1], '#'});
    default:
        return std::nullopt;
    }
}

std::string HandControl::positionReply(double axis1Deg, double axis2Deg, bool precise) const {
    // Both forms come from the same 24 significant bits: the precise one ends in
    // "00", the short one is the same angle rounded to 16 bits.
    const std::uint32_t a = counts24(axis1Deg);
    const std::uint32_t b = counts24(axis2Deg);
    if (precise) return hex(a << 8, 8, lowercase_) + ',' + hex(b << 8, 8, lowercase_) + '#';
    auto shortForm = [](std::uint32_t c) { return ((c + 0x80) >> 8) & 0xFFFF; };
    return hex(shortForm(a), 4, lowercase_) + ',' + hex(shortForm(b), 4, lowercase_) + '#';
}

// A German mount pointing west of the meridian has its tube east of the pier;
// the hand control names the side the mount points to.
std::string HandControl::pierSideReply() const {
    const double hourAngle = wrap180(greenwichMeanSiderealDeg(clock()) + site_.longitudeDeg -
                                     equatorial().rightAscensionDeg);
    return hourAngle >= 0 ? "W#" : "E#";
}

Equatorial HandControl::equatorial() const {
    if (mode_ != 0 && !moving()) return heldAt(t_);
    return toEquatorial({azm_, alt_}, site_, clock());
}

bool HandControl::moving() const {
    return goto_.has_value() || slewRate_[0] != 0 || slewRate_[1] != 0 || motorRate_[0] != 0 ||
           motorRate_[1] != 0 || motorGoto_[0] || motorGoto_[1];
}

void HandControl::requestGoto(const Goto& target) {
    if (limits_) {
        const double alt = target.equatorial ? toHorizontal(target.eq, site_, clock()).altitudeDeg
                                             : target.horizontal.altitudeDeg;
        if (alt < limits_->minDeg || alt > limits_->maxDeg) return;
    }
    stopSlews();
    motorRate_ = {0, 0}; // the GOTO drives the motors from here
    goto_ = target;
}

void HandControl::syncTo(const Equatorial& eq) {
    // The mount stays put: what it calls its position changes.
    const Horizontal h = onCurrentBranch(toHorizontal(eq, site_, clock()));
    azm_ = h.azimuthDeg;
    alt_ = h.altitudeDeg;
    if (mode_ != 0) {
        held_ = eq;
        heldAt_ = t_;
    }
}

void HandControl::setTrackRate(std::size_t axis, TrackRate rate) {
    // The frame replaces whatever rate the motor ran at: a manual slew on
    // that axis ends, and the drift starts from where the mount points now.
    if (slewRate_[axis] != 0) {
        slewRate_[axis] = 0;
        settleIfInstant();
        variableRate_[axis] = false;
        if (!variableRate_[0] && !variableRate_[1]) rateExpiry_.reset();
    }
    holdCurrentPosition();
    trackRate_[axis] = rate;
}

// The right-ascension motor (azimuth, on a wedge) sets the pace; the
// declination axis has no motion of the sky to follow.
Equatorial HandControl::heldAt(double time) const {
    return {wrap360(held_.rightAscensionDeg + raDriftDegPerSec(trackRate_[0]) * (time - heldAt_)),
            held_.declinationDeg};
}

void HandControl::slew(std::size_t axis, double degPerSec, bool variable) {
    goto_.reset();
    motorGoto_[axis].reset();
    if (variable) degPerSec = std::clamp(degPerSec, -maxRate_, maxRate_);
    slewRate_[axis] = degPerSec;
    settleIfInstant();
    variableRate_[axis] = variable && degPerSec != 0;
    if (rateTimeout_ && mode_ != 0 && variableRate_[axis])
        rateExpiry_ = t_ + *rateTimeout_;
    else if (!variableRate_[0] && !variableRate_[1])
        rateExpiry_.reset();
    holdCurrentPosition();
}

// A motor sent to a place of its own: the GOTO of the hand control, if one ran, no longer
// steers it, and a manual slew on that axis ends.
void HandControl::moveMotor(std::size_t axis, double targetDeg, double degPerSec) {
    goto_.reset();
    slewRate_[axis] = 0;
    variableRate_[axis] = false;
    if (!variableRate_[0] && !variableRate_[1]) rateExpiry_.reset();
    motorRate_[axis] = 0; // the motor's own GOTO takes over at its speed
    motorGoto_[axis] = MotorGoto{targetDeg, degPerSec};
    holdCurrentPosition();
}

// Without a ramp the motors take the commanded rates as they are read.
void HandControl::settleIfInstant() {
    if (std::isinf(accel_)) motorRate_ = slewRate_;
}

void HandControl::stopSlews() {
    motorGoto_ = {};
    slewRate_ = {0, 0};
    settleIfInstant();
    variableRate_ = {false, false};
    rateExpiry_.reset();
}

void HandControl::holdCurrentPosition() {
    if (mode_ == 0) return;
    held_ = toEquatorial({azm_, alt_}, site_, clock());
    heldAt_ = t_;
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

void HandControl::setTime(std::string_view f, int zoneUnitsPerHour) {
    // Local time, the zone's offset from UTC in hours or quarter hours (two's
    // complement) and the daylight-saving flag; the year counts from 2000.
    CivilTime local{2000 + byteAt(f, 6), byteAt(f, 4), byteAt(f, 5),
                    byteAt(f, 1),        byteAt(f, 2), byteAt(f, 3)};
    if (local.month < 1 || local.month > 12 || local.day < 1 || local.day > 31 || local.hour > 23 ||
        local.minute > 59 || local.second > 59)
        return;
    zoneQuarters_ = static_cast<std::int8_t>(byteAt(f, 7)) * 4 / zoneUnitsPerHour;
    daylightSaving_ = byteAt(f, 8) ? 1 : 0;
    const double utc = secondsFromCivil(local) - zoneQuarters_ * 900.0 - daylightSaving_ * 3600.0;
    clockOffset_ = utc - t_;
    holdCurrentPosition();
}

std::string HandControl::timeReply(int zoneUnitsPerHour) const {
    const CivilTime local =
        civilFromSeconds(clock() + zoneQuarters_ * 900.0 + daylightSaving_ * 3600.0);
    const int zone = zoneQuarters_ * zoneUnitsPerHour / 4;
    return raw({static_cast<std::uint8_t>(local.hour), static_cast<std::uint8_t>(local.minute),
                static_cast<std::uint8_t>(local.second), static_cast<std::uint8_t>(local.month),
                static_cast<std::uint8_t>(local.day), static_cast<std::uint8_t>(local.year - 2000),
                static_cast<std::uint8_t>(zone), daylightSaving_, '#'});
}

void HandControl::advance(double now) {
    const double stride = std::max(kMaxStepSeconds, (now - t_) / kMaxStepsPerAdvance);
    while (t_ < now) {
        double end = moving() ? std::min(now, t_ + stride) : now;
        const bool expires = rateExpiry_ && *rateExpiry_ <= end;
        if (expires) end = std::max(t_, *rateExpiry_);
        moveTo(end);
        if (expires) {
            for (std::size_t axis : {0u, 1u})
                if (variableRate_[axis]) slewRate_[axis] = 0;
            settleIfInstant();
            variableRate_ = {false, false};
            rateExpiry_.reset();
            holdCurrentPosition();
        }
    }
}

void HandControl::moveTo(double end) {
    if (goto_)
        stepGoto(end);
    else if (moving())
        stepSlew(end);
    else if (mode_ != 0) {
        const Horizontal h = onCurrentBranch(toHorizontal(heldAt(end), site_, end + clockOffset_));
        azm_ = h.azimuthDeg;
        alt_ = h.altitudeDeg;
    }
    t_ = end;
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
        if (mode_ != 0) {
            held_ = goto_->equatorial ? goto_->eq : toEquatorial(g, site_, end + clockOffset_);
            heldAt_ = end;
        }
        goto_.reset();
        return;
    }
    azm_ = wrap360(azm_ + std::clamp(dAzm, -reach, reach));
    alt_ += std::clamp(dAlt, -reach, reach);
}

// How far a motor turns in dt while its rate ramps from rate towards target at accel, and
// the rate it ends at.
std::pair<double, double> HandControl::ramp(double rate, double target, double dt) const {
    const double change = target - rate;
    const double rampTime = std::fabs(change) / accel_;
    if (rampTime >= dt) {
        const double end = rate + std::copysign(accel_ * dt, change);
        return {0.5 * (rate + end) * dt, end};
    }
    return {0.5 * (rate + target) * rampTime + target * (dt - rampTime), target};
}

// The play of the gears: a reversal first takes up the slack, then the optics move.
double HandControl::afterBacklash(std::size_t axis, double motorTurn) {
    if (motorTurn == 0) return 0;
    const int direction = motorTurn > 0 ? 1 : -1;
    if (direction != lastDirection_[axis]) {
        if (lastDirection_[axis] != 0) slack_[axis] = backlashDeg_;
        lastDirection_[axis] = direction;
    }
    const double taken = std::min(std::fabs(motorTurn), slack_[axis]);
    slack_[axis] -= taken;
    return motorTurn - direction * taken;
}

void HandControl::stepSlew(double end) {
    const double dt = end - t_;
    std::array<double, 2> turned{0, 0};
    for (std::size_t axis : {0u, 1u}) {
        if (motorGoto_[axis]) continue;
        const auto [distance, rate] = ramp(motorRate_[axis], slewRate_[axis], dt);
        motorRate_[axis] = rate;
        turned[axis] = afterBacklash(axis, distance);
    }
    double azm = azm_ + turned[0];
    double alt = alt_ + turned[1];
    // A motor on its own GOTO runs at its speed until it arrives, the short way round in
    // azimuth.
    const std::array<bool, 2> driven{
        slewRate_[0] != 0 || turned[0] != 0 || motorGoto_[0].has_value(),
        slewRate_[1] != 0 || turned[1] != 0 || motorGoto_[1].has_value()};
    for (std::size_t axis : {0u, 1u}) {
        if (!motorGoto_[axis]) continue;
        const double here = axis == 0 ? azm_ : alt_;
        const double left = axis == 0 ? wrap180(motorGoto_[axis]->targetDeg - here)
                                      : motorGoto_[axis]->targetDeg - here;
        const double reach = motorGoto_[axis]->degPerSec * dt;
        const double there = here + std::clamp(left, -reach, reach);
        if (std::fabs(left) <= reach) motorGoto_[axis].reset();
        (axis == 0 ? azm : alt) = there;
    }
    if (mode_ != 0) {
        // A slewing axis runs at the commanded rate; the other one keeps
        // following the sky from where the mount points now.
        const Equatorial here = toEquatorial({azm_, alt_}, site_, clock());
        const Horizontal followed = onCurrentBranch(toHorizontal(here, site_, end + clockOffset_));
        if (!driven[0]) azm = followed.azimuthDeg;
        if (!driven[1]) alt = followed.altitudeDeg;
    }
    azm_ = wrap360(azm);
    alt_ = wrap180(alt);
    if (mode_ != 0) {
        held_ = toEquatorial({azm_, alt_}, site_, end + clockOffset_);
        heldAt_ = end;
    }
}

// The same direction seen with the altitude axis carried over the zenith, when
// the mount stands that way, so that following the sky never flips the axes.
Horizontal HandControl::onCurrentBranch(Horizontal h) const {
    if (alt_ > 90.0) return {wrap360(h.azimuthDeg + 180.0), 180.0 - h.altitudeDeg};
    if (alt_ < -90.0) return {wrap360(h.azimuthDeg + 180.0), -180.0 - h.altitudeDeg};
    return h;
}

} // namespace caelidor::sim
