// The real-time kit source over the back end, against the emulated camera in
// this test process's own network namespace: operator prompts from scripted
// keys, the measured rows it hands to a test (it writes no file), the typed feature writes, the
// program itself with its keys on standard input, and the frame counts of the
// sources for one camera setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DevevaSource.h"
#include "KitharaSource.h"
#include "backend/FeatureManagerKithara.h"
#include "model/Exceptions.h"
#include "source_fixture.h"

using namespace QD::Benchmoor;
using namespace perftest;

namespace {

VYX::AdapterInfo adapterNamed(const std::string& name) {
    VYX::AdapterInfo a;
    a.deviceName = name;
    return a;
}

// The kit source writes no report and no log file of its own.
std::vector<fs::path> kitLogs(const fs::path& dir) { return filesStartingWith(dir, "kirt_perf_test_"); }

// Acquired plus dropped plus underrun frames of the single measurement row of the VYX
// report in `dir`: every frame the report accounts for.
std::string accountedFrames(const fs::path& dir) {
    const auto reports = filesStartingWith(dir, "VYX_Performance_Report_");
    if (reports.size() != 1) return "no single report";
    std::istringstream in(slurp(reports[0]));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Duration [s]\t", 0) != 0) continue;
        if (!std::getline(in, line)) break;
        std::istringstream cells(line);
        std::string cell[5];
        for (auto& c : cell) std::getline(cells, c, '\t');
        const unsigned long acquired = std::stoul(cell[2].substr(0, cell[2].find(' ')));
        if (acquired == 0) return "nothing received";
        return std::to_string(acquired + std::stoul(cell[3]) + std::stoul(cell[4]));
    }
    return "no measurement row";
}

// The double the emulator keeps big-endian at `address`.
double emulatorDouble(const gevemu::Emulator& cam, uint32_t address) {
    const uint64_t bits = uint64_t(cam.registerValue(address)) << 32 | cam.registerValue(address + 4);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// A camera list of the given display models behind one adapter, without a network.
class ListedAdapter : public VYX::NetworkInterfaceBase {
public:
    ListedAdapter(const VYX::AdapterInfo& a, std::vector<std::string> models)
        : NetworkInterfaceBase(a), m_models(std::move(models)) {}
    std::string getName() override { return "listed"; }
    vyxHandle nativeHandle() override { return 1; }
    void open() override {}
    void close() override {}
    bool isOpen() override { return true; }
    std::string deviceName() override { return "listed"; }
    void setIpConfig(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t) override {}
    VYX::AdapterInfo adapterInfo() override { return {}; }
    void discoverCameras(std::uint32_t) override {
        m_cameras.clear();
        for (const auto& m : m_models) {
            KSCameraInfo info{};
            info.structSize = sizeof info;
            std::strncpy(info.model, m.c_str(), sizeof info.model - 1);
            std::strncpy(info.hardwareId, ("hw-" + m).c_str(), sizeof info.hardwareId - 1);
            m_cameras.push_back(std::make_shared<VYX::AcquisitionDeviceKithara>(info, 0, false));
        }
    }

private:
    std::vector<std::string> m_models;
};

class ListedBackend : public VYX::GEVBackendBase {
public:
    explicit ListedBackend(std::vector<std::string> models) : GEVBackendBase("listed"), m_models(std::move(models)) {}
    vyxHandle nativeHandle() override { return 0; }
    void open() override {}
    void enumerateAdapters() override { m_adapters = {adapterNamed("eth7")}; }
    void createNetworkInterface(std::shared_ptr<VYX::NetworkInterface>& out, const VYX::AdapterInfo& a) override {
        createNetworkInterfaces(out, {a});
    }
    void createNetworkInterfaces(std::shared_ptr<VYX::NetworkInterface>& out,
                                 const std::vector<VYX::AdapterInfo>& adapters) override {
        if (adapters.empty()) throw VYX::InvalidParameterException("no adapter");
        out = std::make_shared<ListedAdapter>(adapters[0], m_models);
    }

private:
    std::vector<std::string> m_models;
};

}  // namespace

