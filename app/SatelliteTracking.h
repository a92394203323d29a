// Between the satellites' window and the mount: Enter on a satellite makes its next pass
// (or the one under way) into the path the mount follows, and the mount's tracking state
// becomes the window's status line. The stop the window asks for is the mount's.
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>

namespace caelidor {

class Mount;
class SatellitesWindow;
class SkySide;

class SatelliteTracking : public QObject {
    Q_OBJECT
public:
    SatelliteTracking(SkySide* sky, Mount* mount, SatellitesWindow* window);

    // Throws what refuses it (no site, no pass, the mount's refusals).
    void track(std::size_t entry);
    void showState();

private:
    SkySide* sky_;
    Mount* mount_;
    SatellitesWindow* window_;
    QString name_;
    QString ended_;
};

} // namespace caelidor
