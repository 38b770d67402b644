// The DevevaLib source and its device sequence against the emulated camera,
// each test process in a network namespace of its own; the program itself is
// driven through scripted standard input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "DevevaDevice.h"
#include "DevevaSource.h"
#include "source_fixture.h"

using namespace QD::Benchmoor;
using namespace perftest;

namespace {

// The prefix picks the measurement logs and leaves out other results such as image01.bmp.
std::vector<fs::path> logFiles(const fs::path& dir) { return filesStartingWith(dir, "CAM"); }

// Fixture for runs against emulated cameras: it points discovery at the two camera addresses and
// selects the library in the shared settings. Tests add cameras with camera() and run the source
// through process().
class DevevaRun : public SourceRun {
protected:
    void SetUp() override {
        SourceRun::SetUp();
        // A skip or fatal failure inside the base SetUp only leaves that function, so it has to be
        // checked before going on here.
        if (IsSkipped() || HasFatalFailure()) return;
        // The library takes the addresses in network byte order.
        const uint32_t targets[] = {htonl(kCam1), htonl(kCam2)};
        devevalib::GEVSetDiscoveryTargets(targets, 2);
        legacySettings().libraryName = "GevDevevaLib";
    }
    // One Process step of the source with scripted keys; its console text.
    bool process(const std::string& keys, std::string& text) {
        // Declared before the source, as are the streams, so they are destroyed after it and the
        // source never holds a dead reference.
        ScriptedConsole console(keys);
        std::ostringstream out, err;
        Deveva::DevevaSrc src;
        src.setConsoleStreams(out, err);
        src.setConsole(console);
        std::string name;
        // Process is not tried when Init fails; name then stays empty.
        bool ok = src.Init() && src.Process(name);
        // Error output is appended after all normal output, so the text does not show how the two
        // were interleaved.
        text = out.str() + err.str();
        // Kept for tests that check the log file name, which is the camera prefix followed by this
        // name.
        m_logName = name;
        return ok;
    }
    std::string m_logName;
};

}  // namespace

// The table probes gaps as well as known codes: 8012 is known and 8013 is not, likewise C005 and
// C006. Only an unknown code prints something, its value in upper case hexadecimal.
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

// Data bytes are listed only if the record has a length, one line per byte and ahead of the event
// line. Ids without a fixed text fall into "unknown event" or, as 0x9001 does, into the
// device-specific text that repeats the id.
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
        // Set even for length 0, so those cases also show that the length decides and not the
        // pointer.
        e.data = data;
        e.length = c.length;
        EXPECT_EQ(Deprecated::devevaChannelEventText(3, e), c.text) << std::hex << c.id;
    }
}

TEST(DevevaTexts, BmpFiles) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("deveva_bmp_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        uint32_t width, height, bits;
        size_t fileSize;
    };
    // 4097 pixels of 8 bits are padded to 4100 bytes a row; 16 bits are written as 8.
    const Case cases[] = {{4097, 2, 8, 1078 + 4100 * 2}, {3, 2, 24, 54 + 12 * 2}, {5, 1, 16, 1078 + 8}};
    // Large enough for every case: the biggest one reads 4097 * 2 bytes.
    std::vector<uint8_t> data(4097 * 2 * 3);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    for (const auto& c : cases) {
        const fs::path p = dir / "x.bmp";
        ASSERT_EQ(Deveva::writeBmpFile(p.string(), c.width, c.height, c.bits, data.data(), data.size()), 0);
        const std::string b = slurp(p);
        ASSERT_EQ(b.size(), c.fileSize) << c.width;
        EXPECT_EQ(b.substr(0, 2), "BM");
        // The header stores the file size with the low byte first. Three bytes are enough, since
        // the largest file here has 9278.
        EXPECT_EQ(uint8_t(b[2]) | uint8_t(b[3]) << 8 | uint8_t(b[4]) << 16, c.fileSize);
        // Offset 28 holds the bits per pixel, which shows the reduction from 16 to 8.
        EXPECT_EQ(uint8_t(b[28]), c.bits == 16 ? 8 : c.bits);
    }
    // The last row of the data comes first; padding bytes are zero.
    ASSERT_EQ(Deveva::writeBmpFile((dir / "x.bmp").string(), 3, 2, 8, data.data(), data.size()), 0);
    const std::string b = slurp(dir / "x.bmp");
    // Built from a character list because a plain literal would end at the first zero byte.
    EXPECT_EQ(b.substr(1078), std::string({char(3), char(4), char(5), '\0', char(0), char(1), char(2), '\0'}));
    // 100 * 100 pixels need 10000 bytes and only 50 are offered; result 2 stands for short data, 1
    // below for a file that cannot be created.
    EXPECT_EQ(Deveva::writeBmpFile((dir / "y.bmp").string(), 100, 100, 8, data.data(), 50), 2);  // too few bytes
    EXPECT_EQ(Deveva::writeBmpFile((dir / "no/such/dir.bmp").string(), 1, 1, 8, data.data(), 1), 1);
    fs::remove_all(dir);
    EXPECT_EQ(Deveva::commaDecimal(35.0), "35,0000");
    EXPECT_EQ(Deveva::commaDecimal(0.25), "0,2500");
}