TEST(KitPrompts, AdapterChoice) {
    const std::vector<VYX::AdapterInfo> three = {adapterNamed("eth0"), adapterNamed("eth1"), adapterNamed("eth2")};
    struct Case {
        std::vector<VYX::AdapterInfo> available;
        const char* keys;
        std::vector<std::string> chosen;
        std::vector<std::string> printed;  // in this order
    };
    const Case cases[] = {
        // One adapter: taken without a question.
        {{adapterNamed("eth0")}, "", {"eth0"}, {}},
        // Order of choice kept; a repeat and an index past the list are refused.
        {three,
         "2\n0\n2\n3\n\n",
         {"eth2", "eth0"},
         {"\n0: eth0\n1: eth1\n2: eth2\n", "Device already chosen!\n", "Device not available!\n"}},
        // Return at once: the default -1, nothing chosen.
        {three, "\n", {}, {"Select an adapter to open (finish with -1): [-1] \n"}},
        // End of input reads as the default as well.
        {three, "1\n", {"eth1"}, {}},
    };
    for (const auto& c : cases) {
        ScriptedConsole console(c.keys);
        std::ostringstream out;
        std::vector<VYX::AdapterInfo> selected;
        Kithara::selectAdapters(c.available, selected, {out, console});
        std::vector<std::string> names;
        for (const auto& a : selected) names.push_back(a.deviceName);
        EXPECT_EQ(names, c.chosen) << c.keys;
        size_t at = 0;
        for (const auto& p : c.printed) {
            at = out.str().find(p, at);
            EXPECT_NE(at, std::string::npos) << c.keys << " lacks " << p << " in " << out.str();
        }
        if (c.printed.empty() && c.available.size() == 1) {
            EXPECT_EQ(out.str(), "");
        }
    }
}

TEST(KitPrompts, CameraChoice) {
    struct Case {
        std::vector<std::string> models;
        const char* keys;
        int32_t result;
        const char* chosenModel;  // nullptr: none
        const char* printed;
    };
    const Case cases[] = {
        {{}, "", -104, nullptr, "No acquisition device found!\n"},
        {{"Solo"}, "", 0, "Solo", "\nThe following cameras have been found:\n0: Solo  [hw-Solo][]\n"},
        {{"A", "B", "C"}, "2\n", 0, "C", "Select camera: 2\n"},
        {{"A", "B", "C"}, "x\n", 0, "A", "Select camera: x\n"},  // no number reads as 0
        {{"A", "B", "C"}, "3\n", -104, nullptr, "Device not available!\n"},
        {{"A", "B", "C"}, "-1\n", -104, nullptr, "Device not available!\n"},
    };
    for (const auto& c : cases) {
        ListedBackend backend(c.models);
        ScriptedConsole console(c.keys);
        std::ostringstream out;
        std::shared_ptr<VYX::NetworkInterface> adapter;
        std::shared_ptr<VYX::CameraInterface> camera;
        EXPECT_EQ(Kithara::selectKitharaCamera(backend, adapter, camera, {out, console}), c.result) << c.keys;
        EXPECT_NE(out.str().find(c.printed), std::string::npos) << c.keys << out.str();
        if (c.chosenModel) {
            ASSERT_TRUE(camera && adapter) << c.keys;
            EXPECT_EQ(std::string(camera->getDisplayName()).rfind(c.chosenModel, 0), 0u) << c.keys;
        } else {
            EXPECT_FALSE(camera) << c.keys;
        }
    }
    // Nothing chosen: the back end refuses to make an adapter and its code comes back.
    class TwoAdapters : public ListedBackend {
    public:
        TwoAdapters() : ListedBackend({"A"}) {}
        void enumerateAdapters() override { m_adapters = {adapterNamed("a"), adapterNamed("b")}; }
    } twoAdapters;
    ScriptedConsole console("");
    std::ostringstream out;
    std::shared_ptr<VYX::NetworkInterface> adapter;
    std::shared_ptr<VYX::CameraInterface> camera;
    EXPECT_EQ(Kithara::selectKitharaCamera(twoAdapters, adapter, camera, {out, console}),
              VYX::InvalidParameterException::kCode);
    EXPECT_NE(out.str().find("no adapter\n"), std::string::npos);
}

