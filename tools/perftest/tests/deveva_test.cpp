// The DevevaLib source and its device sequence against the emulated camera,
// each test process in a network namespace of its own; the program itself is
// driven through scripted standard input.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DevevaDevice.h"
#include "DevevaSource.h"
#include "emulator.h"
#include "netns.h"

using namespace QD::Benchmoor;
namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr uint32_t kCam1 = 0x7F000002, kCam2 = 0x7F000003;

// Keys and lines from a script; no key ever waits (the run ends by itself).
class ScriptedConsole : public Console {
public:
    explicit ScriptedConsole(std::string script) : m_keys(script.begin(), script.end()) {}
    bool keyWaiting() override { return false; }
    int readKey() override {
        if (m_keys.empty()) return -1;
        const int c = m_keys.front();
        m_keys.pop_front();
        return c;
    }
    std::string readWord() override {
        std::string w;
        while (!m_keys.empty() && m_keys.front() != ' ' && m_keys.front() != '\n') w += char(readKey());
        return w;
    }

private:
    std::deque<char> m_keys;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> logFiles(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("CAM", 0) == 0) out.push_back(e.path());
    return out;
}

// The measured rows of a log file: the lines after the column header.
std::vector<std::vector<std::string>> rows(const std::string& log) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(log);
    std::string line;
    bool body = false;
    while (std::getline(in, line)) {
        if (body) {
            std::vector<std::string> cells;
            std::istringstream c(line);
            std::string cell;
            while (std::getline(c, cell, '\t')) cells.push_back(cell);
            out.push_back(cells);
        }
        if (line.rfind("Line Time\t", 0) == 0) body = true;
    }
    return out;
}

class DevevaRun : public ::testing::Test {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(gevtest::addLoopbackAddress(kCam1));
        ASSERT_TRUE(gevtest::addLoopbackAddress(kCam2));
        const uint32_t targets[] = {htonl(kCam1), htonl(kCam2)};
        devevalib::GEVSetDiscoveryTargets(targets, 2);
        m_dir = fs::temp_directory_path() / ("deveva_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_oldDir = fs::current_path();
        fs::current_path(m_dir);
        auto& s = legacySettings();
        s.logStream.close();
        s = LegacySettings{};
        s.libraryName = "GevDevevaLib";
        s.singleTestDuration = 1;
        s.startLineTime = s.stopLineTime = 100.0;
        s.ringBufferCount = 4;
    }
    void TearDown() override {
        legacySettings().logStream.close();
        if (!m_oldDir.empty()) fs::current_path(m_oldDir);
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }
    gevemu::Emulator& camera(uint32_t ip, const std::string& serial, gevemu::Faults faults = {}) {
        gevemu::Config cfg;
        cfg.ip = ip;
        cfg.serial = serial;
        cfg.width = 1024;
        cfg.height = 16;
        cfg.faults = faults;
        m_cameras.push_back(std::make_unique<gevemu::Emulator>(cfg));
        m_cameras.back()->start();
        return *m_cameras.back();
    }
    // One Process step of the source with scripted keys; its console text.
    bool process(const std::string& keys, std::string& text) {
        ScriptedConsole console(keys);
        std::ostringstream out, err;
        Deveva::DevevaSrc src;
        src.setConsoleStreams(out, err);
        src.setConsole(console);
        std::string name;
        bool ok = src.Init() && src.Process(name);
        text = out.str() + err.str();
        m_logName = name;
        return ok;
    }
    fs::path m_dir, m_oldDir;
    std::string m_logName;
    std::vector<std::unique_ptr<gevemu::Emulator>> m_cameras;
};

}  // namespace

