// The simulator's command line.
#pragma once

#include "sim/HandControl.h"
#include "sim/ReplyShaper.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace caelidor::sim {

struct Options {
    std::string link;
    double speed = 1.0;
    std::optional<double> utc; // fixed start; the system clock when absent
    HandControlSettings hand;
    FaultSettings faults;
    std::optional<double> hangupSeconds;
    bool trace = false;
    bool help = false;
};

struct ParsedOptions {
    Options options;
    std::string error; // empty when the line was understood
};

// Arguments after the program name. "--name value" and "--name=value" both work.
ParsedOptions parseOptions(const std::vector<std::string_view>& args);
std::string usage(std::string_view program);

} // namespace caelidor::sim