namespace {

class KitRun : public SourceRun {
protected:
    void SetUp() override {
        SourceRun::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const uint32_t targets[] = {kCam1};
        KSX_setDiscoveryTargets(targets, 1);
        legacySettings().libraryName = "GevKithara";
        legacySettings().lineTimeStepWidth = 50.0;
    }
    void TearDown() override {
        while (KSX_driverOpenCount() > 0) KS_closeDriver();
        SourceRun::TearDown();
    }
    // The adapters of this namespace in the kit's order; "lo" leads to the cameras.
    static std::string loopbackChoice() {
        KS_openDriver(nullptr);
        std::string keys;
        for (uint32_t i = 0;; ++i) {
            char name[256] = {};
            if (KS_enumDevicesEx("NET", "PCI", 0, i, name, 0) != KS_OK) break;
            if (std::string(name) == "lo") keys = std::to_string(i) + "\n";
        }
        KS_closeDriver();
        return keys + "\n";
    }
    // One Process step with `console`; its console text (the back end's own lines
    // go to standard output and are left out).
    bool process(Console& console, std::string& text) {
        std::ostringstream out, err;
        Kithara::KitharaSrc src;
        src.setConsoleStreams(out, err);
        src.setConsole(console);
        m_rows.str("");
        src.setMeasurementRows(&m_rows);
        std::string name;
        testing::internal::CaptureStdout();
        const bool ok = src.Init() && src.Process(name);
        m_backendText = testing::internal::GetCapturedStdout();
        text = out.str() + err.str();
        m_logName = name;
        return ok;
    }
    bool process(const std::string& keys, std::string& text) {
        ScriptedConsole console(keys);
        return process(console, text);
    }
    std::string m_logName, m_backendText;
    std::ostringstream m_rows;
};

}  // namespace

