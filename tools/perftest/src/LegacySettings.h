// Program-wide test settings of the kit and DevevaLib sources, filled from
// key/value pairs of the command line, and the preparation of a kit run.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>

#include "Options.h"
#include "vyx/vyxTypes.h"

namespace QD::Benchmoor {

struct LegacySettings {
    std::uint32_t stopFlag = 0;
    std::uint8_t cameraNumber = 1;
    std::uint32_t singleTestDuration = 6000;
    double startLineTime = 35.0;  // microseconds
    double lineTimeStepWidth = 10.0;
    double stopLineTime = 110.0;
    double exposureTime = 16.0;
    bool userManagedBuffer = false;
    std::uint16_t ringBufferCount = 0;
    std::uint32_t heartBeatRate = 0;  // milliseconds
    std::ofstream logStream;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t payloadSize = 0;
    std::uint8_t bitsPerPixel = 0;
    std::uint32_t pixelFormat = 0;
    std::int64_t packetSize = 0;
    std::uint8_t filterDriverMajor = 0;
    std::uint8_t filterDriverMinorPatch = 0;  // minor in the high nibble, patch in the low
    bool rgb10 = false;
    bool useFilterDriver = true;
    bool useSwir = false;
    std::string libraryName = "Unknown";
};

// The settings the whole program shares; written before any source thread starts.
LegacySettings& legacySettings();
// 0 DevevaLib, 1 Kithara.
extern std::uint32_t gevLibIndex;

// The stop flag is shared by the console thread and a source's worker.
inline std::atomic_ref<std::uint32_t> stopFlag(LegacySettings& s) { return std::atomic_ref<std::uint32_t>(s.stopFlag); }

// The name of a legacy source's measurement log: the local time in "kirt_perf_test_<date>_<time>.csv".
std::string legacyLogFileName();

// Fills a record from the raw command line and sets gevLibIndex.
LegacySettings parseLegacySettings(const char* const* argv, int argc);

// Orders the line-time range, keeps the exposure below the start time and raises
// the camera's packet size. `camera` is a pointer-like handle to a camera module
// whose feature manager reports failures by throwing.
template <class CameraPtr>
std::int32_t raisePacketSizeToMax(const CameraPtr& camera) {
    auto features = camera->getFeatureManager();
    vyxFeatureParameter parameter{};
    features->getParameter("GevSCPSPacketSize", &parameter);
    if (parameter.intValue < parameter.intMax) features->setInt("GevSCPSPacketSize", parameter.intMax);
    features->getInt("GevSCPSPacketSize", &parameter.intValue);
    return 0;
}

template <class CameraPtr>
std::int32_t prepareLegacyRun(const CameraPtr& camera, LegacySettings& settings) {
    if (settings.startLineTime > settings.stopLineTime) std::swap(settings.startLineTime, settings.stopLineTime);
    if (settings.exposureTime > settings.startLineTime - 2.0) settings.exposureTime = settings.startLineTime - 2.0;
    return raisePacketSizeToMax(camera);
}

}  // namespace QD::Benchmoor
