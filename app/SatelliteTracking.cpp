/*
 * Turns a satellite chosen in the window into a path over time for the mount, and the mount's
 * state into the window's status text. A request runs through track, which checks the mount, the
 * site, the orbit and the next pass in turn and throws at the first that fails, so the mount is
 * given a pass only at the end. The mount's signals then lead to showState. Times handed to the
 * mount are seconds since the Unix epoch, from the same sky clock that dates the passes.
 */
#include "app/SatelliteTracking.h"

#include "app/SatellitesWindow.h"
#include "app/SkySide.h"
#include "mount/Mount.h"
#include "platform/ErrorBox.h"
#include "sky/orbit/Passes.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace caelidor {

namespace {

constexpr double kUnixEpochJd = 2440587.5;
constexpr double kDayS = 86400.0;
constexpr double kPassSearchS = 48 * 3600.0;

// The large whole part is reduced before the fraction is added, which keeps the fraction's digits.
double secondsOf(const orbit::UtcJulianDate& jd) {
    return ((jd.whole - kUnixEpochJd) + jd.fraction) * kDayS;
}
// 129600 s floors to 1 day and leaves 43200 s: whole 2440588.5, fraction 0.5. Flooring keeps the
// fraction from going negative for times before 1970.
orbit::UtcJulianDate julianOf(double seconds) {
    const double days = std::floor(seconds / kDayS);
    return {kUnixEpochJd + days, (seconds - days * kDayS) / kDayS};
}

} // namespace

SatelliteTracking::SatelliteTracking(SkySide* sky, Mount* mount, SatellitesWindow* window)
    : QObject(window), sky_(sky), mount_(mount), window_(window) {
    connect(window_, &SatellitesWindow::trackRequested, this,
            [this](std::size_t entry) { guarded([&] { track(entry); }); });
    connect(window_, &SatellitesWindow::stopRequested, this,
            [this] { guarded([&] { mount_->stopTracking(); }); });
    connect(mount_, &Mount::trackingChanged, this, &SatelliteTracking::showState);
    connect(mount_, &Mount::versionChanged, this, &SatelliteTracking::showState);
    connect(mount_, &Mount::trackingEnded, this, [this](const QString& why) {
        // Kept in ended_ because showState may show it again at later idle states, until the next
        // track clears it; an empty reason means a plain stop.
        ended_ = why.isEmpty() ? QStringLiteral("Suivi de %1 arrêté").arg(name_)
                               : QStringLiteral("Suivi de %1 terminé : %2").arg(name_, why);
        showState();
    });
    showState();
}

void SatelliteTracking::track(std::size_t entry) {
    if (entry >= window_->entries().size()) return;
    if (const auto why = mount_->trackingUnavailable()) throw TrackingRefusal(why->toStdString());
    const SatelliteEntry& satellite = window_->entries()[entry];
    const std::optional<orbit::Site> site = sky_->orbitSite();
    if (!site)
        throw TrackingRefusal("Suivi impossible : le lieu d'observation est inconnu (Ciel > Lieu "
                              "d'observation…)");
    auto orbit = std::make_shared<const orbit::Sgp4>(satellite.set);
    if (orbit->initError() != orbit::Sgp4Error::None)
        throw TrackingRefusal("Suivi impossible : ces éléments orbitaux ne donnent pas d'orbite");
    const TrackSettings& settings = window_->trackSettings();
    const orbit::UtcJulianDate now = sky_->julianNow();
    std::optional<orbit::Pass> next;
    for (const orbit::Pass& pass :
         orbit::findPasses(*orbit, *site, now, kPassSearchS, settings.minAltitudeDeg))
        if (pass.set.secondsSince(now) > 0) {
            // The first pass that has not yet set, so one under way is taken before a later one.
            next = pass;
            break;
        }
    if (!next)
        throw TrackingRefusal(
            QStringLiteral("Suivi impossible : %1 ne passe pas au-dessus de %2° "
                           "dans les 48 heures")
                .arg(satellite.name(), QString::number(settings.minAltitudeDeg, 'f', 0))
                .toStdString());
    SatellitePass pass;
    auto last = std::make_shared<tracking::Place>();
    // The path outlives this call, so it holds the orbit and the last place by shared pointer and
    // the site by value. When no angles come for a time, it repeats the last place found.
    pass.path = [orbit, site = *site, last](double seconds) {
        if (const auto seen = orbit::lookAngles(*orbit, site, julianOf(seconds)))
            *last = {seen->azimuthDeg, seen->altitudeDeg};
        return *last;
    };
    SkySide* sky = sky_;
    pass.clock = [sky] { return secondsOf(sky->julianNow()); };
    pass.startAt = next->upAtStart ? secondsOf(now) : secondsOf(next->rise);
    pass.endAt = secondsOf(next->set);
    pass.minAltitudeDeg = settings.minAltitudeDeg;
    pass.limits = {settings.maxRateDegPerS, settings.accelDegPerS2};
    // The name and the cleared end text are set before the mount starts, so a state signalled
    // during trackPass is shown for this satellite.
    name_ = satellite.name();
    ended_.clear();
    mount_->trackPass(std::move(pass));
    showState();
}

void SatelliteTracking::showState() {
    const TrackingState& s = mount_->trackingState();
    QString text;
    switch (s.phase) {
    case TrackingState::Phase::Placing:
        text = QStringLiteral("%1 : placement du télescope, début du suivi dans %2 s")
                   .arg(name_)
                   .arg(std::lround(s.secondsToStart));
        break;
    case TrackingState::Phase::Tracking:
        text = QStringLiteral("%1 : suivi, écart %2′, passage à %3 %")
                   .arg(name_, QString::number(s.errorArcmin, 'f', 1))
                   .arg(std::lround(s.progress * 100));
        if (s.saturated) text += QStringLiteral(" ; azimut à sa vitesse maximale, en retard");
        break;
    case TrackingState::Phase::Idle:
        // While idle, a reason the mount cannot track comes before the last tracking's end.
        if (const auto why = mount_->trackingUnavailable())
            text = *why;
        else
            text = ended_;
        break;
    }
    window_->showTracking(text, mount_->tracking());
}

} // namespace caelidor
