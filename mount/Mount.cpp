#include "mount/Mount.h"

#include "share/SharedLine.h"
#include "platform/Endings.h"
#include "platform/SerialPort.h"
#include "link/FrameTable.h"

#include <QMetaObject>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string_view>
#include <utility>

namespace caelidor {

namespace {

// Two bytes take 2 ms at 9600 baud; a line that cannot take them in this time is stuck.
constexpr int kStopDrainMs = 200;

// A slew is judged over one turn of its axis, or an hour at the slowest rates: the guard
// judges again with every position polled.
constexpr double kSunLookAheadS = 3600;

// The Sun counts as up from a little below the horizon: refraction and a site's horizon.
constexpr double kSunUpAboveDeg = -2;

SkyAngles anglesOf(TelescopeAngle axis1, TelescopeAngle axis2) {
    constexpr double perCount = 360.0 / 65536;
    // Above 180 degrees the second axis reads as negative, as the readout's sign does.
    const double second = axis2 * perCount;
    return {axis1 * perCount, second > 180 ? second - 360 : second};
}

// Five polls a second and a little more, so timer jitter never brings it under five: at a
// degree a second a place 0.2 s old is 12' behind, which the law carries forward from the
// rates it sent.
constexpr int kTrackPollMs = 180;
// A poll unanswered this long is lost: the next tick asks again.
constexpr double kTrackPollLostS = 1.0;
// The law starts this long before the first reachable place, so the axes are up to the
// satellite's speed when it gets there.
constexpr double kTrackLeadS = 2.0;

std::string degreesText(double degrees) {
    return QString::number(degrees, 'f', 1).toStdString();
}

} // namespace

Mount::Mount(QObject* parent)
    : QObject(parent), port_(new SerialPort(this)), line_(new SharedLine(port_, this)),
      pollTimer_(this) {
    port_->setObjectName(QStringLiteral("port"));
    port_->setPortNumber(1);
    line_->setObjectName(QStringLiteral("line"));
    pollTimer_.setObjectName(QStringLiteral("pollTimer"));
    pollTimer_.setInterval(kPollIntervalMs);
    // A coarse timer may fire up to 5 % late and drift: the poll keeps its grid.
    pollTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        try {
            poll();
        } catch (const std::exception& e) {
            // A box opened inside this slot would hold the timer until it closed: a timer
            // never fires again while its own slot runs. From the event loop, the poll goes
            // on under the box and resumes as soon as the line answers.
            QMetaObject::invokeMethod(
                this, [this, message = QString::fromUtf8(e.what())] { emit failure(message); },
                Qt::QueuedConnection);
        }
    });
    pollTimer_.start();
    edgeTimer_.setObjectName(QStringLiteral("sunEdgeTimer"));
    edgeTimer_.setSingleShot(true);
    edgeTimer_.setTimerType(Qt::PreciseTimer);
    clientEdgeTimer_.setSingleShot(true);
    clientEdgeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&clientEdgeTimer_, &QTimer::timeout, this, [this] {
        try {
            qInfo("caelidor: a sharing program's slew stopped at 20 degrees from the Sun");
            clientSlewRates_ = {};
            sendStop();
        } catch (const std::exception& e) {
            emit failure(QString::fromUtf8(e.what()));
        }
    });
    line_->setClientGate([this](int, const QByteArray& frame) { return judgeClientFrame(frame); });
    connect(&edgeTimer_, &QTimer::timeout, this, [this] {
        try {
            stopAtSunEdge();
        } catch (const std::exception& e) {
            emit failure(QString::fromUtf8(e.what()));
        }
    });
    trackTimer_.setObjectName(QStringLiteral("trackTimer"));
    trackTimer_.setInterval(kTrackPollMs);
    trackTimer_.setTimerType(Qt::PreciseTimer);
    connect(&trackTimer_, &QTimer::timeout, this, [this] {
        try {
            trackTick();
        } catch (const std::exception& e) {
            emit failure(QString::fromUtf8(e.what()));
        }
    });
    connect(port_, &SerialPort::received, this, [this](int waiting) {
        try {
            onReceived(waiting);
        } catch (const std::exception& e) {
            emit failure(QString::fromUtf8(e.what()));
        }
    });
    connect(port_, &SerialPort::lineLost, this, &Mount::onLineLost);
    connect(port_, &SerialPort::errorOccurred, this, &Mount::failure);
    connect(line_, &SharedLine::clientsChanged, this, &Mount::clientsChanged);
    connect(line_, &SharedLine::versionChanged, this, &Mount::versionChanged);
    connect(line_, &SharedLine::shareError, this, &Mount::shareError);
    connect(line_, &SharedLine::clientSlewChanged, this,
            [](bool mayRun) { LastStop::setClientSlew(mayRun); });
    // A sharing program's tracking mode is the hand control's now: our stops return to it
    // rather than undo it.
    connect(line_, &SharedLine::clientTrackingMode, this, [this](std::uint8_t mode) {
        setStopMode(mode);
        emit trackingModeChanged(mode);
    });
}