TEST(DevevaTexts, StatusNames) {
    struct Case {
        uint16_t status;
        const char* name;
        const char* printed;
    };
    const Case cases[] = {
        {0x8FFF, "STATUS_ERROR", ""},
        {0x8001, "STATUS_NOT_IMPLEMENTED", ""},
        {0x8012, "STATUS_PACKET_REMOVED_FROM_MEMORY", ""},
        {0x8013, "UNKNOWN", "error: 8013"},
        {0xC001, "STATUS_CAMERA_NOT_INIT", ""},
        {0xC005, "STATUS_RECEIVE_ERROR", ""},
        {0xC006, "UNKNOWN", "error: C006"},
        {0xC00D, "STATUS_CANNOT_OPEN_DRIVER", ""},
        {0xC00E, "STATUS_HEARTBEAT_READ_ERROR", ""},
        {0xC010, "STATUS_GRAB_ERROR", ""},
        {0xC011, "UNKNOWN", "error: C011"},
        {0xC012, "STATUS_XML_READ_ERROR", ""},
        {0xC020, "STATUS_NOT_SUPPORTED", ""},
        {0xC02D, "STATUS_FEATURE_NOT_FLOAT", ""},
        {0xC02E, "UNKNOWN", "error: C02E"},
        {0xC02F, "STATUS_XML_DLL_NOT_FOUND", ""},
        {0xC030, "STATUS_XML_NOT_INIT", ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(Deprecated::devevaStatusName(c.status, out), c.name) << std::hex << c.status;
        EXPECT_EQ(out.str(), c.printed) << std::hex << c.status;
    }
}

TEST(DevevaTexts, ChannelEvents) {
    const uint8_t data[] = {0xAB, 0x01};
    struct Case {
        uint16_t id;
        uint16_t length;
        std::string text;
    };
    const std::string head = "[INFO] - Message Channel Device 3 -> ";
    const Case cases[] = {
        {0x0002, 0, head + "trigger event\n"},
        {0x0003, 0, head + "unknown event\n"},
        {0x0009, 0, head + "execution of a Scheduled Action Command was late\n"},
        {0x8001, 0, head + "error event\n"},
        {0x9001, 0, head + "device-specific event: 0x9001\n"},
        {0x0005, 2, "Event: len: 2\nEvent: data: AB\nEvent: data: 01\n" + head + "stream channel start of transfer\n"},
    };
    for (const auto& c : cases) {
        devevalib::GEVEventRecord e{};
        e.id = c.id;
        e.data = data;
        e.length = c.length;
        EXPECT_EQ(Deprecated::devevaChannelEventText(3, e), c.text) << std::hex << c.id;
    }
}

TEST(DevevaTexts, BmpFiles) {
    const fs::path dir = fs::temp_directory_path() / ("deveva_bmp_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        uint32_t width, height, bits;
        size_t fileSize;
    };
    // 4097 pixels of 8 bits are padded to 4100 bytes a row; 16 bits are written as 8.
    const Case cases[] = {{4097, 2, 8, 1078 + 4100 * 2}, {3, 2, 24, 54 + 12 * 2}, {5, 1, 16, 1078 + 8}};
    std::vector<uint8_t> data(4097 * 2 * 3);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    for (const auto& c : cases) {
        const fs::path p = dir / "x.bmp";
        ASSERT_EQ(Deveva::writeBmpFile(p.string(), c.width, c.height, c.bits, data.data(), data.size()), 0);
        const std::string b = slurp(p);
        ASSERT_EQ(b.size(), c.fileSize) << c.width;
        EXPECT_EQ(b.substr(0, 2), "BM");
        EXPECT_EQ(uint8_t(b[2]) | uint8_t(b[3]) << 8 | uint8_t(b[4]) << 16, c.fileSize);
        EXPECT_EQ(uint8_t(b[28]), c.bits == 16 ? 8 : c.bits);
    }
    // The last row of the data comes first; padding bytes are zero.
    ASSERT_EQ(Deveva::writeBmpFile((dir / "x.bmp").string(), 3, 2, 8, data.data(), data.size()), 0);
    const std::string b = slurp(dir / "x.bmp");
    EXPECT_EQ(b.substr(1078), std::string({char(3), char(4), char(5), '\0', char(0), char(1), char(2), '\0'}));
    EXPECT_EQ(Deveva::writeBmpFile((dir / "y.bmp").string(), 100, 100, 8, data.data(), 50), 2);  // too few bytes
    EXPECT_EQ(Deveva::writeBmpFile((dir / "no/such/dir.bmp").string(), 1, 1, 8, data.data(), 1), 1);
    fs::remove_all(dir);
    EXPECT_EQ(Deveva::commaDecimal(35.0), "35,0000");
    EXPECT_EQ(Deveva::commaDecimal(0.25), "0,2500");
}

TEST_F(DevevaRun, MeasuresOneCameraAndWritesItsRow) {
    auto& cam = camera(kCam1, "EMU0001");
    std::string text;
    ASSERT_TRUE(process("", text)) << text;
    EXPECT_NE(text.find("[INFO] - Count: 1\n"), std::string::npos);
    EXPECT_EQ(text.find("Select Device: "), std::string::npos);  // one camera: no question
    EXPECT_NE(text.find("[INFO] - Message channel not Supported\n"), std::string::npos);
    EXPECT_NE(text.find("[ERROR] - GEVInitFilterDriver error: STATUS_CANNOT_OPEN_DRIVER\n"), std::string::npos);
    EXPECT_NE(text.find("[INFO] - Width: 1024\n[INFO] - Height: 16\n[INFO] - BPP: 8\n[INFO] - PixelFormat: 01080001\n"),
              std::string::npos);
    EXPECT_NE(text.find("[INFO] - Save image ok\n"), std::string::npos);
    EXPECT_FALSE(cam.controlled());

    const auto files = logFiles(m_dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), "CAM1_" + m_logName);
    const std::string log = slurp(files[0]);
    EXPECT_EQ(log.rfind("sep=\t \n", 0), 0u);
    EXPECT_NE(log.find("Used Camera: Brindlemar Test LineEmu 4k 1.0   SerialNo.: EMU0001\n"), std::string::npos);
    EXPECT_NE(log.find("\tRing buffer count: 4\t"), std::string::npos);
    const auto r = rows(log);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_GE(r[0].size(), 7u);
    EXPECT_EQ(r[0][0], "100,0000");
    const uint64_t frames = std::stoull(r[0][1]);
    EXPECT_GT(frames, 0u);
    EXPECT_LE(frames, cam.stats().frames);  // never more than the camera sent
    // The lost packets are the sum of the listed frames' losses.
    uint64_t listed = 0;
    const std::string list = r[0].size() > 7 ? r[0][7] : "";
    for (size_t at = list.find(':'); at != std::string::npos; at = list.find(':', at + 1))
        listed += std::stoull(list.substr(at + 1));
    EXPECT_EQ(std::to_string(listed), r[0][3]);
    EXPECT_EQ(r[0][4], "0");  // lost frames
    EXPECT_EQ(fs::file_size(m_dir / "image01.bmp"), 1078u + 1024 * 16);
}

