// The telescope's mount as the program drives it: the one object that owns the line to
// the hand control and writes to it. It takes what the user wants (connect, slew, stop,
// track, go to, poll or not) and reports what the window shows (positions, the line
// lost, failures, sharing programs, the hand control's version). It keeps the promise
// that no slew is left running: it alone knows whether one may be, owes a stop to the
// next connection when it could not send one, and arms the stop a dying process sends.
// No widget: the window presents it, and a test drives it on a pseudo-terminal.
#pragma once

#include "coords/Angles.h"
#include "link/FrameTable.h"
#include "link/Frames.h"
#include "link/LineTypes.h"
#include "link/ReplyAssembler.h"
#include "link/ShareAddress.h"
#include "motion/SatelliteTracker.h"
#include "mount/SunGuard.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace caelidor {

class SerialPort;
class SharedLine;

// A satellite's pass as the mount follows it: where it is at each second of a clock, the
// clock's now, when the pass becomes reachable and when it ends (its set, or the altitude
// limit), and the mount's limits.
struct SatellitePass {
    tracking::TargetPath path;
    std::function<double()> clock;
    double startAt = 0;
    double endAt = 0;
    double minAltitudeDeg = 0;
    tracking::MountLimits limits;
};

struct TrackingState {
    enum class Phase { Idle, Placing, Tracking };
    Phase phase = Phase::Idle;
    double secondsToStart = 0; // while placing
    double errorArcmin = 0;    // while tracking, the law's estimate at the last poll
    double progress = 0;       // of the pass, 0 to 1
    bool saturated = false;    // the azimuth is at its fastest and falls behind
    int polls = 0;             // answers taken in this pass
};

// Tracking cannot start: the window says why.
class TrackingRefusal : public std::runtime_error {
public:
    explicit TrackingRefusal(const std::string& message) : std::runtime_error(message) {}
};

class Mount : public QObject {
    Q_OBJECT
public:
    // Two positions a second: the dials follow a slew smoothly, the line stays mostly idle.
    static constexpr int kPollIntervalMs = 500;

    explicit Mount(QObject* parent = nullptr);
    ~Mount() override;

    // The port the next connection opens: COM<number> (see comDeviceName).
    void selectPort(int number);
    // Opens the port and asks the hand control's version. Throws PortOpenError or PortSetupError.
    void connectPort();
    // A stop the last connection could not send goes out first on this one.
    void payOwedStop();
    // Before the port closes: our slew and sharing programs' slews are stopped, whatever
    // waits on the line; a stop that cannot go out is owed to the next connection. Never
    // throws.
    void stopBeforeClose();
    void closePort();
    bool connected() const;

    // Lets other programs reach the hand control at these addresses while connected.
    bool share(const std::vector<ShareAddress>& addresses, QString* error);
    bool shared() const;
    int clients() const;
    // The hand control's version, once it has said it on this connection.
    std::optional<Version> version() const;
    // It is known to lack manual slews and tracking modes: none is sent.
    bool lacksMotion() const;

    // The frames throw PortIoError when the port refuses them (a closed port always does), so
    // the user sees why.
    void slew(Axis axis, Direction direction, std::uint16_t rate);
    // Sets the tracking mode; the same frame ends every manual slew, so it is the stop.
    void setTrackingMode(std::uint8_t mode);
    // The stop's mode before any has been sent: a sharing program may slew first.
    void setStopMode(std::uint8_t mode);
    // The Sun guard judges first: it throws SunGuardRefusal, and sends nothing, when the
    // place sent or the place typed (before the offsets) lies within 20 degrees of the Sun,
    // or when the hand control is not aligned.
    void goTo(GotoKind kind, std::uint16_t axis1, std::uint16_t axis2,
              std::optional<std::array<std::uint16_t, 2>> typed = std::nullopt);