Mount::~Mount() {
    // The port closes with its parent: what it reports then has nobody to reach.
    port_->disconnect(this);
    line_->disconnect(this);
}

void Mount::selectPort(int number) {
    port_->setPortNumber(number);
}

void Mount::connectPort() {
    port_->open();
    aligned_.reset();
    alignmentAwaited_ = false;
    locationAwaited_ = false;
    // Only the Sun makes it matter (up, or without a site maybe up: its right ascension
    // and declination are still guarded); asked behind the version, ahead of every position.
    const std::shared_ptr<const SunNow> sun = sunSource_ ? sunSource_() : nullptr;
    if (sun && (!sun->horizontal || sun->horizontal->axis2Deg > kSunUpAboveDeg)) askAlignment();
    pollStalled_ = false;
    pollRefused_.invalidate();
    recentStop_.invalidate();
}

void Mount::payOwedStop() {
    if (!stopOwed_) return;
    sendStop();
    stopOwed_ = false;
}

// Nothing can reach the mount once the port is closed.
void Mount::stopBeforeClose() {
    bool owed = slewMayRun_;
    if (port_->isOpen()) {
        // A sharing program's slew counts too: closing the port ends its connection.
        const bool stopping = slewMayRun_ || line_->clientSlewMayRun();
        try {
            if (slewMayRun_) sendStop();
            // Sharing programs' slews get the stops they would send themselves, and a
            // frame of ours held behind a sharing program's cannot wait for its answer.
            line_->closing();
            owed = false;
        } catch (const std::exception& e) {
            qWarning("caelidor: stop before closing the port failed: %s", e.what());
        }
        // Closing abandons what is still queued: whatever was written last, a stop handed
        // over just before among it, leaves first. A stop still waiting then is not known
        // to have left, and the next connection sends one.
        if (!port_->drain(kStopDrainMs)) {
            qWarning("caelidor: the line did not drain before closing");
            owed = owed || stopping || (recentStop_.isValid() && recentStop_.elapsed() < 1000);
        }
    }
    stopOwed_ = stopOwed_ || owed;
    letGo();
}

void Mount::closePort() {
    port_->close();
}

bool Mount::connected() const {
    return port_->isOpen();
}

bool Mount::share(const std::vector<ShareAddress>& addresses, QString* error) {
    return line_->share(addresses, error);
}

bool Mount::shared() const {
    return line_->shared();
}

int Mount::clients() const {
    return line_->clients();
}

std::optional<Version> Mount::version() const {
    return line_->version();
}

// Manual slews and tracking modes came with version 1.6: an older hand control reads
// their frames and ignores them.
bool Mount::lacksMotion() const {
    const auto known = version();
    return known && *known < frameKind('T')->since;
}

void Mount::slew(Axis axis, Direction direction, std::uint16_t rate) {
    if (lacksMotion()) return;
    // An arrow while tracking is a stop, as Escape is: the pass is left.
    if (tracking()) {
        stopTracking();
        return;
    }
    // A frame cut short by a failing line may still have started the mount.
    const std::size_t motor = axis == Axis::Azimuth ? 0 : 1;
    const std::array<double, 2> before = slewRates_;
    // Quarter arc-seconds per second.
    slewRates_[motor] = (direction == Direction::Up ? 1 : -1) * rate / 4.0 / 3600.0;
    if (judgeSlews() == SlewVerdict::Kind::StopNow) {
        // Nothing goes; the user hears of it once in each approach.
        slewRates_ = before;
        if (std::exchange(toldApproach_, true)) return;
        throw SunGuardRefusal("Mouvement refusé : le télescope est à moins de 20° du Soleil et "
                              "s'en approcherait encore. Sans filtre solaire (Ciel > Filtre "
                              "solaire monté), il ne vise pas près du Soleil");
    }
    slewMayRun_ = slewMayRun_ || port_->isOpen();
    // Armed before the frame leaves: a process that dies after it still stops the mount.
    LastStop::setWanted(slewMayRun_);
    line_->write(slewFrame(axis, direction, rate));
}