// The brindlemar series: each line time acquires what the camera sends after its
// start, and each leaves one row; the exposure and heartbeat values reach the
// camera through setters of the features' own types.
TEST_F(KitRun, MeasuresTheEmulatorAndWritesItsRows) {
    auto& cam = camera(kCam1, "EMU0001", {}, 40);
    auto& s = legacySettings();
    s.startLineTime = 150.0;
    s.stopLineTime = 100.0;  // put in order by the run's preparation
    // The camera sends its 40 frames in well under 0.1 s; each line time's window is long
    // enough for a loaded machine to take them all.
    s.singleTestDuration = 3;
    std::string text;
    ASSERT_TRUE(process(loopbackChoice(), text)) << text << m_backendText;
    for (const char* line :
         {"Packet size: 16384.\n", "Width: 1024\nHeight: 16\nPixelFormat: Mono8\n", "Using 100 us line time\n",
          "Using 150 us line time\n", "Acquisition is stopped!\n", "-------------- Stopping Test ----------------\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(s.packetSize, 16384);
    EXPECT_DOUBLE_EQ(emulatorDouble(cam, gevemu::freg::ExposureTime), 4.0);
    // The 64-bit value 9999999999 cannot reach the 32-bit heartbeat: it ends at the feature's maximum.
    EXPECT_EQ(cam.registerValue(0x0938), 600000u);

    EXPECT_EQ(m_logName.rfind("kirt_perf_test_", 0), 0u);
    EXPECT_TRUE(kitLogs(m_dir).empty()) << "the name is handed back, no file written";
    const std::string log = m_rows.str();
    const auto r = rows(log);
    ASSERT_EQ(r.size(), 2u) << log;
    const char* lineTimes[] = {"100,0000", "150,0000"};
    for (size_t i = 0; i < r.size(); ++i) {
        ASSERT_EQ(r[i].size(), 6u) << log;
        EXPECT_EQ(r[i][0], lineTimes[i]);
        EXPECT_EQ(r[i][1], "40") << "every frame of the start, no more";
        EXPECT_EQ(r[i][3], "0");  // packets lost
        EXPECT_EQ(r[i][4], "0");  // frames lost
    }
    EXPECT_FALSE(cam.acquiring());
    EXPECT_FALSE(cam.controlled());
}

// The camera's name picks its set-up: the "diz" family gets its small image in
// Mono8 (an entry of the pixel format, not a flag) and runs frame rates (the
// emulator's is read-only, so that run ends at the camera's refusal without a
// row); other makers run the single line time 1500 us and keep their heartbeat.
TEST_F(KitRun, CameraFamilies) {
    struct Case {
        const char* model;
        const char* maker;
        std::vector<const char*> printed;
        std::vector<const char*> rowLineTimes;
    };
    const Case cases[] = {
        {"Dizzy 2k", "Ozma", {"Width: 128\nHeight: 8\nPixelFormat: Mono8\n", "Code: [-112]"}, {}},
        {"Plain 1k", "Ozma", {"Width: 1024\n", "Using 1500 us line time\n"}, {"1500,0000"}},
    };
    uint32_t ip = kCam1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        auto& cam = camera(ip, "EMU0002", {}, 10, c.model, c.maker);
        std::string text;
        ASSERT_TRUE(process(loopbackChoice(), text)) << text;
        for (const char* p : c.printed) EXPECT_NE(text.find(p), std::string::npos) << p << "\n" << text;
        EXPECT_NE(cam.registerValue(0x0938), 600000u) << "heartbeat left alone";
        const auto r = rows(m_rows.str());
        ASSERT_EQ(r.size(), c.rowLineTimes.size());
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i][0], c.rowLineTimes[i]);
            EXPECT_EQ(r[i][1], "10");
        }
        m_cameras.clear();
    }
}

// A key ends the run while the camera acquires: the line time under way keeps its
// row, no later one starts; 's' reports the run as failed.
TEST_F(KitRun, KeyEndsTheRun) {
    auto& cam = camera(kCam1, "EMU0001", {}, 5);
    struct Case {
        char key;
        bool ok;
    };
    for (const Case c : {Case{'s', false}, Case{'q', true}}) {
        class KeyWhileAcquiring : public ScriptedConsole {
        public:
            KeyWhileAcquiring(gevemu::Emulator& e, std::string keys) : ScriptedConsole(std::move(keys)), m_cam(e) {}
            bool keyWaiting() override { return m_cam.acquiring() && ++m_seen > 2; }

        private:
            gevemu::Emulator& m_cam;
            int m_seen = 0;
        } console(cam, loopbackChoice() + c.key);
        auto& s = legacySettings();
        s.singleTestDuration = 600;
        s.startLineTime = 100.0;
        s.stopLineTime = 200.0;
        std::string text;
        EXPECT_EQ(process(console, text), c.ok) << c.key << text;
        EXPECT_EQ(text.find("Test time elapsed"), std::string::npos);
        EXPECT_EQ(text.find("Using 150"), std::string::npos) << "the next line time never started";
        EXPECT_EQ(text.find("Error: -1, ") != std::string::npos, !c.ok) << text;
        EXPECT_EQ(m_logName.empty(), !c.ok);
        const auto r = rows(m_rows.str());
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0][0], "100,0000");
        EXPECT_FALSE(cam.acquiring());
    }
}

// A step width that does not move the line time runs the first line time once
// instead of repeating it until a key is pressed.
TEST_F(KitRun, StillStepRunsOneLineTime) {
    camera(kCam1, "EMU0001", {}, 5);
    auto& s = legacySettings();
    s.startLineTime = 100.0;
    s.stopLineTime = 200.0;
    s.lineTimeStepWidth = 0.0;
    std::string text;
    ASSERT_TRUE(process(loopbackChoice(), text)) << text;
    const auto r = rows(m_rows.str());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0], "100,0000");
}

