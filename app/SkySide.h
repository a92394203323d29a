// The window's side of the sky: the "Ciel" menu, the observing site (the settings' keys,
// else the hand control's own), the solar filter the user says is fitted, and the dialogs
// they open. What it knows the window passes on to the finder and the mount's guard.
#pragma once

#include "app/SiteSetting.h"

#include <QObject>
#include <QString>

#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace caelidor {

class IniFile;
class SiteDialog;

class SkySide : public QObject {
    Q_OBJECT
public:
    // Builds the menu; the window puts it on its bar.
    explicit SkySide(QWidget* window);

    QMenu* menu() const { return menu_; }
    QAction* findAction() const { return findAction_; }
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

signals:
    void siteChanged();
    void solarFilterChanged(bool fitted);

private:
    std::optional<ObservingSite> settingsSite() const { return reading_.site; }
    void solarFilterChosen(bool checked);

    QWidget* window_;
    QMenu* menu_;
    QAction* findAction_;
    QAction* siteAction_;
    QAction* solarFilterAction_;
    SiteDialog* dialog_ = nullptr;
    // The keys' texts as read or as last set in the dialog, and what they read as.
    QString latitude_, longitude_, elevation_;
    SiteReading reading_;
    bool edited_ = false;
    std::optional<ObservingSite> handControlSite_;
};

} // namespace caelidor
