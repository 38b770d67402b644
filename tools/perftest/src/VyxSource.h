// Measurement source over the camera interface library VYX.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "ConsoleInput.h"
#include "Measurement.h"
#include "Options.h"
#include "Source.h"
#include "SystemInfo.h"
#include "model/VyxCalls.h"
#include "vyx/vyx.h"

namespace QD::Benchmoor::VYXAPI {

// What one acquisition run measured.
struct RunResult {
    double frames = 0.0;
    vyxAcquistionStatistics firstImageStatistics{};
    vyxAcquistionStatistics finalStatistics{};
    double corruptImages = 0.0;
    std::uint64_t minDefects = 0;
    std::uint64_t maxDefects = 0;
    VYX::vyxImageInfo imageInfo{};
    std::map<std::string, std::string> infoEntries;
    // The camera kept its packet size below the maximum: nothing was measured.
    bool packetSizeNotRaised = false;
};

struct RunTiming {
    std::uint64_t startSeconds = 0;
    std::uint64_t endSeconds = 0;
    double elapsedSeconds = 0.0;
};

class VYXSrc : public IStatistics, public Source {
public:
    struct AcquisitionParams {
        bool useFilterDriver = true;
        std::uint32_t bufferCount = 5;
        double start = 100000.0;  // microseconds
        double stop = 200000.0;
        double step = 50000.0;
        double testDuration = 2.0;  // seconds
    };

    // Over libVYX.so and the terminal.
    VYXSrc();
    // Over the library calls in use (VYX::vyx()) and `console`.
    explicit VYXSrc(Console& console);
    ~VYXSrc() override;

    const OptionTable& optionTable() const { return m_optionTable; }
    void setOptionValues(ArgumentMap values) { optionValues = std::move(values); }
    MeasurementResults getMeasurementResults() const override { return m_results; }

    // Test seams: the waiting step of a run (one second), the wall clock and where
    // the host description comes from.
    void setRunTick(std::chrono::milliseconds tick) { m_tick = tick; }
    void setClock(std::function<long long()> now) { m_now = std::move(now); }
    void setSystemPaths(SystemPaths paths, std::string driverVersionFile) {
        m_systemPaths = std::move(paths);
        m_driverVersionFile = std::move(driverVersionFile);
    }

    bool validateOptions(const OptionTable& table, const ArgumentMap& values);
    AcquisitionParams getAcquisitionParams() const;
    std::map<std::string, std::string> readDeviceVersions();

    std::int32_t runAcquisition(vyxHandle device, bool useFilterDriver, std::uint32_t bufferCount,
                                std::uint64_t durationSeconds, std::map<std::string, std::string> runOptions,
                                RunResult& result, RunTiming& timing, std::function<void(const std::string&)> log,
                                bool& keyPressed);
    void setupDeviceAcquisitionFeatures(double& time, double& lineTime, double& exposureTime, std::string& timeFeature);

protected:
    void InitIntern() override;
    void ProcessIntern(std::string& reportPath) override;
    void FinishIntern(std::ofstream& reportFile) override;

private:
    struct ImageMonitor;

    void say(const std::string& text);
    std::uint32_t getDeviceIndex();
    void backupUserSettings();
    void restoreUserSettings();
    void setupDeviceImageFeatures();
    void prepareConsistencyCheck();
    void cleanup();
    void waitForImages(ImageMonitor& monitor);
    void onImage(ImageMonitor& monitor, std::int32_t eventType, vyxNewBufferEventData* data);
    bool hasOption(const std::string& name) const { return optionValues.count(name) != 0; }

    Console& m_console;
    OptionTable m_optionTable;
    std::unique_ptr<vyxDiscoveryInfo> m_discovery;
    std::uint32_t m_deviceIndex = 0xFFFFFFFFu;
    std::unique_ptr<vyxDeviceInfo> m_deviceInfo;
    vyxHandle m_device = 0;
    std::ostringstream m_reportText;
    std::unique_ptr<vyxFeatureParameter> userSetBackup;
    ArgumentMap optionValues;
    std::map<std::string, std::string> runOptions;
    MeasurementResults m_results;
    const std::map<std::string, std::string> imageFeatureNames = {
        {"--height", "Height"}, {"--width", "Width"}, {"--pixelFormat", "PixelFormat"}};
    std::chrono::milliseconds m_tick{1000};
    std::function<long long()> m_now;
    SystemPaths m_systemPaths;
    std::string m_driverVersionFile = kNetworkDriverVersionFile;
};

// Leading blanks, optional sign, decimal digits; the rest is ignored. False when
// no digit comes or the number leaves the 32-bit range.
bool parseInteger(const std::string& text, std::int64_t& value);

// Bits of a whole image; throws std::out_of_range for an unknown pixel format.
std::uint64_t bitsPerImage(const VYX::vyxImageInfo& info);

}  // namespace QD::Benchmoor::VYXAPI
