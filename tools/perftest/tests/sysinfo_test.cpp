/*
 * Checks how host details are gathered and then written into the report: PCI network cards, the
 * operating system release and the version of a driver file. The collecting functions take their
 * locations from a SystemPaths value, so the tests build small trees of folders, files and links
 * in a scratch folder and point the paths there. One string stream catches the console lines of
 * the search, another the report rows. The parsers for link speed and release text are tested
 * directly on strings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Report.h"
#include "SystemInfo.h"
#include "scratch_folder.h"

using namespace QD::Benchmoor;
namespace fs = std::filesystem;

namespace {

// A /sys-like tree: net/<name>/device links into devices/<pci address>.
class SysTree : public ::testing::Test {
protected:
    void SetUp() override {
        root = scratch.path();
        fs::create_directories(root / "net");
        fs::create_directories(root / "slots");
        fs::create_directories(root / "drivers" / "ixgbe");
        paths.netClass = (root / "net").string();
        paths.pciSlots = (root / "slots").string();
        paths.osRelease = (root / "os-release").string();
        // Points at a file that is not made, so a test without a release file does not pick up
        // that of the host.
        paths.osReleaseFallback = (root / "missing").string();
    }

    // Replaces the file when it exists and makes the folders above it. The stream is a temporary,
    // so the file is closed when the call returns and can be read at once.
    void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // No device link is made, and that is what marks the interface as virtual.
    void virtualInterface(const std::string& name) { fs::create_directories(root / "net" / name); }
    // Builds a card as the collector finds it, with the address as folder name and the attributes
    // as files ending in a line feed. Name and address must be new within a test, because making a
    // link that is already there throws.
    void pciInterface(const std::string& name, const std::string& address, const std::string& speed, int current,
                      int maximum) {
        const fs::path device = root / "devices" / address;
        write(device / "vendor", "0x8086\n");
        write(device / "device", "0x10fb\n");
        write(device / "max_link_speed", speed + "\n");
        write(device / "current_link_width", std::to_string(current) + "\n");
        write(device / "max_link_width", std::to_string(maximum) + "\n");
        // The last part of the link target, ixgbe, turns up as the driver name. The device folder
        // must exist before the link goes into it; the writes above have made it.
        fs::create_directory_symlink(root / "drivers" / "ixgbe", device / "driver");
        fs::create_directories(root / "net" / name);
        fs::create_directory_symlink(device, root / "net" / name / "device");
    }

    ScratchFolder scratch{"benchmoor_sys"};
    fs::path root;
    SystemPaths paths;
};

}  // namespace

TEST(SystemInfoText, LinkSpeedGivesThePcieGeneration) {
    const std::pair<const char*, int> cases[] = {
        {"2.5 GT/s PCIe", 1},
        {"5.0 GT/s PCIe", 2},
        {"8.0 GT/s PCIe", 3},
        {"16.0 GT/s PCIe", 4},
        {"32.0 GT/s PCIe", 5},
        {"Unknown", 0},
        {"", 0},
    };
    for (const auto& [text, generation] : cases) EXPECT_EQ(pcieGenerationFromSpeed(text), generation) << text;
}

TEST(SystemInfoText, OsReleaseValuesLoseTheirQuotes) {
    const std::string text =
        "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
        "VERSION_ID='12'\nID=debian\n";
    EXPECT_EQ(osReleaseValue(text, "PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(osReleaseValue(text, "VERSION_ID"), "12");
    // VERSION_ID also ends in ID and comes earlier in the text, so this result needs a match of
    // the whole key.
    EXPECT_EQ(osReleaseValue(text, "ID"), "debian");
    EXPECT_EQ(osReleaseValue(text, "NAME"), "Debian GNU/Linux");
    EXPECT_EQ(osReleaseValue(text, "BUILD_ID"), "");
}

TEST_F(SysTree, PciCardsAreListedAndVirtualOrBusZeroDevicesSkipped) {
    virtualInterface("lo");
    pciInterface("eno1", "0000:00:1f.6", "2.5 GT/s PCIe", 1, 1);  // bus 0
    pciInterface("enp3s0f1", "0000:03:00.1", "8.0 GT/s PCIe", 4, 8);
    // The slot address has no function number, so it matches 0000:03:00.1 by domain, bus and
    // device, and the folder name 5 becomes the slot number.
    write(root / "slots" / "5" / "address", "0000:03:00\n");
    write(root / "os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n");

    std::ostringstream console;
    const HostSystemInfo info = collectHostSystemInfo(console, paths);
    ASSERT_EQ(info.networkCardCount, 1);
    const NetworkCardInfo& card = info.networkCards[0];
    // In name order eno1 is 0, enp3s0f1 is 1 and lo is 2.
    EXPECT_EQ(card.deviceIndex, 1u) << "skipped interfaces keep their place in the enumeration";
    EXPECT_EQ(card.deviceObjectName, "enp3s0f1");
    EXPECT_EQ(card.friendlyName, "ixgbe [8086:10fb]");
    EXPECT_EQ(card.busNumber, 3u);
    EXPECT_EQ(card.deviceNumber, 0u);
    EXPECT_EQ(card.functionNumber, 1u);
    EXPECT_EQ(card.slotNumber, 5u);
    EXPECT_EQ(card.pcieGeneration, 3);
    EXPECT_EQ(card.currentLinkWidth, 4);
    EXPECT_EQ(card.maxLinkWidth, 8);
    EXPECT_EQ(info.productName, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(info.release, "12");
    EXPECT_EQ(console.str(),
              "Connected Network cards: \n"
              "\n[ 0 ]:\t enp3s0f1(ixgbe [8086:10fb])\n"
              "pci info, domain: 0, bus: 3, slot: 5, func: 1\n"
              "Current PCI-Config: Version: 3.0 Current lanes: 4 Max. lanes: 8\n");
}

TEST_F(SysTree, TheCardTableStopsAtEight) {
    // Eleven cards on buses 0x10 to 0x1a, since a card on bus 0 would be skipped. The names enp10
    // to enp20 have equal length, so text order is number order and the eighth card is enp17.
    for (int i = 0; i < 11; ++i) {
        char address[32];
        std::snprintf(address, sizeof address, "0000:%02x:00.0", 0x10 + i);
        pciInterface("enp" + std::to_string(10 + i), address, "5.0 GT/s PCIe", 1, 1);
    }
    std::ostringstream console;
    const HostSystemInfo info = collectHostSystemInfo(console, paths);
    EXPECT_EQ(info.networkCardCount, kMaxNetworkCards);
    EXPECT_EQ(info.networkCards[7].deviceObjectName, "enp17");

    std::ostringstream buffer, reportConsole;
    ReportWriter w(buffer, reportConsole);
    // A driver path that does not exist keeps the result independent of the host.
    writeHostSystemInfo(w, info, 0, reportConsole, (root / "none").string());
    const std::string text = buffer.str();
    EXPECT_NE(text.find("NIC Index\t7\t"), std::string::npos);
    EXPECT_EQ(text.find("NIC Index\t8\t"), std::string::npos);
    EXPECT_EQ(console.str().find("[ 8 ]"), std::string::npos);
}

TEST_F(SysTree, WithoutCardsOrOsReleaseTheReportSaysNotDetermined) {
    virtualInterface("lo");
    std::ostringstream console;
    const HostSystemInfo info = collectHostSystemInfo(console, paths);
    EXPECT_EQ(info.networkCardCount, 0);
    EXPECT_EQ(console.str(), "Connected Network cards: \n");
    EXPECT_EQ(info.productName, "Not determined");
    EXPECT_EQ(info.release, "Not determined");

    std::ostringstream buffer, reportConsole;
    ReportWriter w(buffer, reportConsole);
    const std::string missingDriver = (root / "none").string();
    writeHostSystemInfo(w, info, 0, reportConsole, missingDriver);
    const std::string text = buffer.str();
    EXPECT_NE(text.find("OS: \tNot determined\t   Release: \tNot determined\t   Build:\t"), std::string::npos);
    EXPECT_NE(text.find("Intel driver file " + missingDriver + " was not found.\t\n"), std::string::npos);
    // The NIC title row and one empty row end the section.
    const std::string tail = "#############\tConnected NICs:\t\n\t\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(SysTree, TheTimeRowKeepsItsLineEndBeforeTheTab) {
    std::ostringstream buffer, console;
    ReportWriter w(buffer, console);
    writeHostSystemInfo(w, HostSystemInfo{}, 0, console, (root / "none").string());
    // The expected text comes from ctimeText as well, so the test needs no fixed time zone.
    EXPECT_NE(buffer.str().find("Time: \t" + ctimeText(0, true) + "\t\n"), std::string::npos);
}

TEST_F(SysTree, MissingNetClassIsReported) {
    paths.netClass = (root / "absent").string();
    std::ostringstream console;
    std::array<NetworkCardInfo, kMaxNetworkCards> table{};
    EXPECT_EQ(listNetworkCards(table, console, paths), 0);
    // Only the start of the line is compared, as the error number follows it.
    EXPECT_EQ(console.str().rfind("failed to get devices tree, errno: ", 0), 0u);
}

TEST_F(SysTree, DriverVersionIsReadInFull) {
    struct Case {
        const char* text;
        bool found;
        std::uint32_t parts[4];
    } cases[] = {
        {"3.12.260.1\n", true, {3, 12, 260, 1}},
        {"5.1.0-k\n", true, {5, 1, 0, 0}},
        {"unknown\n", false, {9, 9, 9, 9}},
    };
    for (const auto& c : cases) {
        const fs::path file = root / "version";
        write(file, c.text);
        // The start value 9 shows whether the parts were written: 5.1.0-k sets the missing fourth
        // part to 0, while a text without a number leaves all four at 9.
        std::uint32_t p[4] = {9, 9, 9, 9};
        std::ostringstream console;
        getFileVersion(file.string(), p[0], p[1], p[2], p[3], console);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], c.parts[i]) << c.text;
        if (!c.found) continue;
        HostSystemInfo info;
        std::ostringstream buffer;
        ReportWriter w(buffer, console);
        writeHostSystemInfo(w, info, 0, console, file.string());
        const std::string expected = "Intel driver file " + file.string() + " was found. Version: \t" +
                                     std::to_string(c.parts[0]) + "." + std::to_string(c.parts[1]) + "." +
                                     std::to_string(c.parts[2]) + "." + std::to_string(c.parts[3]) + "\t\n";
        EXPECT_NE(buffer.str().find(expected), std::string::npos) << buffer.str();
    }
}