TEST_F(DevevaRun, OperatorChoosesTheCamera) {
    auto& first = camera(kCam1, "EMU0001");
    auto& second = camera(kCam2, "EMU0002");
    struct Case {
        const char* typed;
        bool ok;
        const char* echo;
        int listed;  // the list entry that must be measured, 0 none
    };
    // 0 stands for the first camera; a number past the list is refused before any call.
    const Case cases[] = {{"2\n", true, "camera: 2\n", 2},
                          {"0\n", true, "camera: 1\n", 1},
                          {"7\n", false, "camera: 7\n", 0},
                          {"x\n", true, "camera: 1\n", 1}};
    for (const auto& c : cases) {
        auto& s = legacySettings();
        s.logStream.close();
        s.cameraNumber = 1;
        s.stopLineTime = s.startLineTime = 100.0;
        const uint64_t before1 = first.stats().frames, before2 = second.stats().frames;
        std::string text;
        EXPECT_EQ(process(c.typed, text), c.ok) << c.typed << text;
        EXPECT_NE(text.find(std::string("Select Device: ") + c.typed + c.echo), std::string::npos) << text;
        if (c.listed) {
            // The list shows the cameras in discovery order; find the address of the chosen entry.
            const size_t entry = text.find("[INFO] - Device: " + std::to_string(c.listed) + "\n");
            ASSERT_NE(entry, std::string::npos);
            const size_t ip = text.find("[INFO] - IP: ", entry);
            const bool isFirst = text.compare(ip + 13, 10, "127.0.0.2\n") == 0;
            gevemu::Emulator& used = isFirst ? first : second;
            gevemu::Emulator& other = isFirst ? second : first;
            EXPECT_GT(used.stats().frames, isFirst ? before1 : before2) << c.typed;
            EXPECT_EQ(other.stats().frames, isFirst ? before2 : before1) << c.typed;
        } else {
            EXPECT_NE(text.find("[ERROR] - Camera 7 is not available: 2 camera(s) found.\n"), std::string::npos);
            EXPECT_FALSE(first.controlled() || second.controlled());
        }
        for (const auto& f : logFiles(m_dir)) fs::remove(f);
    }
}