// The typed writes: each feature gets the setter of its own node type, an integer
// the nearest valid value below; values that fit no number or no node are refused.
TEST_F(KitRun, FeatureNumbersFollowTheNodeType) {
    auto& cam = camera(kCam1, "EMU0001");
    testing::internal::CaptureStdout();
    VYX::GEVBackendKithara backend(false, true, "");
    backend.open();
    std::shared_ptr<VYX::NetworkInterface> adapter;
    backend.createNetworkInterfaces(adapter, {adapterNamed("lo")});
    adapter->open();
    adapter->updateCameraList();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(adapter->cameras().size(), 1u);
    auto device = adapter->cameras()[0];
    device->open(2, 200);
    struct Case {
        const char* feature;
        double value;
        bool refused;
        double readBack;
    };
    const Case cases[] = {
        {"ExposureTime", 4, false, 4.0},                       // a Float written from a whole number
        {"GevHeartbeatTimeout", 9999999999.0, false, 600000},  // above a 32-bit integer's maximum
        {"Width", 1001.7, false, 1000},                        // truncated onto the increment of 8
        {"Width", -5, false, 8},                               // below the minimum
        {"PixelFormat", 17825799, false, 17825799},            // an enumeration entry by its value (Mono16)
        {"PixelFormat", 1, true, 17825799},                    // no entry has the value 1
        {"TestPattern", 1.5, true, 0},                         // entries are whole
        {"AcquisitionLineTime", std::nan(""), true, 20.0},     // not a number
        {"DeviceVendorName", 3, true, 0},                      // holds text
        {"NoSuchFeature", 3, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feature);
        testing::internal::CaptureStdout();
        bool refused = false;
        try {
            Kithara::writeFeatureNumber(*device, c.feature, c.value);
        } catch (const VYX::GenericException&) {
            refused = true;
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(refused, c.refused);
        if (std::string(c.feature) != "DeviceVendorName" && std::string(c.feature) != "NoSuchFeature") {
            EXPECT_DOUBLE_EQ(Kithara::readFeatureNumber(*device, c.feature), c.readBack);
        }
    }
    device->close();
    adapter->close();
    EXPECT_TRUE(gevtest::waitFor([&] { return !cam.controlled(); }, std::chrono::seconds(2)));
}

// The program with the kit source, its keys on standard input.
TEST_F(KitRun, ProgramRunsThroughScriptedInput) {
    camera(kCam1, "EMU0001", {}, 30);
    ::setenv("CORSIVANE_DISCOVERY_TARGETS", "127.0.0.2", 1);
    const std::vector<std::string> args = {"--strategy",     "compat", "--gev_lib",       "GevKithara",
                                           "iteration_time", "1",      "start_line_time", "100",
                                           "stop_line_time", "100"};
    struct Case {
        std::string keys;
        bool measured;
        const char* printed;
    };
    const Case cases[] = {
        {loopbackChoice(), true, "-------------- Stopping Test ----------------\n"},
        // Return at once: no adapter, the back end refuses, the step fails and the program still ends with 0.
        {"\n", false, "No adapter info give to create a network adapter object!\n"},
    };
    for (const auto& c : cases) {
        std::string output;
        ASSERT_EQ(runProgram(args, c.keys, output), 0) << output;
        EXPECT_NE(output.find("Select an adapter to open (finish with -1): [-1] "), std::string::npos) << output;
        EXPECT_NE(output.find(c.printed), std::string::npos) << output;
        EXPECT_EQ(output.find("Process Failed") == std::string::npos, c.measured) << output;
        EXPECT_EQ(output.find("Acquisition is stopped!\n") != std::string::npos, c.measured) << output;
        EXPECT_TRUE(kitLogs(m_dir).empty()) << output;
    }
}

// One camera setting measured by each source in turn (DevevaLib, the kit, VYX):
// the emulator sends a fixed number of frames after every acquisition start, and
// each source's row accounts for all of them: received, or counted as lost. A loaded
// machine may starve a consumer of free buffers; what it may not do is lose a frame
// without counting it.
TEST_F(KitRun, SourcesAgreeOnFrameCounts) {
    // A frame every 16 ms; the camera stops after kFrames, so each source's window is
    // long enough for a loaded machine to deliver them all.
    constexpr uint32_t kFrames = 20;
    constexpr double kLineTime = 1000.0;
    constexpr uint32_t kSeconds = 3;
    camera(kCam1, "EMU0001", {}, kFrames);
    legacySettings().startLineTime = legacySettings().stopLineTime = kLineTime;
    legacySettings().singleTestDuration = kSeconds;
    std::map<std::string, std::string> counts;
    // Received plus lost frames of a log's single row (columns 1 and 4).
    auto accounted = [](const std::vector<std::vector<std::string>>& r) -> std::string {
        if (r.size() != 1 || r[0].size() < 5) return "no single row";
        if (std::stoul(r[0][1]) == 0) return "nothing received";
        return std::to_string(std::stoul(r[0][1]) + std::stoul(r[0][4]));
    };
    auto onlyRowFrames = [&](const std::vector<fs::path>& logs) -> std::string {
        if (logs.size() != 1) return "no single log file";
        return accounted(rows(slurp(logs[0])));
    };

    const uint32_t targets[] = {htonl(kCam1)};
    devevalib::GEVSetDiscoveryTargets(targets, 1);
    {
        ScriptedConsole console("");
        std::ostringstream out, err;
        Deveva::DevevaSrc src;
        src.setConsoleStreams(out, err);
        src.setConsole(console);
        std::string name;
        ASSERT_TRUE(src.Init() && src.Process(name)) << out.str() << err.str();
        legacySettings().logStream.close();
        counts["GevDevevaLib"] = onlyRowFrames(filesStartingWith(m_dir, "CAM"));
    }
    {
        auto& s = legacySettings();
        s.startLineTime = s.stopLineTime = kLineTime;  // as the DevevaLib run left them
        s.singleTestDuration = kSeconds;
        std::string text;
        ASSERT_TRUE(process(loopbackChoice(), text)) << text;
        counts["GevKithara"] = accounted(rows(m_rows.str()));
    }
    {
        // The VYX source through libVYX.so and rookwell.cti, in a child: a producer
        // folder holding rookwell.cti alone, an adapter list naming loopback. The
        // camera's packet size is at its maximum from the runs before, as the VYX
        // source would raise it only after the producer opened its stream.
        const fs::path producers = m_dir / "producers", reports = m_dir / "reports";
        fs::create_directories(producers);
        fs::create_symlink(ROOKWELL_CTI_PATH, producers / "rookwell.cti");
        std::ofstream(m_dir / "adapters.txt") << "lo\n";
        const std::pair<const char*, std::string> environment[] = {
            {"GENICAM_GENTL64_PATH", producers.string()},
            {"BRINDLE_ADAPTER_LIST_FILE", (m_dir / "adapters.txt").string()},
            {"CORSIVANE_DISCOVERY_TARGETS", "127.0.0.2"},
        };
        for (const auto& [name, value] : environment) ::setenv(name, value.c_str(), 1);
        std::string output;
        const int exitCode =
            runProgram({"--deviceSelection", "auto", "--reportFileDir", reports.string(), "--single_test_duration",
                        std::to_string(kSeconds), "--start_line_time", "1000", "--stop_line_time", "1000"},
                       "", output);
        for (const auto& [name, value] : environment) ::unsetenv(name);
        ASSERT_EQ(exitCode, 0) << output;
        counts["VYX"] = accountedFrames(reports);
        EXPECT_EQ(counts["VYX"], std::to_string(kFrames)) << output;
    }
    ASSERT_EQ(counts.size(), 3u);
    for (const auto& [source, frames] : counts) EXPECT_EQ(frames, std::to_string(kFrames)) << source;
}
