// Interfaces of the test's own network namespace, made with iproute2.
#pragma once

#include <cstdlib>
#include <string>

namespace backendtest {

inline bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A veth port with an IPv4 address (its peer has none, so it lists once).
inline bool addPort(const std::string& name, const std::string& cidr) {
    if (sh("ip link show " + name)) return true;
    return sh("ip link add " + name + " type veth peer name " + name + "p") &&
           sh("ip addr add " + cidr + " dev " + name) && sh("ip link set " + name + " up") &&
           sh("ip link set " + name + "p up");
}

}  // namespace backendtest