    // The Sun guard: where the Sun is (none: the time is unknown and nothing is judged),
    // whether the user has said a solar filter is fitted (the guard is then off), and
    // whether the hand control knows where it points ("J", asked at connecting while the
    // Sun is up at a known site; unknown counts as aligned).
    void setSunSource(SunSource source) { sunSource_ = std::move(source); }
    void setSolarFilterFitted(bool fitted);
    bool solarFilterFitted() const { return solarFilterFitted_; }
    std::optional<bool> aligned() const { return aligned_; }
    // Asks the hand control where it stands ("w", from version 2.3, and only while no
    // sharing program is attached: its answer is told by its length, which a client's
    // bytes could mimic). The answer comes as locationAnswered. False when not asked.
    bool askLocation();
    // The slew of ours the guard will stop at the cone's edge, and when (ms from now).
    bool sunStopArmed() const { return edgeTimer_.isActive(); }
    int sunStopRemainingMs() const { return edgeTimer_.remainingTime(); }
    // A slew frame of ours went out and no stop has followed yet.
    bool slewMayRun() const { return slewMayRun_; }
    // The port closed while a slew may have been running: the next connection stops first.
    bool stopOwed() const { return stopOwed_; }

    // Follows a satellite's pass with variable-rate slews of both axes, corrected by a
    // poll of 5 a second (the precise position where the version has it). Not yet
    // reachable: a GOTO first places the mount where the pass starts. Throws
    // TrackingRefusal (not connected, no variable-rate slews, an equatorial mode) or
    // SunGuardRefusal (the placing GOTO). Any stop of ours ends it, as does the line's loss.
    // Meanwhile sharing programs' frames that would move the mount (slews, GOTOs, a
    // motor's move) are declined through the share's gate. Their stops and "T" still
    // pass: the gate is not consulted for them; one halts an axis until the next rate
    // frame, a fifth of a second later.
    void trackPass(SatellitePass pass);
    // The stop, if a pass is being followed or placed.
    void stopTracking();
    bool tracking() const { return trackingState_.phase != TrackingState::Phase::Idle; }
    const TrackingState& trackingState() const { return trackingState_; }
    // Why this hand control cannot track, or nothing (an unknown version is let try).
    std::optional<QString> trackingUnavailable() const;

    void setPositionKind(PositionKind kind) { positionKind_ = kind; }
    void pausePoll(bool paused);
    // One poll now, as the poll timer does: never waits. Throws PortIoError once the line has
    // refused the poll for as long as a waiting write would have waited.
    void poll();
    bool pollStalled() const { return pollStalled_; }

