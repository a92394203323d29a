// The satellites' window: the element sets of satellites.txt, each with its age and its
// next pass over the site, added from a file or pasted text, removed with Delete, filtered
// as one types. Enter asks to track the selected one; the window then shows the tracking's
// state and stays open while it runs. It writes no frame: the mount does.
#pragma once

#include "app/SatelliteFile.h"
#include "sky/orbit/Passes.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace caelidor {

class IniFile;

// The settings' "TrackMaxRate" (degrees a second), "TrackAccel" (degrees a second squared)
// and "TrackMinAltitude" (degrees); a missing or unusable value is the default.
struct TrackSettings {
    double maxRateDegPerS = 4.5;
    double accelDegPerS2 = 3.0;
    double minAltitudeDeg = 10.0;
};
TrackSettings readTrackSettings(const IniFile& ini, const QString& section);

class SatellitesWindow : public QWidget {
    Q_OBJECT
public:
    // path: satellites.txt. now gives the UTC Julian date; site the observing site, if any.
    SatellitesWindow(QWidget* parent, QString path, std::function<orbit::UtcJulianDate()> now,
                     std::function<std::optional<orbit::Site>()> site);

    void setTrackSettings(const TrackSettings& settings);
    const TrackSettings& trackSettings() const { return settings_; }

    // Reads the file again and fills the rows for now.
    void reload();
    void refresh();
    const std::vector<SatelliteEntry>& entries() const { return entries_; }
    // The rows shown, by entry index, in order.
    std::vector<std::size_t> shownEntries() const;
    std::optional<std::size_t> selected() const;
    // The next pass of an entry computed with the last refresh.
    std::optional<orbit::Pass> nextPass(std::size_t entry) const;

    // Adds the sets of a text or a file; the refused sets are told in a box (thrown).
    void addText(const QString& text);
    void addFile(const QString& fileName);
    void removeSelected();

    // What the tracking says: the status line and whether it runs (the arrows then stop it).
    void showTracking(const QString& status, bool running);
    bool trackingShown() const { return tracking_; }

signals:
    void trackRequested(std::size_t entry);
    // Escape, End, an arrow while tracking, the stop button, the window closing.
    void stopRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool handleKey(QObject* watched, QKeyEvent* key);
    void save();
    void fill();
    void track();

    QString path_;
    std::function<orbit::UtcJulianDate()> now_;
    std::function<std::optional<orbit::Site>()> site_;
    TrackSettings settings_;
    std::vector<SatelliteEntry> entries_;
    std::vector<std::optional<orbit::Pass>> passes_;
    bool siteKnown_ = false;
    orbit::UtcJulianDate computedAt_;
    bool tracking_ = false;
    QTimer* refreshTimer_;

    QLabel* header_;
    QLineEdit* filter_;
    QTreeWidget* list_;
    QLabel* status_;
    QLabel* trackStatus_;
    QPushButton* addFileButton_;
    QPushButton* pasteButton_;
    QPushButton* deleteButton_;
    QPushButton* stopButton_;
};

} // namespace caelidor