TEST_F(DevevaRun, FailedPacketTestAsksWhetherToGoOn) {
    gevemu::Faults lossy;
    lossy.lossPerMille = 1000;
    auto& cam = camera(kCam1, "EMU0001", lossy);
    auto devices = Deprecated::discoverDevevaDevices(std::cout);
    ASSERT_EQ(devices.size(), 1u);
    auto& s = legacySettings();
    for (const char key : {'y', 'n'}) {
        std::ostringstream out;
        ScriptedConsole console(std::string(1, key));
        s.packetSize = 1234;
        ASSERT_EQ(Deprecated::initDevevaDevice(*devices[0], s, out), 0) << out.str();
        const int32_t r = Deprecated::setupDevevaDevice(*devices[0], s, {out, console});
        const std::string text = out.str();
        EXPECT_NE(text.find("[ERROR] - GEVTestFindMaxPacketSize: STATUS_TEST_PACKET_DATA_ERROR\n"), std::string::npos);
        EXPECT_NE(text.find("Do you want to continue with the test(Not recommended!)?\nPress y(es) or n(o)\n"),
                  std::string::npos);
        EXPECT_EQ(s.packetSize, 1234);  // nothing found, nothing taken
        if (key == 'y') {
            EXPECT_EQ(r, 0);
            EXPECT_NE(text.find("[INFO] - Find maximal packet size: 0.\n"), std::string::npos);
            EXPECT_TRUE(cam.controlled());
            Deprecated::closeDevevaCamera(s.cameraNumber);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(text.find("[INFO] - Find maximal packet size"), std::string::npos);
        }
        EXPECT_TRUE(gevtest::waitFor([&] { return !cam.controlled(); }, std::chrono::seconds(1)));
    }
}

// The program itself, its keys from a file on standard input.
class ProgramRun : public DevevaRun {
protected:
    int run(const std::string& stdinText, std::string& output) {
        const fs::path in = m_dir / "stdin.txt", outPath = m_dir / "stdout.txt";
        std::ofstream(in) << stdinText;
        std::vector<std::string> args = {BENCHMOOR_PROGRAM, "--strategy", "compat", "--gev_lib", "GevDevevaLib",
                                         "single_test_duration", "1", "start_line_time", "100", "stop_line_time",
                                         "100", "ring_buffer_count", "4"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::setenv("DEVEVALIB_DISCOVERY_TARGETS", "127.0.0.2", 1);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (spawned != 0) return -1000;
        int status = 0;
        const bool ended = gevtest::waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                            std::chrono::seconds(60));
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        output = slurp(outPath);
        return WIFEXITED(status) ? int(int8_t(WEXITSTATUS(status))) : -2000;
    }
};

TEST_F(ProgramRun, RunsThroughScriptedInput) {
    camera(kCam1, "EMU0001");
    std::string output;
    ASSERT_EQ(run("", output), 0) << output;
    EXPECT_NE(output.find("Creating Acquisition thread\n"), std::string::npos) << output;
    EXPECT_NE(output.find("-------------- Stopping Test ----------------\n"), std::string::npos);
    EXPECT_EQ(output.find("Process Failed"), std::string::npos);
    const auto files = logFiles(m_dir);
    ASSERT_EQ(files.size(), 1u);
    const auto r = rows(slurp(files[0]));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_GT(std::stoull(r[0][1]), 0u);
}

