// satellites.txt: two-line element sets, each with its name line, as published. Read and
// rewritten whole; a set is kept with its own lines so the file says what was added.
#pragma once

#include "sky/orbit/ElementSet.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace caelidor {

struct SatelliteEntry {
    orbit::ElementSet set;
    QString nameLine; // empty when the set came without one
    QString line1, line2;
    QString name() const;
};

struct SatelliteText {
    std::vector<SatelliteEntry> entries;
    // "ligne N : reason" for each set refused, N counted in the text read.
    QStringList refusals;
};

// Every set of a text: a name line is optional, blank lines and '#' lines are skipped. A
// set whose lines fail their check digits (or any other field) is refused with its line.
SatelliteText readSatelliteText(const QString& text);

// Adds sets to a list: one with a catalogue number already there replaces it when its
// epoch is the newer, else is left out. Returns how many went in.
int mergeSatellites(std::vector<SatelliteEntry>& into, const std::vector<SatelliteEntry>& added);

// The file's text: each set's name line (when it has one) and its two lines.
QByteArray satelliteFileText(const std::vector<SatelliteEntry>& entries);

// The element set's age in days at a UTC Julian date.
double elementAgeDays(const orbit::ElementSet& set, double julianDate);

// Past these an element set's pass times drift by minutes: the list marks them.
inline constexpr double kAgeOldDays = 3.0;
inline constexpr double kAgeStaleDays = 10.0;

} // namespace caelidor