// Follows one complete run from console text to log row and saved image. The filter driver cannot
// be opened here, and the run is expected to report that and still measure.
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
    // The source must have given up control of the camera by the end of process().
    EXPECT_FALSE(cam.controlled());

    const auto files = logFiles(m_dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), "CAM1_" + m_logName);
    const std::string log = slurp(files[0]);
    // rfind with position 0 matches only at the very start, so the separator line has to come
    // first.
    EXPECT_EQ(log.rfind("sep=\t \n", 0), 0u);
    EXPECT_NE(log.find("Used Camera: Brindlemar Test LineEmu 4k 1.0   SerialNo.: EMU0001\n"), std::string::npos);
    EXPECT_NE(log.find("\tRing buffer count: 4\t"), std::string::npos);
    const auto r = rows(log);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_GE(r[0].size(), 7u);
    // Column 0 is the line time, written with a decimal comma; column 1 is the number of frames.
    EXPECT_EQ(r[0][0], "100,0000");
    const uint64_t frames = std::stoull(r[0][1]);
    EXPECT_GT(frames, 0u);
    EXPECT_LE(frames, cam.stats().frames);  // never more than the camera sent
    // The lost packets are the sum of the listed frames' losses.
    uint64_t listed = 0;
    const std::string list = r[0].size() > 7 ? r[0][7] : "";
    // Each entry ends in a colon and its loss, and stoull stops at the first character after the
    // number. Entries such as 12:3 and 15:2 add up to 5, which must equal column 3. An absent list
    // counts as 0.
    for (size_t at = list.find(':'); at != std::string::npos; at = list.find(':', at + 1))
        listed += std::stoull(list.substr(at + 1));
    EXPECT_EQ(std::to_string(listed), r[0][3]);
    EXPECT_EQ(r[0][4], "0");  // lost frames
    // 1078 bytes of header and palette plus 16 rows of 1024 bytes, which need no padding.
    EXPECT_EQ(fs::file_size(m_dir / "image01.bmp"), 1078u + 1024 * 16);
}

// Runs one source per typed answer, with both cameras present. Text that is no number acts like 0
// and selects the first camera.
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
        // The settings are shared by all cases, so whatever an earlier run left there is reset.
        // Equal start and stop values limit the run to a single line time.
        auto& s = legacySettings();
        s.logStream.close();
        s.cameraNumber = 1;
        s.stopLineTime = s.startLineTime = 100.0;
        // The emulators count over their whole life, so only the difference to these values
        // belongs to this case.
        const uint64_t before1 = first.stats().frames, before2 = second.stats().frames;
        std::string text;
        EXPECT_EQ(process(c.typed, text), c.ok) << c.typed << text;
        EXPECT_NE(text.find(std::string("Select Device: ") + c.typed + c.echo), std::string::npos) << text;
        if (c.listed) {
            // The list shows the cameras in discovery order; find the address of the chosen entry.
            const size_t entry = text.find("[INFO] - Device: " + std::to_string(c.listed) + "\n");
            ASSERT_NE(entry, std::string::npos);
            const size_t ip = text.find("[INFO] - IP: ", entry);
            // 13 is the length of the "[INFO] - IP: " label. The line break belongs to the
            // comparison, so a longer address with the same beginning does not match.
            const bool isFirst = text.compare(ip + 13, 10, "127.0.0.2\n") == 0;
            gevemu::Emulator& used = isFirst ? first : second;
            gevemu::Emulator& other = isFirst ? second : first;
            EXPECT_GT(used.stats().frames, isFirst ? before1 : before2) << c.typed;
            // The camera that was not chosen must not have sent a single frame.
            EXPECT_EQ(other.stats().frames, isFirst ? before2 : before1) << c.typed;
        } else {
            EXPECT_NE(text.find("[ERROR] - Camera 7 is not available: 2 camera(s) found.\n"), std::string::npos);
            EXPECT_FALSE(first.controlled() || second.controlled());
        }
        // Leaves the directory without logs for the next case.
        for (const auto& f : logFiles(m_dir)) fs::remove(f);
    }
}

