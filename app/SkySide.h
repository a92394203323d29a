// The window's side of the sky: the "Ciel" menu, the observing site (the settings' keys,
// else the hand control's own), the solar filter the user says is fitted, and the dialogs
// they open. What it knows the window passes on to the finder and the mount's guard.
#pragma once

#include "app/SatellitesWindow.h"
#include "app/SiteSetting.h"
#include "mount/SunGuard.h"
#include "sky/Places.h"

#include <QObject>
#include <QString>

#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace caelidor {

class FinderDialog;
class IniFile;
class JournalPanel;
class Mount;
class PositionPanel;
class ProgramClock;
class SatellitesWindow;
class SiteDialog;

class SkySide : public QObject {
    Q_OBJECT
public:
    // Builds the menu; the window puts it on its bar.
    explicit SkySide(QWidget* window);

    QMenu* menu() const { return menu_; }
    QAction* findAction() const { return findAction_; }
    QAction* satellitesAction() const { return satellitesAction_; }
    QAction* siteAction() const { return siteAction_; }
    QAction* solarFilterAction() const { return solarFilterAction_; }

    // The keys "Latitude", "Longitude", "Elevation" of the settings section. A site that is
    // not used stays in the file as it is: only one set in the dialog is written.
    void readSettings(const IniFile& ini, const QString& section);
    void writeSettings(IniFile& ini, const QString& section) const;

    // The site the sky is computed for: the settings', else the hand control's.
    std::optional<ObservingSite> site() const;
    bool siteFromHandControl() const { return !settingsSite() && handControlSite_.has_value(); }
    // One line for the finder's header and the guard's messages.
    QString siteDescription() const;
    // The hand control's answer to "w" on this connection; never written back to it.
    void setHandControlSite(std::optional<ObservingSite> site);

    bool solarFilterFitted() const;

    // The site dialog, as the menu item opens it.
    void editSite();

    // What the finder and the guard work with: the mount that sends and guards, the panel
    // whose mode and offsets a GOTO takes, the journal, the program's clock.
    void wire(Mount* mount, PositionPanel* position, JournalPanel* journal,
              const ProgramClock* clock);
    // The sky now from the site in use, or from Earth's centre without one.
    std::optional<sky::SkyAt> skyNow() const;
    // The Sun now for the guard; none when ERFA refuses the time.
    std::shared_ptr<const SunNow> sunNow() const;
    // The finder's header: the site, the time and whose it is, the guard's state.
    QString finderHeader(const sky::SkyAt& sky) const;
    // Ctrl+F: the finder, made and filled at its first opening.
    void findObject();
    FinderDialog* finder() const { return finder_; }
    // The finder's choice: a GOTO to it, as the GOTO button sends one.
    void goToObject(std::size_t object);

    // Ctrl+T: the satellites' window, satellites.txt beside the settings file read afresh.
    void openSatellites();
    SatellitesWindow* satellites() const { return satellites_; }
    const TrackSettings& trackSettings() const { return trackSettings_; }
    // The program's clock as a UTC Julian date, and the site as the orbits take it.
    orbit::UtcJulianDate julianNow() const;
    std::optional<orbit::Site> orbitSite() const;

signals:
    void siteChanged();
    void solarFilterChanged(bool fitted);

private:
    std::optional<ObservingSite> settingsSite() const { return reading_.site; }
    std::optional<sky::Site> siteForSky() const;
    static std::optional<SunNow> computeSun(sky::UtcTime now, const std::optional<sky::Site>& site);
    void solarFilterChosen(bool checked);
    void refreshFinder();

    QWidget* window_;
    QMenu* menu_;
    QAction* findAction_;
    QAction* satellitesAction_;
    QAction* siteAction_;
    QAction* solarFilterAction_;
    SiteDialog* dialog_ = nullptr;
    FinderDialog* finder_ = nullptr;
    SatellitesWindow* satellites_ = nullptr;
    TrackSettings trackSettings_;
    Mount* mount_ = nullptr;
    PositionPanel* position_ = nullptr;
    JournalPanel* journal_ = nullptr;
    const ProgramClock* clock_ = nullptr;
    // The Sun of the last second: the poll asks for it with every position.
    mutable std::shared_ptr<const SunNow> sunCache_;
    mutable std::int64_t sunCacheSecond_ = -1;
    mutable std::optional<sky::Site> sunCacheSite_;
    // Set while a GOTO of the finder's is on its way: the mount's word that it was sent.
    bool finderGotoSent_ = false;
    // The keys' texts as read or as last set in the dialog, and what they read as.
    QString latitude_, longitude_, elevation_;
    SiteReading reading_;
    bool edited_ = false;
    std::optional<ObservingSite> handControlSite_;
};

} // namespace caelidor