void Mount::setTrackingMode(std::uint8_t mode) {
    stopMode_ = mode;
    sendStop();
}

void Mount::setStopMode(std::uint8_t mode) {
    stopMode_ = mode;
    LastStop::setStop(trackModeFrame(mode));
}

void Mount::sendStop() {
    // Nothing of ours can be moving on a hand control that ignores slews.
    if (lacksMotion()) return;
    const QByteArray frame = trackModeFrame(stopMode_);
    // What a dying process sends if a slew, ours or a sharing program's, may be running.
    LastStop::setStop(frame);
    // Disarmed only once the line has taken the stop: writeStop returns then, or throws.
    line_->writeStop(frame);
    recentStop_.start();
    slewMayRun_ = false; // this frame ends every manual slew
    LastStop::setWanted(false);
    slewRates_ = {};
    edgeTimer_.stop();
    if (tracking()) endTracking(std::exchange(trackEndReason_, QString()));
}

void Mount::setSolarFilterFitted(bool fitted) {
    solarFilterFitted_ = fitted;
    if (fitted) {
        edgeTimer_.stop();
    } else if (slewMayRun_) {
        judgeSlews();
    }
    toldApproach_ = false;
    sunNear_ = false;
}

void Mount::goTo(GotoKind kind, std::uint16_t axis1, std::uint16_t axis2,
                 std::optional<std::array<std::uint16_t, 2>> typed) {
    if (!solarFilterFitted_) {
        // Asked again at the next connection: the answer must come ahead of the positions.
        if (aligned_ == false)
            throw SunGuardRefusal(
                "GOTO refusé : le boîtier de commande n'est pas aligné, il ne sait pas où il "
                "pointe ; la protection contre le Soleil ne le sait donc pas non plus. Alignez-le, "
                "puis reconnectez");
        const std::shared_ptr<const SunNow> sun = sunSource_ ? sunSource_() : nullptr;
        const bool equatorial = kind == GotoKind::Equatorial;
        const std::optional<SkyAngles> sunPlace = !sun         ? std::nullopt
                                                  : equatorial ? std::optional(sun->equatorial)
                                                               : sun->horizontal;
        if (sunPlace) {
            struct Checked {
                std::array<std::uint16_t, 2> counts;
                const char* what;
            };
            std::vector<Checked> places{{{axis1, axis2}, "la position envoyée"}};
            if (typed) places.insert(places.begin(), {*typed, "la position demandée"});
            for (const Checked& place : places) {
                const double distance =
                    separationDeg(anglesOf(place.counts[0], place.counts[1]), *sunPlace);
                if (distance < kSunConeDeg)
                    throw SunGuardRefusal(
                        std::string("GOTO refusé : ") + place.what + " est à " +
                        degreesText(distance) +
                        "° du Soleil, à moins de 20°. Sans filtre solaire (Ciel > Filtre "
                        "solaire monté), le télescope ne vise pas près du Soleil" +
                        (sun->horizontal
                             ? std::string()
                             : std::string(". Sans lieu d'observation, les GOTO « Azm / "
                                           "Alt » ne sont pas protégés")));
            }
        }
    }
    line_->write(gotoFrame(kind, axis1, axis2));
    emit gotoSent(kind, axis1, axis2);
}

// The Sun's cone for a place in the frame of a GOTO: a verdict when it must be declined.
std::optional<line::Verdict> Mount::judgeGotoPlace(GotoKind kind, SkyAngles place) const {
    const std::shared_ptr<const SunNow> sun = sunSource_ ? sunSource_() : nullptr;
    if (!sun) return std::nullopt;
    const std::optional<SkyAngles> sunPlace =
        kind == GotoKind::Equatorial ? std::optional(sun->equatorial) : sun->horizontal;
    if (!sunPlace) return std::nullopt;
    const double distance = separationDeg(place, *sunPlace);
    if (distance >= kSunConeDeg) return std::nullopt;
    return line::Verdict::decline("GOTO " + QByteArray::fromStdString(degreesText(distance)) +
                                  " degrees from the Sun, within 20");
}

