// Two-line element sets as published (NORAD's format), each with its optional name line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace caelidor::orbit {

// One element set, in the units the lines carry them in.
struct ElementSet {
    std::string name; // the name line, trimmed; empty when the set had none
    int catalogueNumber = 0;
    char classification = 'U';
    std::string internationalDesignator;
    int epochYear = 0;     // four digits
    double epochDay = 0.0; // day of the year, 1.0 at its first midnight
    // The epoch as a UTC Julian date split in two, for precision.
    double epochJdWhole = 0.0;
    double epochJdFraction = 0.0;
    double meanMotionDot = 0.0;  // first derivative over two, revolutions per day squared
    double meanMotionDdot = 0.0; // second derivative over six, revolutions per day cubed
    double bstar = 0.0;          // per earth radius
    int elementNumber = 0;
    double inclinationDeg = 0.0;
    double raanDeg = 0.0; // right ascension of the ascending node
    double eccentricity = 0.0;
    double argPerigeeDeg = 0.0;
    double meanAnomalyDeg = 0.0;
    double meanMotionRevPerDay = 0.0;
    int revolutionNumber = 0;
};

struct ElementSetError {
    int line = 0; // 1-based line number in the text read
    std::string reason;
};

// The check digit of a line: its first 68 characters' digits summed, each minus sign as 1,
// modulo 10.
int lineChecksum(std::string_view line);

// Reads one set from its two lines; lineNumber is the first line's number for the error.
std::optional<ElementSet> parseElementSet(std::string_view name, std::string_view line1,
                                          std::string_view line2, ElementSetError* error,
                                          int lineNumber = 1);

struct ElementSetReading {
    std::vector<ElementSet> sets;
    std::vector<ElementSetError> errors;
};

// Every set in a text of name lines and line pairs (a name line is optional); blank lines
// and lines starting with '#' are skipped. A failing set is left out and named in errors.
ElementSetReading readElementSets(std::string_view text);

// Julian date of a year's day (1.0 = 1 January 0h UTC), split as whole + fraction.
void julianDateOfYearDay(int year, double day, double& whole, double& fraction);

} // namespace caelidor::orbit
