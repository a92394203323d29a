// SGP4/SDP4 against the revised report's verification set: the element sets of
// SGP4-VER.TLE and the reference program's output tcppver.out, as Debian's python3-sgp4
// ships them. Every listed place must agree within a metre.
#include "sky/orbit/ElementSet.h"
#include "sky/orbit/Sgp4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace caelidor::orbit;

namespace {

std::string verificationFolder() {
    if (const char* folder = std::getenv("CAELIDOR_SGP4_VERIFICATION")) return folder;
    return "/usr/lib/python3/dist-packages/sgp4";
}

struct Row {
    double tsince;
    double r[3];
    double v[3];
};

struct Case {
    std::string line1, line2;
    double stop = 0.0, step = 0.0; // the run's end and step, from line 2's extra columns
    std::vector<Row> rows;
};

// The test's own check digit, to repair the three sets the file gives wrong digits on
// purpose (they test error codes, not the reading).
char checkDigit(const std::string& line) {
    int sum = 0;
    for (std::size_t i = 0; i < 68 && i < line.size(); ++i) {
        if (line[i] >= '0' && line[i] <= '9') sum += line[i] - '0';
        if (line[i] == '-') ++sum;
    }
    return static_cast<char>('0' + sum % 10);
}

bool readCases(std::vector<Case>& cases, std::string& why) {
    const std::string folder = verificationFolder();
    std::ifstream tle(folder + "/SGP4-VER.TLE");
    std::ifstream out(folder + "/tcppver.out");
    if (!tle || !out) {
        why = "no SGP4-VER.TLE and tcppver.out in " + folder +
              " (Debian's python3-sgp4: scripts/deps.sh test)";
        return false;
    }
    std::string line, line1;
    while (std::getline(tle, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("1 ", 0) == 0) {
            line1 = line;
        } else if (line.rfind("2 ", 0) == 0) {
            Case c;
            c.line1 = line1.substr(0, 69);
            c.line2 = line.substr(0, 69);
            c.line1[68] = checkDigit(c.line1);
            c.line2[68] = checkDigit(c.line2);
            std::istringstream extra(line.substr(69));
            double start = 0.0;
            extra >> start >> c.stop >> c.step;
            cases.push_back(c);
        }
    }
    std::map<int, std::size_t> seen;
    Case* current = nullptr;
    std::size_t next = 0;
    while (std::getline(out, line)) {
        std::istringstream fields(line);
        if (line.find("xx") != std::string::npos) {
            int number = 0;
            fields >> number;
            // Cases come in the file's order; one catalogue number can come twice.
            if (next >= cases.size()) return why = "more output than element sets", false;
            current = &cases[next++];
            if (std::atoi(current->line1.substr(2, 5).c_str()) != number)
                return why = "output out of step with the sets at " + std::to_string(number), false;
            continue;
        }
        Row row{};
        if (current && fields >> row.tsince >> row.r[0] >> row.r[1] >> row.r[2] >> row.v[0] >>
                           row.v[1] >> row.v[2])
            current->rows.push_back(row);
    }
    return !cases.empty();
}

} // namespace

TEST(Sgp4Verification, EveryCaseWithinAMetre) {
    std::vector<Case> cases;
    std::string why;
    if (!readCases(cases, why)) GTEST_SKIP() << why;

    double worstPositionKm = 0.0, worstVelocityKmPerS = 0.0;
    std::size_t rows = 0;
    const Row* previousLast = nullptr;
    for (const Case& c : cases) {
        const std::string label = c.line1.substr(2, 5);
        ElementSetError error;
        const auto set = parseElementSet("", c.line1, c.line2, &error);
        ASSERT_TRUE(set) << label << ": line " << error.line << ": " << error.reason;
        const Sgp4 orbit(*set);
        ASSERT_FALSE(c.rows.empty()) << label;
        // The reference program prints the previous case's last place again when a set
        // fails at its epoch.
        if (previousLast &&
            std::memcmp(previousLast->r, c.rows.front().r, sizeof previousLast->r) == 0) {
            EXPECT_NE(orbit.initError(), Sgp4Error::None) << label << " should fail at its epoch";
            previousLast = &c.rows.back();
            continue;
        }
        ASSERT_EQ(orbit.initError(), Sgp4Error::None) << label;
        for (const Row& row : c.rows) {
            TemeState state;
            ASSERT_EQ(orbit.propagate(row.tsince, state), Sgp4Error::None)
                << label << " at " << row.tsince;
            double dr = 0.0, dv = 0.0;
            for (int i = 0; i < 3; ++i) {
                dr += std::pow(state.positionKm[i] - row.r[i], 2);
                dv += std::pow(state.velocityKmPerS[i] - row.v[i], 2);
            }
            dr = std::sqrt(dr);
            dv = std::sqrt(dv);
            EXPECT_LT(dr, 1e-3) << label << " at " << row.tsince << " min: " << dr * 1e3
                                << " m off";
            worstPositionKm = std::max(worstPositionKm, dr);
            worstVelocityKmPerS = std::max(worstVelocityKmPerS, dv);
            ++rows;
        }
        // A run that ends before its stop time ended on an error at the next step.
        const double last = c.rows.back().tsince;
        if (std::fabs(last - c.stop) > 1e-6) {
            TemeState state;
            const double after = std::min(last + c.step, c.stop);
            EXPECT_NE(orbit.propagate(after, state), Sgp4Error::None)
                << label << " should fail at " << after << " min";
        }
        previousLast = &c.rows.back();
    }
    std::printf("%zu places from %zu sets: worst %.3g mm in position, %.3g mm/s in velocity\n",
                rows, cases.size(), worstPositionKm * 1e6, worstVelocityKmPerS * 1e6);
}