    // The parts the window still names while it moves onto the mount.
    SerialPort* port() const { return port_; }
    SharedLine* line() const { return line_; }
    QTimer* pollTimer() { return &pollTimer_; }
    const ReplyAssembler& replies() const { return replies_; }

signals:
    // A position was asked (the link lamp goes red); bytes for us arrived (green).
    void positionRequested();
    void repliesArrived();
    void positionChanged(TelescopeAngle axis1, TelescopeAngle axis2);
    // The port hung up or failed while reading and has closed itself.
    void lineLost();
    // Something went wrong outside any call of the window's: it shows a box.
    void failure(const QString& message);
    void clientsChanged(int count);
    // A sharing program set the tracking mode: the stop's mode from now on.
    void trackingModeChanged(std::uint8_t mode);
    void versionChanged();
    // An address of the share could not be served (see SharedLine::shareError).
    void shareError(const QString& message);
    // The hand control's answer to "w": eight bytes, latitude then longitude.
    void locationAnswered(const QByteArray& eightBytes);
    // A GOTO frame of ours was handed to the line.
    void gotoSent(GotoKind kind, std::uint16_t axis1, std::uint16_t axis2);
    // The guard stopped a slew of ours at the cone's edge, or the Sun has come within the
    // cone of where the telescope points: the user is told (a box and the journal).
    void sunWarning(const QString& message);
    // The tracking's state changed (a poll taken, the countdown, the end); ended says why
    // it stopped ("" when the user stopped it).
    void trackingChanged();
    void trackingEnded(const QString& why);

private:
    void onReceived(int waiting);
    void onLineLost();
    // Whether the hand control knows where it points, asked when the Sun is up.
    void askAlignment();
    QByteArray takeAlignment(QByteArray text);
    void findLocation(const QByteArray& raw);
    // The share's gate: every move refused while a pass is tracked; else a sharing
    // program's GOTO or slew judged as ours are, a motor's own move refused while the Sun
    // is up.
    line::Verdict judgeClientFrame(const QByteArray& frame);
    std::optional<line::Verdict> judgeGotoPlace(GotoKind kind, SkyAngles place) const;
    // The Sun guard's part: the telescope's place in the frame its motors turn, the
    // judgement of the slews of ours that run, and the Sun coming to the telescope.
    std::optional<SkyAngles> motorPlace(const SunNow& sun) const;
    SkyAngles sunInMotorFrame(const SunNow& sun, SkyRates* rates) const;
    bool motorsTurnEquatorialAxes() const { return stopMode_ == 2 || stopMode_ == 3; }
    SlewVerdict::Kind judgeSlews();
    void judgeSlewsFromPoll();
    void stopAtSunEdge();
    void watchSun();
    void sendStop();
    // Every hold ends with the port: what may still run is owed to the next connection.
    void letGo();
    // The tracking's parts: the 5 Hz tick, a measured position, the end.
    void trackTick();
    void trackMeasured(double axis1Deg, double axis2Deg);
    void endTracking(const QString& why);
    void feedPrecise(const QByteArray& text);

    SerialPort* port_;
    SharedLine* line_;
    QTimer pollTimer_;
    ReplyAssembler replies_;
    PositionKind positionKind_ = PositionKind::Horizontal;
    std::uint8_t stopMode_ = 1;
    bool slewMayRun_ = false;
    bool stopOwed_ = false;
    // Since when the line has taken nothing of the poll (invalid while it takes), and
    // whether that stall has been reported.
    QElapsedTimer pollRefused_;
    bool pollStalled_ = false;
    // When our last stop was handed to the line: one that has not drained at closing
    // may be thrown away with the port's output.
    QElapsedTimer recentStop_;

    SunSource sunSource_;
    bool solarFilterFitted_ = false;
    std::optional<bool> aligned_;
    // "J" was asked on this connection and its answer has not come; its bytes so far.
    bool alignmentAwaited_ = false;
    // "w" was asked; the raw bytes since the last '#' (its answer is the run of eight).
    bool locationAwaited_ = false;
    QByteArray locationRun_;
    QByteArray alignmentHead_;
    // The last position reported, in the frame it was polled in.
    std::optional<std::array<TelescopeAngle, 2>> lastPosition_;
    PositionKind lastPositionKind_ = PositionKind::Horizontal;
    // Degrees per second of our manual slew on each motor (azimuth, altitude), signed.
    std::array<double, 2> slewRates_{};
    QTimer edgeTimer_;
    // A sharing program's slew heading for the cone: stopped at its edge by our stop,
    // which ends every manual slew.
    std::array<double, 2> clientSlewRates_{};
    QTimer clientEdgeTimer_;
    bool toldApproach_ = false; // the user has been told of this approach to the Sun
    bool sunNear_ = false;      // the Sun is within the cone of where the telescope points

    SatellitePass pass_;
    TrackingState trackingState_;
    QTimer trackTimer_;
    bool trackPrecise_ = false;
    // A tracking poll is out since then (clock seconds), or none (negative).
    double trackPollSentAt_ = -1;
    tracking::Rates trackRates_;
    double trackRatesAt_ = 0;
    QByteArray preciseReply_;
    QString trackEndReason_; // what the next stop of ours ends the tracking with
};

} // namespace caelidor