line::Verdict Mount::judgeClientFrame(const QByteArray& frame) {
    if (frame.isEmpty()) return line::Verdict::pass();
    // While a pass is followed or placed the axes are the tracker's: a program's move would
    // halt or turn one of them. Judged before the Sun guard, whatever the filter.
    if (tracking()) return line::Verdict::decline("a move while a satellite's pass is tracked");
    // Otherwise a stop or a cancel always goes: only moves are the Sun guard's.
    const auto effect = frameEffect(std::string_view(frame.constData(), std::size_t(frame.size())));
    if (effect && (effect->what == MountEffect::EndsSlew || effect->what == MountEffect::EndsSlews ||
                   effect->what == MountEffect::CancelsGoto))
        return line::Verdict::pass();
    if (solarFilterFitted_) return line::Verdict::pass();
    const char letter = frame[0];
    if (letter == 'B' || letter == 'R' || letter == 'b' || letter == 'r') {
        if (aligned_ == false)
            return line::Verdict::decline("GOTO while the hand control is not aligned");
        // "B"/"R": 16-bit counts; "b"/"r": 32-bit fractions of a turn, whose high half is
        // the same count.
        const bool precise = letter == 'b' || letter == 'r';
        const int digits = precise ? 8 : 4;
        const QByteArray first = frame.mid(1, digits), second = frame.mid(2 + digits, digits);
        bool ok1 = false, ok2 = false;
        const quint64 a1 = first.toULongLong(&ok1, 16), a2 = second.toULongLong(&ok2, 16);
        if (!ok1 || !ok2) return line::Verdict::pass();
        const auto counts = [precise](quint64 v) { return std::uint16_t(precise ? v >> 16 : v); };
        const GotoKind kind =
            letter == 'R' || letter == 'r' ? GotoKind::Equatorial : GotoKind::Horizontal;
        if (auto verdict = judgeGotoPlace(kind, anglesOf(counts(a1), counts(a2)))) return *verdict;
        return line::Verdict::pass();
    }
    if (letter != 'P' || frame.size() < 8) return line::Verdict::pass();
    const auto byte = [&](int i) { return std::uint8_t(frame[i]); };
    const bool axisFrame =
        byte(2) == std::uint8_t(Axis::Azimuth) || byte(2) == std::uint8_t(Axis::Altitude);
    // A slew: variable (6, 7) or fixed (36, 37) rate, positive first.
    const std::uint8_t command = byte(3);
    const bool variable = command == 6 || command == 7, fixed = command == 36 || command == 37;
    // The variable rates 0xFFFD to 0xFFFF set a tracking rate: no slew.
    const bool trackingRate = variable && (byte(4) << 8 | byte(5)) >= 0xFFFD;
    if (axisFrame && trackingRate) return line::Verdict::pass();
    if (axisFrame && (variable || fixed)) {
        if (aligned_ == false) return line::Verdict::pass();
        // Fixed rates 1 to 9 of the hand control's rate key, degrees a second.
        static constexpr double kFixedRates[10] = {0,
                                                   2 * 15.0 / 3600,
                                                   4 * 15.0 / 3600,
                                                   8 * 15.0 / 3600,
                                                   16 * 15.0 / 3600,
                                                   32 * 15.0 / 3600,
                                                   0.5,
                                                   1.0,
                                                   2.0,
                                                   4.0};
        const double rate = variable ? (byte(4) << 8 | byte(5)) / 4.0 / 3600.0
                                     : kFixedRates[std::min<int>(byte(4), 9)];
        const bool positive = command == 6 || command == 36;
        const std::size_t motor = byte(2) == std::uint8_t(Axis::Azimuth) ? 0 : 1;
        clientSlewRates_[motor] = positive ? rate : -rate;
        const std::shared_ptr<const SunNow> sun = sunSource_ ? sunSource_() : nullptr;
        if (!sun) return line::Verdict::pass();
        const std::optional<SkyAngles> from = motorPlace(*sun);
        if (!from) return line::Verdict::pass();
        SkyRates sunRates;
        const SkyAngles sunPlace = sunInMotorFrame(*sun, &sunRates);
        const SkyRates rates{clientSlewRates_[0], clientSlewRates_[1]};
        const SlewVerdict v =
            judgeSlew(*from, rates, sunPlace, sunRates, oneTurnSeconds(rates, kSunLookAheadS));
        clientEdgeTimer_.stop();
        if (v.kind == SlewVerdict::Kind::StopNow) {
            clientSlewRates_[motor] = 0;
            return line::Verdict::decline("slew into the 20 degrees about the Sun");
        }
        if (v.kind == SlewVerdict::Kind::StopAtEdge)
            clientEdgeTimer_.start(int(std::lround(v.secondsToEdge * 1000)));
        return line::Verdict::pass();
    }
    // Anything else that moves a motor by itself: no place the guard could judge.
    const std::shared_ptr<const SunNow> sun = sunSource_ ? sunSource_() : nullptr;
    if (sun && sun->horizontal && sun->horizontal->axis2Deg > kSunUpAboveDeg)
        return line::Verdict::decline("a motor's own move while the Sun is up");
    return line::Verdict::pass();
}

