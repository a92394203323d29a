/*
 * Joins the sky calculations to the mount: it holds the observing site, tells the mount where the
 * Sun is, and runs the finder and satellite windows. Settings, the site dialog and the hand
 * control's answers all feed one choice of site, and siteChanged announces a new one. Sky
 * positions are computed on demand from that site and the program clock, which wire must have
 * supplied first. A target chosen in the finder is checked, turned into axis counts and sent
 * through the position panel, and the mount's gotoSent signal tells whether it really left.
 */
#include "app/SkySide.h"

#include "app/FinderDialog.h"
#include "app/IniFile.h"
#include "app/JournalPanel.h"
#include "app/JournalText.h"
#include "app/PositionPanel.h"
#include "app/ProgramClock.h"
#include "app/SatelliteTracking.h"
#include "app/SettingsFiles.h"
#include "app/SiteDialog.h"
#include "mount/Mount.h"
#include "platform/ErrorBox.h"
#include "sky/Catalogue.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include <cmath>

namespace caelidor {

namespace {

// The sign is carried by the letter alone: -33.5 with N and S gives "33.5000° S".
QString angleText(double degrees, QChar positive, QChar negative) {
    return QStringLiteral("%1° %2")
        .arg(QString::number(std::abs(degrees), 'f', 4))
        .arg(degrees < 0 ? negative : positive);
}

QString siteText(const ObservingSite& s) {
    return angleText(s.latitudeDeg, QLatin1Char('N'), QLatin1Char('S')) + QStringLiteral(", ") +
           angleText(s.longitudeDeg, QLatin1Char('E'), QLatin1Char('O')) +
           QStringLiteral(", %1 m").arg(QString::number(s.elevationM, 'f', 0));
}

// The Sun's motion over a minute gives the guard its rates.
constexpr std::int64_t kRateSpanMs = 60000;

SkyAngles anglesOf(const sky::ApparentPlace& p) {
    return {p.rightAscensionDegrees, p.declinationDegrees};
}
SkyAngles anglesOf(const sky::ObservedPlace& p) {
    return {p.azimuthDegrees, p.altitudeDegrees};
}
// Degrees per second from a to b over the span, the first angle taken the short way.
SkyRates ratesBetween(SkyAngles a, SkyAngles b) {
    // Near the wrap, 359.999 to 0.001 gives 0.002 degree and not -359.998, which would look like a
    // Sun racing backwards.
    double d1 = std::remainder(b.axis1Deg - a.axis1Deg, 360.0);
    // The second axis does not wrap, so a plain difference will do. A change of 0.25 degree over
    // the 60000 ms gives 0.25 / 60, about 0.00417 degree per second.
    return {d1 * 1000.0 / kRateSpanMs, (b.axis2Deg - a.axis2Deg) * 1000.0 / kRateSpanMs};
}

const QString kGuardOff =
    QStringLiteral("filtre solaire monté : la protection contre le Soleil est levée");

} // namespace

SkySide::SkySide(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("skySide"));
    menu_ = new QMenu(QStringLiteral("Ciel"), window);
    menu_->setObjectName(QStringLiteral("skyMenu"));
    findAction_ = menu_->addAction(QStringLiteral("Chercher un objet…"));
    findAction_->setObjectName(QStringLiteral("findObjectAction"));
    findAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    satellitesAction_ = menu_->addAction(QStringLiteral("Satellites…"));
    satellitesAction_->setObjectName(QStringLiteral("satellitesAction"));
    satellitesAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(satellitesAction_, &QAction::triggered, this,
            [this] { guarded([&] { openSatellites(); }); });
    siteAction_ = menu_->addAction(QStringLiteral("Lieu d'observation…"));
    siteAction_->setObjectName(QStringLiteral("siteAction"));
    solarFilterAction_ = menu_->addAction(QStringLiteral("Filtre solaire monté"));
    solarFilterAction_->setObjectName(QStringLiteral("solarFilterAction"));
    solarFilterAction_->setCheckable(true);
    connect(siteAction_, &QAction::triggered, this, [this] { guarded([&] { editSite(); }); });
    connect(findAction_, &QAction::triggered, this, [this] { guarded([&] { findObject(); }); });
    // Bound to triggered, not toggled: only the user's own click asks the question, and the
    // setChecked(false) in solarFilterChosen does not call it again.
    connect(solarFilterAction_, &QAction::triggered, this, &SkySide::solarFilterChosen);
}

