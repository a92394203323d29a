// What the simulator's system parts do the same way on every system; the rest is in the
// system's own file (sim/posix/, sim/windows/).
#include "sim/SimSystem.h"

namespace caelidor::sim {

std::string clientAddress(const std::string& host, const std::string& service, bool ipv6) {
    return ipv6 ? "tcp://[" + host + "]:" + service : "tcp://" + host + ":" + service;
}

} // namespace caelidor::sim