std::optional<SkyAngles> Mount::motorPlace(const SunNow& sun) const {
    if (!lastPosition_) return std::nullopt;
    const SkyAngles polled = anglesOf((*lastPosition_)[0], (*lastPosition_)[1]);
    const bool polledEquatorial = lastPositionKind_ == PositionKind::Equatorial;
    if (polledEquatorial == motorsTurnEquatorialAxes()) return polled;
    if (polledEquatorial && sun.horizontalOf) return sun.horizontalOf(polled);
    return std::nullopt;
}

SkyAngles Mount::sunInMotorFrame(const SunNow& sun, SkyRates* rates) const {
    if (motorsTurnEquatorialAxes() || !sun.horizontal) {
        *rates = sun.equatorialRates;
        return sun.equatorial;
    }
    *rates = sun.horizontalRates;
    return *sun.horizontal;
}

// Before a slew of ours goes and with every position while one may run: heading into the
// cone it is stopped where it would reach the edge (now, or by the edge timer, which runs
// whether or not the position is polled meanwhile); leading out it goes on.
SlewVerdict::Kind Mount::judgeSlews() {
    using Kind = SlewVerdict::Kind;
    edgeTimer_.stop();
    // An unaligned hand control's position means nothing: its slews are the user's to judge.
    if (solarFilterFitted_ || aligned_ == false || (slewRates_[0] == 0 && slewRates_[1] == 0))
        return Kind::Allowed;
    const std::shared_ptr<const SunNow> sun = sunSource_ ? sunSource_() : nullptr;
    if (!sun) return Kind::Allowed;
    // An alt-azimuth mount's motors turn the horizontal axes: without a site the guard
    // cannot place the Sun there, and judges the slew against the polled frame.
    std::optional<SkyAngles> from = motorPlace(*sun);
    SkyRates sunRates;
    SkyAngles sunPlace = sunInMotorFrame(*sun, &sunRates);
    if (!from && lastPosition_) {
        from = anglesOf((*lastPosition_)[0], (*lastPosition_)[1]);
        const bool equatorial = lastPositionKind_ == PositionKind::Equatorial;
        sunPlace = equatorial || !sun->horizontal ? sun->equatorial : *sun->horizontal;
        sunRates = equatorial || !sun->horizontal ? sun->equatorialRates : sun->horizontalRates;
    }
    if (!from) return Kind::Allowed;
    const SkyRates rates{slewRates_[0], slewRates_[1]};
    const SlewVerdict verdict =
        judgeSlew(*from, rates, sunPlace, sunRates, oneTurnSeconds(rates, kSunLookAheadS));
    if (verdict.kind == Kind::Allowed && !withinSunCone(*from, sunPlace)) toldApproach_ = false;
    if (verdict.kind == Kind::StopAtEdge)
        edgeTimer_.start(int(std::lround(verdict.secondsToEdge * 1000)));
    return verdict.kind;
}

void Mount::stopAtSunEdge() {
    if (!slewMayRun_) return;
    if (tracking()) trackEndReason_ = QStringLiteral("arrêté à 20° du Soleil");
    sendStop();
    if (toldApproach_) return;
    toldApproach_ = true;
    emit sunWarning(QStringLiteral(
        "Mouvement arrêté à 20° du Soleil : sans filtre solaire (Ciel > Filtre solaire monté), "
        "le télescope ne s'approche pas plus du Soleil"));
}