void SkySide::readSettings(const IniFile& ini, const QString& section) {
    latitude_ = ini.readString(section, QStringLiteral("Latitude"), QString());
    longitude_ = ini.readString(section, QStringLiteral("Longitude"), QString());
    elevation_ = ini.readString(section, QStringLiteral("Elevation"), QString());
    // The raw texts are kept beside the reading, so that the dialog can show a refused value as it
    // was typed.
    reading_ = readSite(latitude_, longitude_, elevation_);
    edited_ = false;
    trackSettings_ = readTrackSettings(ini, section);
    emit siteChanged();
}

void SkySide::writeSettings(IniFile& ini, const QString& section) const {
    // Without an accepted edit the file's keys are left alone, so a value the reader refused, or
    // one written with a comma, survives the shutdown as it stands.
    if (!edited_) return;
    // Cleared in the dialog: empty keys, which read as no site.
    const ObservingSite s = reading_.site.value_or(ObservingSite{});
    const bool set = reading_.site.has_value();
    ini.writeString(section, QStringLiteral("Latitude"), set ? latitudeText(s) : QString());
    ini.writeString(section, QStringLiteral("Longitude"), set ? longitudeText(s) : QString());
    ini.writeString(section, QStringLiteral("Elevation"), set ? elevationText(s) : QString());
}

// The site from the settings goes before the hand control's, which serves only while the settings
// give none.
std::optional<ObservingSite> SkySide::site() const {
    if (settingsSite()) return settingsSite();
    return handControlSite_;
}

// Three cases: the settings' site, the hand control's, or none. In the last two, a settings site
// that is present but refused is mentioned with its problem, so the user learns why it is not the
// one in use.
QString SkySide::siteDescription() const {
    if (const auto s = settingsSite()) return QStringLiteral("Lieu : ") + siteText(*s);
    const QString unused =
        reading_.absent ? QString()
                        : QStringLiteral("lieu des réglages non utilisé : ") + reading_.problem;
    if (handControlSite_)
        return QStringLiteral("Lieu : ") + siteText(*handControlSite_) +
               QStringLiteral(" (du boîtier de commande)") +
               (unused.isEmpty() ? QString() : QStringLiteral(" ; ") + unused);
    return QStringLiteral("Lieu inconnu") +
           (unused.isEmpty() ? QString() : QStringLiteral(" (") + unused + QStringLiteral(")")) +
           QStringLiteral(" : les GOTO « Azm / Alt » ne sont pas protégés du Soleil");
}

// The mount may report the same place again; the comparison keeps that from emitting siteChanged
// and redrawing the finder for nothing. An answer that cannot be read arrives here as no site and
// clears the one held.
void SkySide::setHandControlSite(std::optional<ObservingSite> site) {
    if (site == handControlSite_) return;
    handControlSite_ = site;
    emit siteChanged();
}

bool SkySide::solarFilterFitted() const {
    return solarFilterAction_->isChecked();
}

void SkySide::editSite() {
    if (!dialog_) dialog_ = new SiteDialog(window_);
    // Filled anew at each opening, since the dialog is kept and still holds whatever was typed
    // before a cancel.
    dialog_->setTexts(latitude_, longitude_, elevation_);
    dialog_->setInUse(siteDescription());
    if (dialog_->exec() != QDialog::Accepted) return;
    latitude_ = dialog_->latitude();
    longitude_ = dialog_->longitude();
    elevation_ = dialog_->elevation();
    // After acceptance the reading is either absent or holds a site, never a problem.
    // writeSettings leans on this: edited with no site can only mean that the user cleared the
    // fields.
    reading_ = dialog_->reading();
    edited_ = true;
    emit siteChanged();
}

// Fitting the filter lifts the Sun guard: asked once more, since a wrong answer blinds.
void SkySide::solarFilterChosen(bool checked) {
    if (checked) {
        const auto answer = QMessageBox::warning(
            window_, QStringLiteral("Filtre solaire monté"),
            QStringLiteral("Un filtre solaire est-il monté sur l'objectif ?\n\n"
                           "Sans filtre, pointer le Soleil détruit la vue et l'instrument. "
                           "Tant que cette case est cochée, rien n'empêche plus le télescope "
                           "d'approcher le Soleil."),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            // The click has already ticked the box, so a refusal must untick it. No signal goes
            // out, and the mount's guard stays as it was.
            solarFilterAction_->setChecked(false);
            return;
        }
    }
    emit solarFilterChanged(checked);
}

} // namespace caelidor

