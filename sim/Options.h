// The simulator's command line.
#pragma once

#include "sim/HandControl.h"
#include "sim/ReplyShaper.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace caelidor::sim {

// Where "--tcp" listens: loopback unless a host is named.
struct ListenAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0; // 0: any free port
};

struct Options {
    std::string link;
    std::optional<ListenAddress> tcp;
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
// "[HOST:]PORT"; an IPv6 host goes in brackets ("[::1]:4030").
std::optional<ListenAddress> parseListenAddress(std::string_view text);
std::string usage(std::string_view program);

} // namespace caelidor::sim