// The Sun moves too: an alt-azimuth mount standing still in the morning may find it
// coming into the cone. Nothing moves by itself; the user is told once.
void Mount::watchSun() {
    if (solarFilterFitted_ || aligned_ == false || !lastPosition_) return;
    const std::shared_ptr<const SunNow> sun = sunSource_ ? sunSource_() : nullptr;
    if (!sun) return;
    const bool equatorial = lastPositionKind_ == PositionKind::Equatorial;
    const std::optional<SkyAngles> sunPlace =
        equatorial ? std::optional(sun->equatorial) : sun->horizontal;
    if (!sunPlace) return;
    const double distance =
        separationDeg(anglesOf((*lastPosition_)[0], (*lastPosition_)[1]), *sunPlace);
    const bool near = distance < kSunConeDeg;
    if (near && !sunNear_)
        emit sunWarning(QStringLiteral("Attention : le Soleil est à %1° de l'endroit où pointe le "
                                       "télescope, à moins de 20°. Couvrez l'instrument ou "
                                       "éloignez-le du Soleil")
                            .arg(QString::fromStdString(degreesText(distance))));
    sunNear_ = near;
}

void Mount::pausePoll(bool paused) {
    if (paused)
        pollTimer_.stop();
    else if (!pollTimer_.isActive())
        pollTimer_.start();
}

// The poll asks only while connected and never waits: a line that takes nothing now skips
// this tick, and every tick tries again, so polling resumes by itself once the line moves.
// A line that has taken nothing for as long as a waiting write would have waited is shown
// once, with the same message.
void Mount::poll() {
    // Following a pass the tracking's own poll asks, five times as often.
    if (trackingState_.phase == TrackingState::Phase::Tracking) return;
    const QByteArray frame = positionRequestFrame(positionKind_);
    if (port_->isOpen()) {
        if (line_->writeAvailable(frame) > 0) {
            pollRefused_.invalidate();
            pollStalled_ = false;
        } else {
            if (!pollRefused_.isValid()) pollRefused_.start();
            if (!pollStalled_ &&
                pollRefused_.elapsed() >= SerialPort::writeTimeoutMs(int(frame.size()))) {
                pollStalled_ = true;
                throw PortIoError("Operation failed: ", ETIMEDOUT);
            }
        }
    }
    emit positionRequested();
}

void Mount::onReceived(int waiting) {
    QByteArray text;
    port_->read(text, waiting);
    if (locationAwaited_) findLocation(text);
    // Answers to programs sharing the line go to them, never to the readout.
    text = line_->received(text);
    if (alignmentAwaited_) text = takeAlignment(std::move(text));
    emit repliesArrived();
    if (trackPrecise_ && trackingState_.phase == TrackingState::Phase::Tracking) feedPrecise(text);
    // Every reply is decoded, but a burst is drawn once, with its last reply: that is all
    // a user could see of it, and drawing each one would hold the event loop.
    std::optional<PositionReply> last;
    replies_.feed(text, [&last](const PositionReply& reply) { last = reply; });
    if (!last) return;
    lastPosition_ = {last->axis1, last->axis2};
    lastPositionKind_ = positionKind_;
    emit positionChanged(last->axis1, last->axis2);
    if (trackingState_.phase == TrackingState::Phase::Tracking && !trackPrecise_ &&
        positionKind_ == PositionKind::Horizontal) {
        const SkyAngles place = anglesOf(last->axis1, last->axis2);
        trackMeasured(place.axis1Deg, place.axis2Deg);
        return;
    }
    watchSun();
    if (slewMayRun_) judgeSlewsFromPoll();
}

bool Mount::askLocation() {
    const std::optional<Version> known = version();
    if (!port_->isOpen() || !known || *known < Version{2, 3} || line_->clients() > 0) return false;
    line_->write(QByteArrayLiteral("w"));
    locationAwaited_ = true;
    locationRun_.clear();
    return true;
}

// Every other answer ends after 0, 1, 2 or 9 bytes: the run of eight before a '#' is the
// location, NULs and all (the line drops them from what it hands on).
void Mount::findLocation(const QByteArray& raw) {
    for (const char c : raw) {
        if (c != '#') {
            if (locationRun_.size() < 16) locationRun_ += c;
            continue;
        }
        const bool found = locationRun_.size() == 8;
        const QByteArray run = std::exchange(locationRun_, {});
        if (!found) continue;
        locationAwaited_ = false;
        QMetaObject::invokeMethod(
            this, [this, run] { emit locationAnswered(run); }, Qt::QueuedConnection);
        return;
    }
}

void Mount::askAlignment() {
    alignmentHead_.clear();
    line_->write(QByteArrayLiteral("J"));
    alignmentAwaited_ = true;
}