namespace caelidor {

std::optional<sky::Site> SkySide::siteForSky() const {
    const auto s = site();
    if (!s) return std::nullopt;
    return sky::Site{s->latitudeDeg, s->longitudeDeg, s->elevationM};
}

// Meant to be called once, as a second call would double every connection. skyNow and sunNow use
// the clock without a check, so nothing may ask for the sky before this has run.
void SkySide::wire(Mount* mount, PositionPanel* position, JournalPanel* journal,
                   const ProgramClock* clock) {
    mount_ = mount;
    position_ = position;
    journal_ = journal;
    clock_ = clock;
    // The mount pulls the Sun's place when it needs it; sunNow keeps frequent calls cheap by
    // caching.
    mount_->setSunSource([this] { return sunNow(); });
    connect(mount_, &Mount::locationAnswered, this,
            [this](const QByteArray& bytes) { setHandControlSite(siteFromLocationReply(bytes)); });
    // The finder shows the new site at once.
    connect(this, &SkySide::siteChanged, this, [this] {
        // refreshFinder can throw when the sky cannot be computed, so it runs inside guarded here
        // as the menu actions do.
        guarded([&] {
            if (finder_ && finder_->isVisible()) refreshFinder();
        });
    });
    connect(this, &SkySide::solarFilterChanged, mount_, [this](bool fitted) {
        mount_->setSolarFilterFitted(fitted);
        journal_->addNote(fitted ? QStringLiteral("Filtre solaire monté : la protection contre "
                                                  "le Soleil est levée")
                                 : QStringLiteral("Filtre solaire retiré : la protection contre "
                                                  "le Soleil est rétablie"));
    });
    // Queued: the warning comes from inside the port's read or a timer, and a box opened
    // there would run the event loop inside that handler.
    connect(
        mount_, &Mount::sunWarning, this,
        [this](const QString& message) {
            journal_->addNote(message);
            showError(message);
        },
        Qt::QueuedConnection);
    connect(mount_, &Mount::gotoSent, this, [this](GotoKind kind, std::uint16_t, std::uint16_t) {
        // goToObject reads this flag as soon as goToPlace returns, so the signal has to be
        // delivered directly; a queued connection would set it too late.
        finderGotoSent_ = true;
        // The finder names its own target; a typed one is said here while the guard is off.
        if (!solarFilterFitted() || finder_ && finder_->isVisible()) return;
        Q_UNUSED(kind);
        journal_->addNote(QStringLiteral("GOTO (") + kGuardOff + QLatin1Char(')'));
    });
}

// With no site the sky is seen from the Earth's centre: right ascension and declination are still
// available, azimuth and altitude are not.
std::optional<sky::SkyAt> SkySide::skyNow() const {
    const sky::UtcTime now = clock_->universal();
    const auto s = siteForSky();
    return s ? sky::SkyAt::from(*s, now) : sky::SkyAt::geocentric(now);
}

// Returns one shared result for each whole second and site: times ending in 5.000 and 5.999 s
// share it, 6.000 s makes a new one. The caller's shared pointer keeps its snapshot alive and
// unchanged after the cache has moved on.
std::shared_ptr<const SunNow> SkySide::sunNow() const {
    const sky::UtcTime now = clock_->universal();
    const auto s = siteForSky();
    // The Sun moves 15" in a second, under a count of the hand control.
    const std::int64_t second = now.millisecondsSinceEpoch / 1000;
    // Two missing sites count as equal; without that, the cache would never hit while the site is
    // unknown.
    const auto sameSite = [](const std::optional<sky::Site>& a, const std::optional<sky::Site>& b) {
        return a.has_value() == b.has_value() &&
               (!a || (a->latitudeDegrees == b->latitudeDegrees &&
                       a->longitudeDegrees == b->longitudeDegrees &&
                       a->elevationMetres == b->elevationMetres));
    };
    // A failed computation is cached too, as a null pointer, and is not tried again before the
    // second or the site changes.
    if (second == sunCacheSecond_ && sameSite(s, sunCacheSite_)) return sunCache_;
    sunCacheSecond_ = second;
    sunCacheSite_ = s;
    const std::optional<SunNow> sun = computeSun(now, s);
    sunCache_ = sun ? std::make_shared<const SunNow>(*sun) : nullptr;
    return sunCache_;
}

// Takes the Sun at two moments a minute apart and divides the difference to get its rates. Both
// skies must exist, so a time whose next minute cannot be computed gives no Sun at all.
std::optional<SunNow> SkySide::computeSun(sky::UtcTime now, const std::optional<sky::Site>& s) {
    const sky::UtcTime later{now.millisecondsSinceEpoch + kRateSpanMs};
    const auto skyAt = s ? sky::SkyAt::from(*s, now) : sky::SkyAt::geocentric(now);
    const auto skyLater = s ? sky::SkyAt::from(*s, later) : sky::SkyAt::geocentric(later);
    if (!skyAt || !skyLater) return std::nullopt;
    SunNow sun;
    sun.equatorial = anglesOf(skyAt->apparent(sky::Body::Sun));
    sun.equatorialRates =
        ratesBetween(sun.equatorial, anglesOf(skyLater->apparent(sky::Body::Sun)));
    // Without a site the horizontal members stay unset, which is why siteDescription warns that
    // GOTOs in azimuth and altitude are then not protected. The dereferences below rely on this
    // test.
    if (skyAt->hasSite()) {
        const SkyAngles h = anglesOf(*skyAt->observed(sky::Body::Sun));
        sun.horizontal = h;
        sun.horizontalRates = ratesBetween(h, anglesOf(*skyLater->observed(sky::Body::Sun)));
        // The sky is captured by value because the function outlives this call inside the returned
        // SunNow. It converts for the moment of that result, not for the time at which it is
        // called.
        sun.horizontalOf = [at = *skyAt](SkyAngles equatorial) -> std::optional<SkyAngles> {
            const auto o =
                at.observed(sky::ApparentPlace{equatorial.axis1Deg, equatorial.axis2Deg});
            if (!o) return std::nullopt;
            return anglesOf(*o);
        };
    }
    return sun;
}

QString SkySide::finderHeader(const sky::SkyAt& sky) const {
    QString header = siteDescription() + QLatin1Char('\n');
    header += QStringLiteral("Ciel calculé pour le %1 TU, ")
                  .arg(toQt(sky.time()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    header += clock_->given() ? QStringLiteral("horloge partie d'un départ donné (--utc)")
                              : QStringLiteral("heure du système");
    if (solarFilterFitted())
        header += QStringLiteral("\n") + kGuardOff.left(1).toUpper() + kGuardOff.mid(1);
    return header;
}

// The finder must already exist. A sky that cannot be computed is thrown as an error, leaving the
// list as it was.
void SkySide::refreshFinder() {
    const auto sky = skyNow();
    if (!sky) throw std::runtime_error("Le ciel ne peut être calculé pour cette date");
    finder_->showSky(*sky, finderHeader(*sky));
}

void SkySide::findObject() {
    if (!finder_) {
        finder_ = new FinderDialog(window_);
        connect(finder_, &FinderDialog::chosen, this, &SkySide::goToObject);
    }
    // Without a site of its own the program takes the hand control's; never written back.
    if (!settingsSite() && mount_ && !handControlSite_) mount_->askLocation();
    // The location asked for above may be answered later; the siteChanged connection then
    // refreshes the visible finder. Refreshing before show also means that a failure here opens no
    // empty window.
    refreshFinder();
    finder_->show();
    finder_->raise();
    finder_->activateWindow();
}

// Every refusal is thrown before anything is sent. The place is computed for the present moment,
// not for the time the finder's list was drawn, since the sky has turned in between.
void SkySide::goToObject(std::size_t index) {
    const sky::SkyObject& object = finder_->catalogue()[index];
    const auto sky = skyNow();
    if (!sky) throw std::runtime_error("Le ciel ne peut être calculé pour cette date");
    const bool horizontal = position_->horizontal();
    const QString name = object.name();
    if (object.kind == sky::ObjectKind::Sun && !solarFilterFitted())
        throw SunGuardRefusal(QStringLiteral("GOTO refusé : le Soleil n'est une cible qu'avec un "
                                             "filtre solaire monté (Ciel > Filtre solaire monté)")
                                  .toStdString());
    const std::optional<sky::ObservedPlace> observed = sky::observedPlace(*sky, object);
    // Checked in both coordinate modes whenever the site is known. In equatorial mode without a
    // site there is no altitude to test, and the GOTO goes on.
    if (observed && observed->altitudeDegrees < 0)
        throw std::runtime_error(QStringLiteral("GOTO refusé : %1 est sous l'horizon (%2°)")
                                     .arg(name, QString::number(observed->altitudeDegrees, 'f', 1))
                                     .toStdString());
    if (horizontal && !observed)
        throw std::runtime_error(
            QStringLiteral("GOTO refusé : sans lieu d'observation, la position « Azm / Alt » de "
                           "%1 ne peut être calculée (Ciel > Lieu d'observation…)")
                .arg(name)
                .toStdString());
    TelescopeAngle axis1 = 0, axis2 = 0;
    if (horizontal) {
        const sky::HorizontalCounts c = sky::toCounts(*observed);
        axis1 = c.azimuth;
        axis2 = c.altitude;
    } else {
        const sky::EquatorialCounts c = sky::toCounts(sky::apparentPlace(*sky, object));
        axis1 = c.rightAscension;
        axis2 = c.declination;
    }
    // Cleared just before sending, so that a GOTO typed earlier, which sets the same flag, cannot
    // pass for this one.
    finderGotoSent_ = false;
    position_->goToPlace(axis1, axis2);
    // Refused or failed, the mount has said why in a box; the finder stays open.
    if (!std::exchange(finderGotoSent_, false)) return;
    finder_->close();
    // The journal line is made from the counts handed to the mount, not from the catalogue's
    // degrees, so it shows the target as rounded for sending.
    const AxisReadout r1 = horizontal ? azimuthReadout(axis1) : rightAscensionReadout(axis1);
    const AxisReadout r2 = horizontal ? altitudeReadout(axis2) : declinationReadout(axis2);
    QString line = QStringLiteral("GOTO ") + name + QStringLiteral(" (") +
                   sky::kindText(object.kind) + QStringLiteral(") : ");
    line += horizontal ? QStringLiteral("Azm ") + r1.whole + QChar(0x00B0) + QLatin1Char(' ') +
                             r1.minutes + QStringLiteral("' ") + r1.seconds + QLatin1Char('"')
                       : QStringLiteral("AD ") + r1.whole + QStringLiteral("h ") + r1.minutes +
                             QStringLiteral("m ") + r1.seconds + QLatin1Char('s');
    line += (horizontal ? QStringLiteral(", Alt ") : QStringLiteral(", Dec ")) + r2.sign +
            r2.whole + QChar(0x00B0) + QLatin1Char(' ') + r2.minutes + QStringLiteral("' ") +
            r2.seconds + QLatin1Char('"');
    if (solarFilterFitted()) line += QStringLiteral(" (") + kGuardOff + QLatin1Char(')');
    journal_->addNote(windows1252Text(line));
}

} // namespace caelidor

namespace caelidor {

orbit::UtcJulianDate SkySide::julianNow() const {
    const std::int64_t ms = clock_ ? clock_->universal().millisecondsSinceEpoch : 0;
    constexpr std::int64_t day = 86400000;
    // Whole days and the rest apart: a double of the sum would lose the milliseconds.
    const std::int64_t days = ms >= 0 ? ms / day : -((-ms + day - 1) / day);
    // 2440587.5 is the Julian date of 1 January 1970, 0 h UTC. One and a half days later,
    // 129600000 ms, gives 2440588.5 and 0.5.
    return {2440587.5 + double(days), double(ms - days * day) / double(day)};
}

std::optional<orbit::Site> SkySide::orbitSite() const {
    const auto s = site();
    if (!s) return std::nullopt;
    // The height above the sea for the ellipsoid's: within tens of metres, seconds of arc
    // for a satellite 400 km up.
    return orbit::Site{s->latitudeDeg, s->longitudeDeg, s->elevationM};
}

void SkySide::openSatellites() {
    if (!satellites_) {
        // The window gets functions instead of values, so it follows the clock and any later
        // change of site without being told.
        satellites_ = new SatellitesWindow(
            window_, fileBesideSettings(QStringLiteral("satellites.txt")),
            [this] { return julianNow(); }, [this] { return orbitSite(); });
        // Made only along with the window: tracking needs wire to have run before the first
        // opening.
        if (mount_) new SatelliteTracking(this, mount_, satellites_);
    }
    satellites_->setTrackSettings(trackSettings_);
    satellites_->reload();
    satellites_->show();
    satellites_->raise();
    satellites_->activateWindow();
}

} // namespace caelidor