TEST_F(ProgramRun, NoAtTheContinuePromptEndsTheRun) {
    gevemu::Faults lossy;
    lossy.lossPerMille = 1000;
    auto& cam = camera(kCam1, "EMU0001", lossy);
    std::string output;
    EXPECT_EQ(run("n", output), 0) << output;  // a failed step still ends the program normally
    EXPECT_NE(output.find("Press y(es) or n(o)\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Process Failed"), std::string::npos);
    EXPECT_EQ(output.find("Creating Acquisition thread"), std::string::npos);
    EXPECT_TRUE(logFiles(m_dir).empty());
    EXPECT_FALSE(cam.controlled());
}

TEST_F(DevevaRun, RingBufferCountAndAnnouncedBuffers) {
    auto& cam = camera(kCam1, "EMU0001");
    struct Case {
        uint16_t typed;
        bool userManaged;
        const char* shown;      // the count the header reports
        const char* complaint;  // printed when the library refuses the count
    };
    const Case cases[] = {
        {5000, false, "\tRing buffer count: 16\t", "[ERROR] - GEVSetBufferCount: STATUS_INVALID_PARAMETER\n"},
        {3, true, "\tRing buffer count: 3\t", nullptr},
    };
    for (const auto& c : cases) {
        auto& s = legacySettings();
        s.logStream.close();
        s.ringBufferCount = c.typed;
        s.userManagedBuffer = c.userManaged;
        const uint64_t before = cam.stats().frames;
        std::string text;
        ASSERT_TRUE(process("", text)) << text;
        if (c.complaint) {
            EXPECT_NE(text.find(c.complaint), std::string::npos) << c.typed;
        }
        if (c.userManaged) {
            EXPECT_NE(text.find(", Index: "), std::string::npos);
        }
        const auto files = logFiles(m_dir);
        ASSERT_EQ(files.size(), 1u);
        const std::string log = slurp(files[0]);
        EXPECT_NE(log.find(c.shown), std::string::npos) << c.typed;
        EXPECT_NE(log.find(c.userManaged ? "Buffer is managed by user.\n" : "Buffer is managed by DevevaLib itself.\n"),
                  std::string::npos);
        const auto r = rows(log);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_GT(std::stoull(r[0][1]), 0u);
        EXPECT_LE(std::stoull(r[0][1]), cam.stats().frames - before);
        fs::remove(files[0]);
    }
}

// A key pressed while the camera acquires ends the run early; the line time
// under way still gets its row and no later line time starts.
TEST_F(DevevaRun, KeyPressStopsTheSeries) {
    auto& cam = camera(kCam1, "EMU0001");
    class KeyWhileAcquiring : public ScriptedConsole {
    public:
        explicit KeyWhileAcquiring(gevemu::Emulator& e) : ScriptedConsole(""), m_cam(e) {}
        bool keyWaiting() override { return m_cam.acquiring() && ++m_seen > 2; }

    private:
        gevemu::Emulator& m_cam;
        int m_seen = 0;
    } console(cam);
    auto& s = legacySettings();
    s.singleTestDuration = 600;
    s.startLineTime = 100.0;
    s.stopLineTime = 200.0;
    s.lineTimeStepWidth = 50.0;
    std::ostringstream out, err;
    Deveva::DevevaSrc src;
    src.setConsoleStreams(out, err);
    src.setConsole(console);
    std::string name;
    ASSERT_TRUE(src.Init() && src.Process(name)) << out.str() << err.str();
    const std::string text = out.str();
    EXPECT_EQ(text.find("Test time elapsed"), std::string::npos);
    EXPECT_NE(text.find("-------------- Stopping Test ----------------\n"), std::string::npos);
    EXPECT_EQ(text.find("Using 150"), std::string::npos);  // the next line time never started
    const auto files = logFiles(m_dir);
    ASSERT_EQ(files.size(), 1u);
    const auto r = rows(slurp(files[0]));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0], "100,0000");
    EXPECT_FALSE(cam.acquiring());
}
