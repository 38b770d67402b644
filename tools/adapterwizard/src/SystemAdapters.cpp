/*
 * Answers questions about the machine's adapters from gev's adapter list, sysfs and the registry
 * store. Sysfs attributes have priority, and gev's own flags and MAC address step in where the
 * type or state cannot be read. A location goes from interface name to PCI address to text.
 * Failures come back as a result code, an empty string or false.
 */
#include "SystemAdapters.h"

#include "brindle/os/registry.h"
#include "gev/gev.h"

#include <QDebug>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <regex>

namespace ivelton {

namespace {

// First line of a sysfs attribute; empty when it cannot be read.
std::string readAttribute(const std::string& root, const std::string& ifname, const char* name) {
    std::ifstream in(std::filesystem::path(root) / "class/net" / ifname / name);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

}  // namespace

GevSystemAdapters::GevSystemAdapters(std::string sysfsRoot) : m_sysfs(std::move(sysfsRoot)) {}

int GevSystemAdapters::ipv4Adapters(std::vector<OsAdapter>& out) {
    std::vector<gev::Adapter> list;
    // Out of memory has to be caught first, since bad_alloc is itself a std::exception and would
    // otherwise be reported as 99.
    try {
        list = gev::listAdapters();
    } catch (const std::bad_alloc&) {
        return 1;
    } catch (const std::exception&) {
        return 99;
    }
    if (list.empty()) return 2;
    for (const gev::Adapter& a : list) {
        OsAdapter os;
        os.description = a.name;
        const std::string type = readAttribute(m_sysfs, a.name, "type");
        os.ethernet = !a.loopback && (type.empty() ? a.mac != std::array<std::uint8_t, 6>{} : type == "1");
        const std::string state = readAttribute(m_sysfs, a.name, "operstate");
        os.up = state.empty() ? a.up : state == "up";
        const std::string speed = readAttribute(m_sysfs, a.name, "speed");  // Mbit/s, -1 when unknown
        std::int64_t mbits = 0;
        // An empty attribute leaves mbits at 0, and both that and -1 end as 0; "10000" becomes
        // 10,000,000,000 bit/s.
        std::from_chars(speed.data(), speed.data() + speed.size(), mbits);
        os.speedBitsPerSecond = mbits > 0 ? static_cast<std::uint64_t>(mbits) * 1000000u : 0;
        out.push_back(std::move(os));
    }
    return 0;
}

std::string GevSystemAdapters::locationText(const std::string& friendlyName) {
    // The name stands for one folder below class/net, so a slash or a dot name would lead
    // elsewhere in the tree.
    if (friendlyName.empty() || friendlyName.find('/') != std::string::npos || friendlyName == "." ||
        friendlyName == "..")
        return {};
    return locationTextFromPciAddress(gev::pciLocationOf(friendlyName, m_sysfs));
}

std::string locationTextFromPciAddress(const std::string& address) {
    // "0000:0a:1f.3" captures 0a, 1f and 3, printed in decimal as 10, 31 and 3; the domain is
    // matched but dropped.
    static const std::regex form(R"(^(?:[0-9a-fA-F]{4,}:)?([0-9a-fA-F]{2}):([0-9a-fA-F]{2})\.([0-7])$)");
    std::smatch m;
    if (!std::regex_match(address, m, form)) return {};
    const auto hex = [](const std::string& s) { return std::stoul(s, nullptr, 16); };
    return "PCI bus " + std::to_string(hex(m[1])) + ", device " + std::to_string(hex(m[2])) + ", function " +
           std::to_string(hex(m[3]));
}

bool registryNamesKitDriver() {
    try {
        std::string path;
        const auto store = brindle::os::RegistryStore::openDefault();
        return store.readString(kKitServiceKey, kKitServiceValue, path) == brindle::os::RegStatus::Ok && !path.empty();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace ivelton