// The answer is a byte, 1 or 0, then '#'; the line drops NULs, so "not aligned" comes as
// '#' alone. Anything else: no answer is coming, and the state stays unknown.
QByteArray Mount::takeAlignment(QByteArray text) {
    alignmentHead_ += text;
    if (alignmentHead_ == "\x01") return {};
    if (alignmentHead_.startsWith('#')) {
        aligned_ = false;
        text = alignmentHead_.mid(1);
    } else if (alignmentHead_.startsWith("\x01#")) {
        aligned_ = true;
        text = alignmentHead_.mid(2);
    } else {
        text = alignmentHead_;
    }
    alignmentHead_.clear();
    alignmentAwaited_ = false;
    return text;
}

// The port hung up or failed while reading and has closed itself.
void Mount::onLineLost() {
    letGo();
    emit lineLost();
}

// A new position while a slew of ours may run: judged again from it; one that must stop
// now is stopped.
void Mount::judgeSlewsFromPoll() {
    if (judgeSlews() == SlewVerdict::Kind::StopNow) stopAtSunEdge();
}

void Mount::letGo() {
    edgeTimer_.stop();
    clientEdgeTimer_.stop();
    clientSlewRates_ = {};
    if (tracking()) {
        // The mount may go on at the last rates: the next connection stops it first.
        stopOwed_ = true;
        endTracking(QStringLiteral("la liaison est perdue"));
    }
    slewRates_ = {};
    stopOwed_ = stopOwed_ || slewMayRun_ || line_->takeLostClientSlew();
    slewMayRun_ = false;
    LastStop::setWanted(false);
}

std::optional<QString> Mount::trackingUnavailable() const {
    const auto known = version();
    const Version since = frameKind('P')->since;
    if (known && *known < since)
        return QStringLiteral("Suivi des satellites non disponible : le boîtier de commande "
                              "(version %1.%2) n'a pas les mouvements à vitesse variable, venus "
                              "avec la version %3.%4")
            .arg(int(known->major))
            .arg(int(known->minor))
            .arg(int(since.major))
            .arg(int(since.minor));
    return std::nullopt;
}

void Mount::trackPass(SatellitePass pass) {
    if (!port_->isOpen())
        throw TrackingRefusal("Suivi impossible : le télescope n'est pas connecté");
    if (const auto why = trackingUnavailable()) throw TrackingRefusal(why->toStdString());
    if (motorsTurnEquatorialAxes())
        throw TrackingRefusal(
            "Suivi refusé : en mode « AQ North » ou « AQ South », les mouvements entraînent les "
            "axes polaires ; le suivi d'un satellite demande une monture alt-azimutale (mode "
            "« (None) » ou « Azm /Alt »)");
    if (!pass.path || !pass.clock) throw TrackingRefusal("Suivi impossible : aucun passage");
    const double now = pass.clock();
    if (now >= pass.endAt) throw TrackingRefusal("Suivi impossible : le passage est fini");
    if (tracking()) stopTracking();
    const bool reachable = now >= pass.startAt - kTrackLeadS;
    if (!reachable) {
        // Where the pass starts; the guard judges it as any GOTO.
        const tracking::Place first = pass.path(pass.startAt);
        const auto counts = [](double degrees) {
            return std::uint16_t(std::lround(std::fmod(degrees + 360.0, 360.0) / 360.0 * 65536) &
                                 0xFFFF);
        };
        goTo(GotoKind::Horizontal, counts(first.azimuthDeg), counts(first.altitudeDeg));
    }
    pass_ = std::move(pass);
    trackingState_ = {};
    trackingState_.phase =
        reachable ? TrackingState::Phase::Tracking : TrackingState::Phase::Placing;
    trackingState_.secondsToStart = std::max(0.0, pass_.startAt - now);
    const auto known = version();
    trackPrecise_ = known && *known >= frameKind('z')->since;
    trackPollSentAt_ = -1;
    trackRates_ = {};
    trackRatesAt_ = now;
    preciseReply_.clear();
    trackTimer_.start();
    emit trackingChanged();
    trackTick();
}

void Mount::stopTracking() {
    if (!tracking()) return;
    // A GOTO under way is ended by the same frame as a slew.
    slewMayRun_ = true;
    sendStop();
}

void Mount::endTracking(const QString& why) {
    trackTimer_.stop();
    trackingState_.phase = TrackingState::Phase::Idle;
    trackPollSentAt_ = -1;
    emit trackingChanged();
    emit trackingEnded(why);
}