TEST_F(DevevaRun, FailedPacketTestAsksWhetherToGoOn) {
    gevemu::Faults lossy;
    // 1000 per mille is total loss, so the search for a packet size has to fail.
    lossy.lossPerMille = 1000;
    auto& cam = camera(kCam1, "EMU0001", lossy);
    auto devices = Deprecated::discoverDevevaDevices(std::cout);
    ASSERT_EQ(devices.size(), 1u);
    auto& s = legacySettings();
    // Each answer gets a fresh initialisation, since the camera is released again at the end of
    // every pass.
    for (const char key : {'y', 'n'}) {
        std::ostringstream out;
        ScriptedConsole console(std::string(1, key));
        // A recognisable value: if setup stored the result of the failed search, the check below
        // would see it.
        s.packetSize = 1234;
        ASSERT_EQ(Deprecated::initDevevaDevice(*devices[0], s, out), 0) << out.str();
        const int32_t r = Deprecated::setupDevevaDevice(*devices[0], s, {out, console});
        const std::string text = out.str();
        EXPECT_NE(text.find("[ERROR] - GEVTestFindMaxPacketSize: STATUS_TEST_PACKET_DATA_ERROR\n"), std::string::npos);
        EXPECT_NE(text.find("Do you want to continue with the test(Not recommended!)?\nPress y(es) or n(o)\n"),
                  std::string::npos);
        EXPECT_EQ(s.packetSize, 1234);  // nothing found, nothing taken
        // After yes, setup succeeds and the camera stays under control, so the test has to close
        // it. After no, setup returns -1 and the camera must become free without any call from
        // here.
        if (key == 'y') {
            EXPECT_EQ(r, 0);
            EXPECT_NE(text.find("[INFO] - Find maximal packet size: 0.\n"), std::string::npos);
            EXPECT_TRUE(cam.controlled());
            Deprecated::closeDevevaCamera(s.cameraNumber);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(text.find("[INFO] - Find maximal packet size"), std::string::npos);
        }
        // Polls for up to a second, so the release need not be visible at once.
        EXPECT_TRUE(gevtest::waitFor([&] { return !cam.controlled(); }, std::chrono::seconds(1)));
    }
}

// The program itself, its keys from a file on standard input.
class ProgramRun : public DevevaRun {
protected:
    // Runs the program with equal start and stop line times, so it measures one line time. The
    // camera address is passed in the environment, which must be set before the program starts.
    int run(const std::string& stdinText, std::string& output) {
        ::setenv("DEVEVALIB_DISCOVERY_TARGETS", "127.0.0.2", 1);
        return runProgram({"--strategy", "compat", "--gev_lib", "GevDevevaLib", "single_test_duration", "1",
                           "start_line_time", "100", "stop_line_time", "100", "ring_buffer_count", "4"},
                          stdinText, output);
    }
};

TEST_F(ProgramRun, RunsThroughScriptedInput) {
    camera(kCam1, "EMU0001");
    std::string output;
    // With empty input nothing is pressed, so the run has to end by itself.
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
    // Exit code 0 does not tell success from failure here; the console text checked below does.
    EXPECT_EQ(run("n", output), 0) << output;  // a failed step still ends the program normally
    EXPECT_NE(output.find("Press y(es) or n(o)\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Process Failed"), std::string::npos);
    // The refusal comes during setup, before any acquisition, so neither a thread nor a log file
    // may appear.
    EXPECT_EQ(output.find("Creating Acquisition thread"), std::string::npos);
    EXPECT_TRUE(logFiles(m_dir).empty());
    EXPECT_FALSE(cam.controlled());
}

// Covers a count the library refuses and buffers supplied by the user. With 5000 the error is
// printed, the run goes on and the header reports 16, the count really in use, instead of the
// typed one.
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
        // The emulator counts across both cases; subtracting this leaves the frames of the current
        // run as upper limit for the logged number.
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
        // The next case expects exactly one log in the directory.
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
        // Polls are counted only while the camera acquires, because && skips the increment
        // otherwise. The key therefore shows up at the third such poll, when the measurement is
        // surely under way.
        bool keyWaiting() override { return m_cam.acquiring() && ++m_seen > 2; }

    private:
        gevemu::Emulator& m_cam;
        int m_seen = 0;
    } console(cam);
    auto& s = legacySettings();
    // Far longer than the test should take, so only the key can end the run; the missing "Test
    // time elapsed" below confirms it.
    s.singleTestDuration = 600;
    // The series would be 100, 150 and 200; the key during the first must leave a single row for
    // 100.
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
    // Stopping early must also stop the camera and not just the waiting.
    EXPECT_FALSE(cam.acquiring());
}
