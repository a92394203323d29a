/*
 * Reads two-line element sets from text into numeric fields. readElementSets drops blank and
 * comment lines, pairs up the rest with an optional name line, and hands each pair to
 * parseElementSet, which checks length, checksum and then the fields by column. A bad pair is
 * recorded with its line number and reading goes on. The field readers take a blank as zero, so a
 * field that must be present needs a check of its own.
 */
#include "sky/orbit/ElementSet.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace caelidor::orbit {

namespace {

// A line's length without its end of line; the columns below are 1-based as published.
constexpr std::size_t LineLength = 69;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Both ends are counted in: columns 3 to 7 are substr(2, 5). The line must be long enough, which
// parseElementSet checks before any call.
std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
    return line.substr(first - 1, last - first + 1);
}

bool toDouble(std::string_view field, double& value) {
    // The copy gives strtod the terminating null that a view into a longer line lacks.
    const std::string text(trimmed(field));
    if (text.empty()) {
        value = 0.0;
        return true;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole field must be used up, so "12x" fails instead of reading as 12.
    return end == text.c_str() + text.size();
}

bool toInt(std::string_view field, int& value) {
    const std::string_view text = trimmed(field);
    if (text.empty()) {
        value = 0;
        return true;
    }
    // from_chars skips no leading spaces and takes no plus sign, so the field is trimmed here and
    // toImpliedDecimal removes the plus of an exponent.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// " 12345-5" means 0.12345e-5: a sign, five digits with the point before them, an exponent.
bool toImpliedDecimal(std::string_view field, double& value) {
    std::string text(trimmed(field));
    if (text.empty()) {
        value = 0.0;
        return true;
    }
    std::string mantissa;
    std::size_t i = 0;
    if (text[i] == '-' || text[i] == '+') mantissa += text[i++];
    mantissa += "0.";
    // The search starts after the leading sign, so that sign is not taken for the exponent's.
    // "-11606-4" splits into "-0.11606" and "-4", giving -0.000011606; with no second sign the
    // exponent is 0.
    std::size_t exponentAt = text.find_first_of("+-", i);
    mantissa +=
        text.substr(i, exponentAt == std::string::npos ? std::string::npos : exponentAt - i);
    const std::string exponent =
        exponentAt == std::string::npos ? std::string("0") : text.substr(exponentAt);
    double m = 0.0;
    int e = 0;
    if (!toDouble(mantissa, m) ||
        !toInt(exponent.front() == '+' ? exponent.substr(1) : exponent, e))
        return false;
    value = m * std::pow(10.0, e);
    return true;
}

// Catalogue numbers past 99999 take a letter first (A = 10 ... Z = 33, without I and O).
bool toCatalogueNumber(std::string_view field, int& value) {
    const std::string_view text = trimmed(field);
    if (!text.empty() && std::isalpha(static_cast<unsigned char>(text.front()))) {
        const char letter =
            static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
        if (letter == 'I' || letter == 'O') return false;
        int lead = 10 + (letter - 'A');
        if (letter > 'I') --lead;
        if (letter > 'O') --lead;
        int rest = 0;
        if (text.size() != 5 || !toInt(text.substr(1), rest)) return false;
        value = lead * 10000 + rest;
        return true;
    }
    // toInt takes a blank as 0, so emptiness is refused separately.
    return toInt(text, value) && !text.empty();
}

// Callers follow this with a comma and std::nullopt: the error is recorded first, then the empty
// result is returned. A null error means the caller wants no reason.
bool fail(ElementSetError* error, int line, std::string reason) {
    if (error) *error = {line, std::move(reason)};
    return false;
}

} // namespace

int lineChecksum(std::string_view line) {
    int sum = 0;
    // Stops before column 69, which holds the check digit itself. Digits add their value and a
    // minus adds 1; letters, points, spaces and plus signs add nothing.
    for (std::size_t i = 0; i < line.size() && i < LineLength - 1; ++i) {
        const char c = line[i];
        if (c >= '0' && c <= '9')
            sum += c - '0';
        else if (c == '-')
            sum += 1;
    }
    return sum % 10;
}

// Days count from 1.0 at 1 January 0h, hence the 1 taken off. Year 2000, day 1.5: 730119 days
// before the year give a start of 2451544.5, so whole is 2451544.5 and fraction 0.5. Keeping the
// two apart saves the fraction's precision.
void julianDateOfYearDay(int year, double day, double& whole, double& fraction) {
    // 1 January 0h of the year: the Julian date of 31 December 12h of the year before plus 0.5.
    const int y = year - 1;
    const long daysBefore = 365L * y + y / 4 - y / 100 + y / 400; // Gregorian days to year start
    // 1 January of year 1 (proleptic Gregorian) 0h is JD 1721425.5.
    const double startOfYear = 1721425.5 + static_cast<double>(daysBefore);
    const double wholeDays = std::floor(day);
    whole = startOfYear + wholeDays - 1.0;
    fraction = day - wholeDays;
}

std::optional<ElementSet> parseElementSet(std::string_view name, std::string_view line1,
                                          std::string_view line2, ElementSetError* error,
                                          int lineNumber) {
    const int number1 = lineNumber;
    const int number2 = lineNumber + 1;
    line1 = trimmed(line1);
    line2 = trimmed(line2);
    // This length test comes first because the checksum digit at index 68 and every column below
    // rely on it.
    if (line1.size() < LineLength || line1[0] != '1' || line1[1] != ' ')
        return fail(error, number1, "not a first line of an element set"), std::nullopt;
    if (line2.size() < LineLength || line2[0] != '2' || line2[1] != ' ')
        return fail(error, number2, "not a second line of an element set"), std::nullopt;
    // A character other than a digit in column 69 gives a value outside 0 to 9, so it fails here
    // too.
    if (lineChecksum(line1) != line1[68] - '0')
        return fail(error, number1, "checksum fails"), std::nullopt;
    if (lineChecksum(line2) != line2[68] - '0')
        return fail(error, number2, "checksum fails"), std::nullopt;

    ElementSet set;
    set.name = std::string(trimmed(name));
    // A name line may carry its own line number: "0 NAME" is kept as "NAME".
    if (set.name.size() > 2 && set.name[0] == '0' && set.name[1] == ' ')
        set.name = std::string(trimmed(std::string_view(set.name).substr(2)));
    int catalogue2 = 0;
    if (!toCatalogueNumber(columns(line1, 3, 7), set.catalogueNumber))
        return fail(error, number1, "no catalogue number"), std::nullopt;
    // The decoded numbers are compared, not the text, so different padding in the two lines does
    // no harm.
    if (!toCatalogueNumber(columns(line2, 3, 7), catalogue2) || catalogue2 != set.catalogueNumber)
        return fail(error, number2, "catalogue number differs from the first line's"), std::nullopt;
    set.classification = line1[7];
    set.internationalDesignator = std::string(trimmed(columns(line1, 10, 17)));
    int twoDigitYear = 0;
    // A blank day reads as 0 and is refused by the lower limit. The upper limit lets in all of day
    // 366 of a leap year.
    if (!toInt(columns(line1, 19, 20), twoDigitYear) ||
        !toDouble(columns(line1, 21, 32), set.epochDay) || set.epochDay < 1.0 ||
        set.epochDay >= 367.0)
        return fail(error, number1, "no epoch"), std::nullopt;
    // Two-digit years: the first satellite flew in 1957.
    set.epochYear = twoDigitYear < 57 ? 2000 + twoDigitYear : 1900 + twoDigitYear;
    julianDateOfYearDay(set.epochYear, set.epochDay, set.epochJdWhole, set.epochJdFraction);
    if (!toDouble(columns(line1, 34, 43), set.meanMotionDot) ||
        !toImpliedDecimal(columns(line1, 45, 52), set.meanMotionDdot) ||
        !toImpliedDecimal(columns(line1, 54, 61), set.bstar) ||
        !toInt(columns(line1, 65, 68), set.elementNumber))
        return fail(error, number1, "a field is not a number"), std::nullopt;

    double eccentricityDigits = 0.0;
    if (!toDouble(columns(line2, 9, 16), set.inclinationDeg) ||
        !toDouble(columns(line2, 18, 25), set.raanDeg) ||
        !toDouble(columns(line2, 27, 33), eccentricityDigits) ||
        !toDouble(columns(line2, 35, 42), set.argPerigeeDeg) ||
        !toDouble(columns(line2, 44, 51), set.meanAnomalyDeg) ||
        !toDouble(columns(line2, 53, 63), set.meanMotionRevPerDay) ||
        !toInt(columns(line2, 64, 68), set.revolutionNumber))
        return fail(error, number2, "a field is not a number"), std::nullopt;
    // The digits were read as a whole number: "0006703" is 6703, which becomes 0.0006703.
    set.eccentricity = eccentricityDigits * 1e-7; // seven digits after an implied point
    // A blank mean motion passed the field reader as 0 and is stopped here.
    if (set.meanMotionRevPerDay <= 0.0) return fail(error, number2, "no mean motion"), std::nullopt;
    return set;
}

ElementSetReading readElementSets(std::string_view text) {
    struct Line {
        std::string_view text;
        int number;
    };
    // The views point into the caller's text. Numbers count every line, skipped ones too, so
    // errors name the line as it stands in the text.
    std::vector<Line> lines;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trimmed(line).empty() || line.front() == '#') continue;
        lines.push_back({line, number});
    }
    ElementSetReading reading;
    auto isLine = [](std::string_view line, char first) {
        line = trimmed(line);
        return line.size() >= 2 && line[0] == first && line[1] == ' ';
    };
    for (std::size_t i = 0; i < lines.size();) {
        std::string_view name;
        // Whatever does not look like a first line is taken as the name of the pair expected next.
        if (!isLine(lines[i].text, '1')) {
            name = lines[i].text;
            ++i;
        }
        if (i + 1 >= lines.size() || !isLine(lines[i].text, '1') ||
            !isLine(lines[i + 1].text, '2')) {
            // A name at the very end leaves i past the list, so the last line's number is used.
            const int at = i < lines.size() ? lines[i].number : number;
            reading.errors.push_back({at, "not a line pair of an element set"});
            // Moves on by one line, not two: after a first line without its partner, the next line
            // may itself begin a good pair.
            ++i;
            continue;
        }
        ElementSetError error;
        if (auto set =
                parseElementSet(name, lines[i].text, lines[i + 1].text, &error, lines[i].number)) {
            reading.sets.push_back(std::move(*set));
        } else {
            // parseElementSet assumes the second line directly follows the first. With a blank
            // line between, at 5 and 7, it reports 6, which is put right to 7.
            if (error.line == lines[i].number + 1) error.line = lines[i + 1].number;
            reading.errors.push_back(error);
        }
        i += 2;
    }
    return reading;
}

} // namespace caelidor::orbit