void Mount::trackTick() {
    using Phase = TrackingState::Phase;
    const double now = pass_.clock();
    const double span = std::max(1.0, pass_.endAt - pass_.startAt);
    trackingState_.progress = std::clamp((now - pass_.startAt) / span, 0.0, 1.0);
    if (trackingState_.phase == Phase::Placing) {
        trackingState_.secondsToStart = std::max(0.0, pass_.startAt - now);
        if (now < pass_.startAt - kTrackLeadS) {
            emit trackingChanged();
            return;
        }
        trackingState_.phase = Phase::Tracking;
        trackRatesAt_ = now;
    }
    // The end of the pass: its set or the altitude limit, whichever comes first.
    if (now >= pass_.endAt ||
        (now > pass_.startAt && pass_.path(now).altitudeDeg < pass_.minAltitudeDeg - 0.5)) {
        trackEndReason_ = QStringLiteral("fin du passage");
        slewMayRun_ = true;
        sendStop();
        return;
    }
    if (trackPollSentAt_ >= 0 && now - trackPollSentAt_ < kTrackPollLostS) return;
    const QByteArray frame =
        trackPrecise_ ? QByteArray("z", 1) : positionRequestFrame(PositionKind::Horizontal);
    if (line_->writeAvailable(frame) > 0) {
        trackPollSentAt_ = now;
        emit positionRequested();
    }
}

// The precise answer: eight hex digits for each axis, a fraction of a turn in 32 bits.
void Mount::feedPrecise(const QByteArray& text) {
    for (char c : text) {
        if (c != '#') {
            if (preciseReply_.size() < 17)
                preciseReply_ += c;
            else
                preciseReply_ += 'x'; // too long: never a reply
            continue;
        }
        const QByteArray reply = std::exchange(preciseReply_, QByteArray());
        if (reply.size() != 17 || reply[8] != ',') continue;
        bool ok1 = false, ok2 = false;
        const quint32 a1 = reply.left(8).toUInt(&ok1, 16);
        const quint32 a2 = reply.mid(9, 8).toUInt(&ok2, 16);
        if (!ok1 || !ok2) continue;
        const double deg1 = a1 / 4294967296.0 * 360.0;
        double deg2 = a2 / 4294967296.0 * 360.0;
        if (deg2 > 180) deg2 -= 360;
        lastPosition_ = {TelescopeAngle(a1 >> 16), TelescopeAngle(a2 >> 16)};
        lastPositionKind_ = PositionKind::Horizontal;
        emit positionChanged(TelescopeAngle(a1 >> 16), TelescopeAngle(a2 >> 16));
        trackMeasured(deg1, deg2);
        if (!tracking()) return;
    }
}

void Mount::trackMeasured(double axis1Deg, double axis2Deg) {
    if (trackingState_.phase != TrackingState::Phase::Tracking || trackPollSentAt_ < 0) return;
    const double now = pass_.clock();
    // The hand control read its axes between the request and the answer.
    const tracking::Measurement measured{{axis1Deg, axis2Deg}, (trackPollSentAt_ + now) / 2};
    trackPollSentAt_ = -1;
    const tracking::TrackerCommand command = tracking::trackingCommand(
        pass_.path, measured, now, trackRates_, trackRatesAt_, pass_.limits);
    trackRates_ = command.rates;
    trackRatesAt_ = now;
    ++trackingState_.polls;
    trackingState_.errorArcmin = command.errorArcmin;
    trackingState_.saturated = command.saturated;
    // The Sun guard judges the new rates as any slew of ours.
    slewRates_ = {command.rates.azimuthDegPerS, command.rates.altitudeDegPerS};
    if (judgeSlews() == SlewVerdict::Kind::StopNow) {
        slewMayRun_ = true;
        stopAtSunEdge();
        return;
    }
    // Each frame keeps the last stop armed: a process that dies after it still stops.
    slewMayRun_ = true;
    LastStop::setStop(trackModeFrame(stopMode_));
    LastStop::setWanted(true);
    const auto send = [this](Axis axis, int rate) {
        line_->write(
            slewFrame(axis, rate >= 0 ? Direction::Up : Direction::Down,
                      std::uint16_t(std::min(std::abs(rate), tracking::FastestFrameRate))));
    };
    send(Axis::Azimuth, command.azimuthFrameRate);
    send(Axis::Altitude, command.altitudeFrameRate);
    emit trackingChanged();
}

} // namespace caelidor
