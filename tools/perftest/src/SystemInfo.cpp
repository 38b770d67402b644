/*
 * Collects a description of the host and writes it into the report. The interface names under the
 * network class directory are sorted, those backed by a PCI device become table entries, and uname
 * and the os-release text supply the rest. Whatever can't be read falls back to a default, an
 * empty string or 0, so gaps in the system's files show up as neutral values in the report.
 * Collection and output are separate: collectHostSystemInfo fills the structure, and
 * writeHostSystemInfo later prints it, reading only the driver version itself.
 */
#include "SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "Report.h"

namespace fs = std::filesystem;

namespace QD::Benchmoor {

namespace {

// A missing or unreadable file gives an empty string, which the parsers below reject or map to 0.
std::string readFirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Accepts the text only if the whole of it is one number: "12" passes, "12-k" fails because stoul
// stops after 2 characters. `value` is written on success alone.
bool parseUnsigned(const std::string& text, int base, std::uint32_t& value) {
    if (text.empty()) return false;
    try {
        std::size_t used = 0;
        // stoul throws on text without a number and on overflow; the catch turns both into false.
        const unsigned long v = std::stoul(text, &used, base);
        // unsigned long may be 64 bits wide, so the range is checked before the cast cuts it to
        // 32.
        if (used != text.size() || v > 0xFFFFFFFFul) return false;
        value = static_cast<std::uint32_t>(v);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// "0000:03:00.1" -> bus 3, device 0, function 1.
bool parsePciAddress(const std::string& address, std::uint32_t& bus, std::uint32_t& device, std::uint32_t& function) {
    std::uint32_t domain = 0;
    const auto c1 = address.find(':');
    // npos + 1 would wrap to 0 and restart the search at the front; passing npos on makes this
    // search miss too.
    const auto c2 = address.find(':', c1 == std::string::npos ? c1 : c1 + 1);
    const auto dot = address.find('.', c2 == std::string::npos ? c2 : c2 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos || dot == std::string::npos) return false;
    // The parts are hexadecimal. They are stored one after another, so on failure the outputs may
    // be partly filled and must be discarded.
    return parseUnsigned(address.substr(0, c1), 16, domain) &&
           parseUnsigned(address.substr(c1 + 1, c2 - c1 - 1), 16, bus) &&
           parseUnsigned(address.substr(c2 + 1, dot - c2 - 1), 16, device) &&
           parseUnsigned(address.substr(dot + 1), 16, function);
}

// Missing text, text that is no number and widths above 255 all give 0, so the cast can't
// truncate.
std::uint8_t readLinkWidth(const fs::path& file) {
    std::uint32_t width = 0;
    return parseUnsigned(readFirstLine(file), 10, width) && width <= 255 ? static_cast<std::uint8_t>(width) : 0;
}

// Physical slot whose address names the device's bus and device number.
std::uint32_t physicalSlot(const SystemPaths& paths, const std::string& pciAddress) {
    std::error_code ec;
    // Slot addresses carry no function number: "0000:03:00.1" is compared as "0000:03:00", so all
    // functions of one card find the same slot.
    const std::string busDevice = pciAddress.substr(0, pciAddress.rfind('.'));
    // With the error code overload a missing slot directory gives an empty loop, and the result is
    // 0.
    for (const auto& slot : fs::directory_iterator(paths.pciSlots, ec)) {
        if (readFirstLine(slot.path() / "address") != busDevice) continue;
        std::uint32_t number = 0;
        // A matching slot whose name isn't a plain number is passed over and the search continues.
        if (parseUnsigned(slot.path().filename().string(), 10, number)) return number;
    }
    return 0;
}

}  // namespace

std::uint8_t pcieGenerationFromSpeed(const std::string& text) {
    static const std::pair<const char*, std::uint8_t> speeds[] = {
        {"2.5 GT/s", 1}, {"5.0 GT/s", 2},  {"5 GT/s", 2},    {"8.0 GT/s", 3},
        {"8 GT/s", 3},   {"16.0 GT/s", 4}, {"32.0 GT/s", 5}, {"64.0 GT/s", 6},
    };
    for (const auto& [prefix, generation] : speeds) {
        // Compares only the start, so text after the unit doesn't matter: "8.0 GT/s PCIe" gives 3.
        if (text.rfind(prefix, 0) == 0) return generation;
    }
    return 0;
}

std::string osReleaseValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The "=" belongs to the match; without it the key "VERSION" would also hit a "VERSION_ID"
        // line. The first matching line wins.
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string value = line.substr(key.size() + 1);
        // Strips one pair of equal quotes: VERSION_ID="12" gives 12. The size check keeps a lone
        // quote character from counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

std::int32_t listNetworkCards(std::array<NetworkCardInfo, kMaxNetworkCards>& table, std::ostream& console,
                              const SystemPaths& paths) {
    std::error_code ec;
    std::vector<std::string> names;
    // On an error the iterator starts at its end, so the loop does nothing and `ec` is tested
    // after it.
    for (const auto& entry : fs::directory_iterator(paths.netClass, ec))
        names.push_back(entry.path().filename().string());
    if (ec) {
        console << fmt::format("failed to get devices tree, errno: {}\n", ec.value());
        return 0;
    }
    // Directory order is unspecified; sorting makes the card order and deviceIndex repeatable for
    // the same set of interfaces.
    std::sort(names.begin(), names.end());
    console << "Connected Network cards: \n";

    std::int32_t count = 0;
    for (std::size_t index = 0; index < names.size(); ++index) {
        const fs::path device = fs::path(paths.netClass) / names[index] / "device";
        // Virtual interfaces (loopback, bridges, veth) have no device behind them.
        std::error_code linkError;
        // Resolves the link to the real device directory, whose last component is the PCI address
        // for a PCI card, such as "0000:03:00.1".
        const fs::path target = fs::canonical(device, linkError);
        if (linkError) continue;
        const std::string pciAddress = target.filename().string();
        NetworkCardInfo card;
        // Also drops devices on other buses, whose names don't have the PCI form: "1-1:1.0" lacks
        // the second colon. Cards on bus 0 are left out as well.
        if (!parsePciAddress(pciAddress, card.busNumber, card.deviceNumber, card.functionNumber) || card.busNumber == 0)
            continue;
        if (count >= kMaxNetworkCards) break;  // the table is full
        // Counts skipped interfaces too, so it can be larger than the card's place in `table`.
        card.deviceIndex = static_cast<std::uint32_t>(index);
        card.deviceObjectName = names[index];
        std::string driver;
        std::error_code driverError;
        const fs::path driverLink = fs::read_symlink(device / "driver", driverError);
        if (!driverError) driver = driverLink.filename().string();
        // Sysfs writes the ids with a prefix: "0x8086" becomes "8086". A missing file leaves that
        // side of the brackets empty.
        auto hexId = [&](const char* file) {
            std::string id = readFirstLine(device / file);
            return id.rfind("0x", 0) == 0 ? id.substr(2) : id;
        };
        card.friendlyName =
            fmt::format("{}{}[{}:{}]", driver, driver.empty() ? "" : " ", hexId("vendor"), hexId("device"));
        card.slotNumber = physicalSlot(paths, pciAddress);
        card.pcieGeneration = pcieGenerationFromSpeed(readFirstLine(device / "max_link_speed"));
        card.currentLinkWidth = readLinkWidth(device / "current_link_width");
        card.maxLinkWidth = readLinkWidth(device / "max_link_width");
        // Stored only when complete; entries from the returned count onward stay as the caller
        // left them.
        table[static_cast<std::size_t>(count++)] = card;
    }
    return count;
}

HostSystemInfo collectHostSystemInfo(std::ostream& console, const SystemPaths& paths) {
    HostSystemInfo info;
    info.networkCardCount = listNetworkCards(info.networkCards, console, paths);

    utsname names{};
    const bool haveUname = ::uname(&names) == 0;
    if (haveUname && names.nodename[0] != '\0') info.computerName = names.nodename;

    std::string osRelease = readAll(paths.osRelease);
    // The second path is tried when the first file is missing or empty.
    if (osRelease.empty()) osRelease = readAll(paths.osReleaseFallback);
    // An absent key and an empty value look the same here, and both keep the default text of the
    // field.
    if (const auto v = osReleaseValue(osRelease, "PRETTY_NAME"); !v.empty()) info.productName = v;
    if (const auto v = osReleaseValue(osRelease, "VERSION_ID"); !v.empty()) info.release = v;
    if (haveUname && names.release[0] != '\0') info.build = names.release;

    const auto count = std::min<std::int32_t>(info.networkCardCount, kMaxNetworkCards);
    // Prints the details of each card below the heading that listNetworkCards has written.
    for (std::int32_t i = 0; i < count; ++i) {
        const auto& card = info.networkCards[static_cast<std::size_t>(i)];
        console << fmt::format("\n[ {} ]:\t {}({})\n", i, card.deviceObjectName, card.friendlyName);
        console << fmt::format("pci info, domain: {}, bus: {}, slot: {}, func: {}\n", card.deviceNumber, card.busNumber,
                               card.slotNumber, card.functionNumber);
        console << fmt::format("Current PCI-Config: Version: {}.0 Current lanes: {} Max. lanes: {}\n",
                               card.pcieGeneration, card.currentLinkWidth, card.maxLinkWidth);
    }
    return info;
}

void getFileVersion(const std::string& path, std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build,
                    std::uint32_t& revision, std::ostream& console) {
    std::ifstream in(path);
    if (!in) {
        console << fmt::format("Error reading driver version file: {}\n", path);
        return;
    }
    std::string text;
    std::getline(in, text);
    // Numbers absent from the text stay 0: "5.15" gives 5, 15, 0, 0.
    std::uint32_t parts[4] = {0, 0, 0, 0};
    std::size_t pos = 0;
    int found = 0;
    while (found < 4 && pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        std::size_t end = pos;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        // A number too large for 32 bits ends the parse but keeps those before it.
        if (!parseUnsigned(text.substr(pos, end - pos), 10, parts[found])) break;
        ++found;
        if (end >= text.size() || text[end] != '.') break;
        pos = end + 1;
    }
    if (found == 0) {
        console << fmt::format("Error in driver version text: {}\n", text);
        return;
    }
    // The outputs are assigned together at the end, so the error returns above leave them
    // untouched.
    major = parts[0];
    minor = parts[1];
    build = parts[2];
    revision = parts[3];
}

void writeHostSystemInfo(ReportWriter& report, const HostSystemInfo& info, long long now, std::ostream& console,
                         const std::string& driverVersionFile) {
    report.emptyRow();
    report.row({reportSeparator, "System Information"});
    report.emptyRow();
    report.row({"Test was run on computer: ", info.computerName});
    // This cell brings its own line end, so the tab that closes it falls on the next line.
    report.row({"Time: ", ctimeText(now, true)});
    report.row({"OS: ", info.productName, "   Release: ", info.release, "   Build:", info.build});
    report.row({"Performance Test Tool Version: TBD out of revision info file"});
    std::uint32_t major = 0, minor = 0, build = 0, revision = 0;
    getFileVersion(driverVersionFile, major, minor, build, revision, console);
    // getFileVersion leaves the zeros in place when it fails, so four zeros stand for no version.
    if (major == 0 && minor == 0 && build == 0 && revision == 0) {
        report.row({fmt::format("Intel driver file {} was not found.", driverVersionFile)});
    } else {
        report.row({fmt::format("Intel driver file {} was found. Version: ", driverVersionFile),
                    fmt::format("{}.{}.{}.{}", major, minor, build, revision)});
    }
    report.emptyRow();
    report.row({reportSeparator, "Connected NICs:"});
    // Bounds the index by the array size, whatever count the caller's structure holds.
    const auto count = std::min<std::int32_t>(info.networkCardCount, kMaxNetworkCards);
    for (std::int32_t i = 0; i < count; ++i) {
        const auto& card = info.networkCards[static_cast<std::size_t>(i)];
        report.emptyRow();
        report.row({reportSeparator, "NIC Index", std::to_string(i)});
        report.emptyRow();
        report.row({"Name" + card.deviceObjectName, "User Friendly name: " + card.friendlyName});
        report.row({"PCI info: domain:", std::to_string(card.deviceNumber), "bus: ", std::to_string(card.busNumber),
                    "slot: ", std::to_string(card.slotNumber), "func: ", std::to_string(card.functionNumber)});
        report.row({"Current PCI-Config: Version: ", std::to_string(card.pcieGeneration), "Current link width: ",
                    std::to_string(card.currentLinkWidth), "Max. link width:", std::to_string(card.maxLinkWidth)});
    }
    report.emptyRow();
}

}  // namespace QD::Benchmoor
