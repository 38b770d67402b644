// The measurement series of the VYX source: one acquisition per line or frame time.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ImageCheck.h"
#include "VyxSource.h"

namespace QD::Benchmoor::VYXAPI {

namespace {

constexpr vyxModuleLevel kRemote = VYX::VYX_DEVICE_MODULE;
constexpr vyxModuleLevel kStream = VYX::VYX_STREAM_MODULE;
constexpr std::int32_t kNotFound = VYX::NotFound;
// Image count passed to startAcquisition for a measured run, which is ended by stopAcquisition and
// not by a number of images; the later info pass asks for 1 instead.
constexpr std::uint32_t kUnlimited = 0xFFFFFFFFu;

template <std::size_t N>
std::string textOf(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

// Closes or unregisters the handle it watches unless the normal path did so first.
class StreamGuard {
public:
    // The handle is held by reference, so a guard can be set up while the handle is still 0 and
    // will see the value written by the later create or register call. The handle must outlive the
    // guard.
    StreamGuard(vyxHandle& handle, std::function<vyxErr(vyxHandle)> release)
        : m_handle(handle), m_release(std::move(release)) {}
    ~StreamGuard() {
        if (m_handle != 0) m_release(m_handle);
        m_handle = 0;
    }
    StreamGuard(const StreamGuard&) = delete;
    StreamGuard& operator=(const StreamGuard&) = delete;

private:
    vyxHandle& m_handle;
    std::function<vyxErr(vyxHandle)> m_release;
};

bool isRampRequest(const std::string& value) {
    return value == "GreyHorizontalRamp" || value == "GreyHorizontalRampMoving";
}

}  // namespace

// State shared between runAcquisition and the thread running waitForImages. Only the running flag
// is atomic: the other fields are filled in before the thread starts, changed by that thread
// alone, and read again after it has been joined, so they need no lock.
struct VYXSrc::ImageMonitor {
    vyxHandle event = 0;
    std::atomic<bool> running{false};
    std::thread thread;
    bool firstImage = true;
    vyxAcquistionStatistics* firstImageStatistics = nullptr;
    vyxHandle stream = 0;
    bool checkEnabled = false;
    std::string checkMode;
    std::uint64_t minDefects = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t maxDefects = 0;
    // -1 marks a run without image checking, which keeps it apart from a checked run with 0
    // corrupt images.
    double corruptImages = -1.0;
    double frames = 0.0;

    // Destroying a std::thread that is still joinable ends the program through std::terminate, so
    // the thread is told to stop and joined here on exits that did not do it.
    ~ImageMonitor() {
        running = false;
        if (thread.joinable()) thread.join();
    }
};

// Walks the line times from start to stop and turns each finished acquisition into a
// MeasurementResult in m_results, which FinishIntern later prints. Without a device it only hands
// back the report path, so a report can still be written.
void VYXSrc::ProcessIntern(std::string& reportPathOut) {
    if (m_discovery->numDevices == 0 || m_device == 0) {
        reportPathOut = reportPath();
        return;
    }
    say(fmt::format("Run Measurements for {}, using {}", textOf(m_deviceInfo->displayName),
                    textOf(m_deviceInfo->tlName)));
    say(fmt::format("Full GenTL Path {}", textOf(m_deviceInfo->tlPathName)));
    const AcquisitionParams params = getAcquisitionParams();
    auto log = [this](const std::string& text) { out() << text << "\n\n"; };

    double time = params.start;
    double lastLineTime = 0.0;
    int n = 1;
    while (params.stop >= time) {
        double lineTime = 0.0;
        double exposure = 0.0;
        std::string feature;
        say(fmt::format("-------- Measurement ({}) --------", n++));
        say(fmt::format("Setup of Measurement for Time {}", time));
        // time goes in by reference and may come back raised to the smallest exposure, and the
        // next step counts from the raised value. With start 1, step 2 and a smallest exposure of
        // 4, the series asks for 4 and then 6.
        setupDeviceAcquisitionFeatures(time, lineTime, exposure, feature);
        // The device may settle two neighbouring requests on the same line time. Comparing the
        // value read back with that of the last run avoids measuring the same setting twice in a
        // row.
        if (lineTime == lastLineTime) {
            logWarning("Measurement Skipped");
        } else {
            lastLineTime = lineTime;
            say(fmt::format("Run Measurement for Line/Frame Time {}, set by {}, using Exposure Time {}", lineTime,
                            feature, exposure));
            RunTiming timing;
            timing.startSeconds = timing.endSeconds = static_cast<std::uint64_t>(m_now());
            RunResult result;
            bool keyPressed = false;
            const std::int32_t code = runAcquisition(m_device, params.useFilterDriver, params.bufferCount,
                                                     static_cast<std::uint64_t>(params.testDuration), runOptions,
                                                     result, timing, log, keyPressed);
            throwError(code, "Error Starting Acquisition");
            bool leave = false;
            // A key ends the run early. Answering E leaves the loop before the figures are stored,
            // while any other word keeps the shortened run, whose rate still fits because it is
            // divided by the time actually elapsed.
            if (keyPressed) {
                out() << "\n\nContinue (C) with Next Integration Time or Skip All (E): ";
                out().flush();
                const std::string word = m_console.readWord();
                out() << "\n";
                leave = word == "E";
            }
            if (leave) break;
            if (result.packetSizeNotRaised) {
                logWarning(fmt::format("Measurement for Line/Frame Time {} not recorded: packet size below its maximum",
                                       lineTime));
            } else {
                const std::uint64_t bits = bitsPerImage(result.imageInfo);
                // Payload in units of 1e9 bits per second. 100 frames of 1000 x 1000 pixels with
                // one 8-bit channel hold 8e8 bits; over 10 seconds that is 0.08.
                const double rate = timing.elapsedSeconds > 0
                                        ? result.frames * 1e-9 * static_cast<double>(bits) / timing.elapsedSeconds
                                        : 0.0;
                MeasurementResult m;
                m.startTime = timing.startSeconds;
                m.endTime = timing.endSeconds;
                m.elapsedSeconds = timing.elapsedSeconds;
                m.lineTime = lineTime;
                m.timeFeature = feature;
                m.exposureTime = exposure;
                m.gbitRate = rate;
                m.frames = result.frames;
                m.finalStatistics = result.finalStatistics;
                m.corruptImages = result.corruptImages;
                m.minDefects = result.minDefects;
                m.maxDefects = result.maxDefects;
                m.imageInfo = result.imageInfo;
                m.firstImageStatistics = result.firstImageStatistics;
                m.infoEntries = result.infoEntries;
                m_results.push_back(m);
                const auto& s = result.finalStatistics;
                say(fmt::format(
                    "Frames {}, Dropped {}, Underrun {}, Packets OK {}, Packets with Errors {}, "
                    "Corrupt Images {}, First Frame Packets with Errors {}, GBit Rate {} [s]",
                    result.frames, static_cast<std::int64_t>(s.frameLoss), static_cast<std::int64_t>(s.numUnderrun),
                    static_cast<std::int64_t>(s.packetsReceived), static_cast<std::int64_t>(s.packetLoss),
                    result.corruptImages, static_cast<std::int64_t>(result.firstImageStatistics.packetLoss), rate));
                if (!result.infoEntries.empty())
                    say(fmt::format("Other Options: {}", optionsToText(result.infoEntries)));
                else
                    say("No Options");
            }
        }
        time += params.step;
    }
    reportPathOut = reportPath();
}

// Sets the shortest exposure first, then tries AcquisitionLineTime, AcquisitionLineRate,
// ExposureTime and AcquisitionFrameRate in that order and stops at the first one the device has.
// Only a not-found answer moves on to the next; other failures go to throwError. If none exists,
// lineTime keeps the requested time and timeFeature stays empty.
void VYXSrc::setupDeviceAcquisitionFeatures(double& time, double& lineTime, double& exposureTime,
                                            std::string& timeFeature) {
    vyxFeatureParameter parameter{};
    std::int32_t r = VYX::vyx().getFeatureParameter(m_device, "ExposureTime", &parameter, kRemote);
    if (r == 0) {
        if (parameter.floatValue > parameter.floatMin)
            throwError(VYX::vyx().setFeatureFloat(m_device, "ExposureTime", parameter.floatMin, kRemote),
                       "Cannot Set Exposure Time");
        double e = 0.0;
        throwError(VYX::vyx().getFeatureFloat(m_device, "ExposureTime", &e, kRemote), "Cannot Get Exposure Time");
        if (e > parameter.floatMin) throwError(1, "Unable to Set Minimum Exposure Time");
        exposureTime = e;
    } else if (r != kNotFound) {
        throwError(r, "Unable to Get Exposure Time Feature");
    }
    if (exposureTime > 0 && exposureTime > time) {
        say(fmt::format("Proposed Measure Time {} to Small, Reset to Smallest Available Value {}.", time,
                        exposureTime));
        time = exposureTime;
    }
    lineTime = time;
    timeFeature.clear();

    // Reads a feature back; not-found leaves the value as set.
    auto readBack = [&](const char* feature, double& value, const char* message) {
        const std::int32_t g = VYX::vyx().getFeatureFloat(m_device, feature, &value, kRemote);
        if (g != kNotFound) throwError(g, message);
    };
    r = VYX::vyx().setFeatureFloat(m_device, "AcquisitionLineTime", time, kRemote);
    if (r == 0) {
        readBack("AcquisitionLineTime", lineTime, "Error Getting Acquisition Line Time");
        timeFeature = "AcquisitionLineTime";
        return;
    }
    if (r != kNotFound) throwError(r, "Error Setting Acquisition Line Time");

    // Times are in microseconds and rates per second, so 50 becomes 20000. The rate read back is
    // converted by the same formula: a device that settles on 16000 gives a line time of 62.5.
    double rate = 1e6 / time;
    r = VYX::vyx().setFeatureFloat(m_device, "AcquisitionLineRate", rate, kRemote);
    if (r == 0) {
        readBack("AcquisitionLineRate", rate, "Error Getting Acquisition Line Rate");
        lineTime = 1e6 / rate;
        timeFeature = "AcquisitionLineRate";
        return;
    }
    if (r != kNotFound) throwError(r, "Error Setup of Acqusition Line Rate");

    r = VYX::vyx().setFeatureFloat(m_device, "ExposureTime", time, kRemote);
    if (r == 0) {
        readBack("ExposureTime", lineTime, "Error Getting Exposure Time");
        timeFeature = "ExposureTime";
        return;
    }
    if (r != kNotFound) throwError(r, "Error Setup of Exposure Time");

    // rate still holds 1e6 / time, because the line rate branch changes it only when it also
    // returns. The resulting lineTime is then the time of a frame, not of a line.
    r = VYX::vyx().setFeatureFloat(m_device, "AcquisitionFrameRate", rate, kRemote);
    if (r == 0) {
        readBack("AcquisitionFrameRate", rate, "Error Getting Acquisition Frame Rate");
        lineTime = 1e6 / rate;
        timeFeature = "AcquisitionFrameRate";
        return;
    }
    if (r != kNotFound) throwError(r, "Error Setup of Acqusition Frame Rate");
}

// Runs one measurement in two passes: an unlimited acquisition that is counted and timed, then a
// single image on a fresh stream to learn its size and format. Returns 0 or the code of the call
// that failed, after logging its text; handles still open at that point are released by the guards
// in reverse order of creation.
std::int32_t VYXSrc::runAcquisition(vyxHandle device, bool useFilterDriver, std::uint32_t bufferCount,
                                    std::uint64_t durationSeconds, std::map<std::string, std::string> runOptions,
                                    RunResult& result, RunTiming& timing, std::function<void(const std::string&)> log,
                                    bool& keyPressed) {
    auto fail = [&](std::int32_t code, const char* text) {
        log(text);
        return code;
    };
    vyxHandle stream = 0;
    StreamGuard streamGuard(stream, VYX::vyx().closeDataStream);
    if (const auto r = VYX::vyx().createDataStream(device, 0, &stream, bufferCount, 0); r != 0)
        return fail(r, "Cannot create data stream");
    result.infoEntries["Number of Buffers"] = std::to_string(bufferCount);

    vyxFeatureParameter packet{};
    if (VYX::vyx().getFeatureParameter(device, "GevSCPSPacketSize", &packet, kRemote) == 0) {
        std::int64_t before = 0;
        VYX::vyx().getFeatureInt(device, "GevSCPSPacketSize", &before, kRemote);
        if (packet.intValue < packet.intMax)
            VYX::vyx().setFeatureInt(device, "GevSCPSPacketSize", packet.intMax, kRemote);
        // The result of the set call is not looked at; this second read decides. If the maximum is
        // 9000 and the size stays at 1500, the run ends here, before any event or thread exists.
        const std::int32_t r = VYX::vyx().getFeatureParameter(device, "GevSCPSPacketSize", &packet, kRemote);
        if (r != 0) return fail(r, "Cannot read GevSCPSPacketSize back");
        if (packet.intValue < packet.intMax) {
            // Nothing is measured at a reduced packet size; the caller leaves the step out.
            log(fmt::format("Cannot raise GevSCPSPacketSize to its maximum {} (it stays {})", packet.intMax,
                            packet.intValue));
            result.packetSizeNotRaised = true;
            return 0;
        }
        result.infoEntries["Packet Size"] = fmt::format("{} ({})", before, "GevSCPSPacketSize");
    }

    if (const auto r = VYX::vyx().setFeatureBool(stream, "EnableFilterDriver", useFilterDriver, kStream);
        r != 0 && r != kNotFound)
        return fail(r, "Cannot enable filter driver");
    {
        char version[512] = {};
        std::uint64_t size = sizeof version;
        if (VYX::vyx().getFeatureString(stream, "FilterDriverVersion", version, &size, kStream) == 0) {
            version[sizeof version - 1] = '\0';
            result.infoEntries["Filter Driver"] = fmt::format("{} ({})", version, "FilterDriverVersion");
        }
    }

    ImageMonitor monitor;
    // Refers to monitor.event, so it is declared after monitor and destroyed before it. The event
    // is thus unregistered before monitor's destructor would join the thread, and a return after
    // the thread has started needs an explicit join first.
    StreamGuard eventGuard(monitor.event, VYX::vyx().unregisterEvent);
    if (const auto r = VYX::vyx().registerEvent(stream, VYX::VYX_EVT_NEWIMAGEDATA, &monitor.event, 3); r != 0)
        return fail(r, "Cannot register for event");

    const auto check = runOptions.find("--checkImageConsistency");
    // prepareConsistencyCheck puts both keys into runOptions as its last step, so the check runs
    // only on a device that went through that preparation. The pixel format is tested for presence
    // only; onImage takes the format from each image.
    if (check != runOptions.end() && isRampRequest(check->second) && runOptions.count("--pixelFormat") != 0) {
        monitor.checkEnabled = true;
        const auto mode = runOptions.find("--checkImageConsistencyOption");
        monitor.checkMode = mode == runOptions.end() ? "" : mode->second;
        log("Applying Gradient Check");
    }
    monitor.corruptImages = monitor.checkEnabled ? 0.0 : -1.0;
    monitor.firstImageStatistics = &result.firstImageStatistics;
    monitor.stream = stream;
    monitor.running = true;
    monitor.thread = std::thread([this, &monitor] { waitForImages(monitor); });

    const auto wallStart = std::chrono::system_clock::now();
    // The system clock gives the start and end stamps, while the steady clock gives the elapsed
    // time, which a change of the system time cannot distort.
    const auto t0 = std::chrono::steady_clock::now();
    timing.startSeconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(wallStart.time_since_epoch()).count());
    if (const auto r = VYX::vyx().startAcquisition(device, kUnlimited); r != 0) {
        // The waiting thread ends before its event is unregistered.
        monitor.running = false;
        monitor.thread.join();
        return fail(r, "Cannot start acquisition");
    }

    std::int32_t count = 0;
    do {
        std::this_thread::sleep_for(m_tick);
        ++count;
        if (m_console.keyWaiting()) keyPressed = true;
        if (keyPressed) break;
    } while (count <= static_cast<std::int32_t>(durationSeconds & 0xFFFFFFFFu));

    // The join comes before the stop and unregister calls, so the thread no longer uses the event
    // and the counters read below are final. It lasts until the current wait or image is finished.
    monitor.running = false;
    if (monitor.thread.joinable()) monitor.thread.join();

    if (const auto r = VYX::vyx().stopAcquisition(device); r != 0) return fail(r, "Cannot stop acquisition");
    const auto t1 = std::chrono::steady_clock::now();
    timing.endSeconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    timing.elapsedSeconds = std::chrono::duration<double>(t1 - t0).count();

    if (const auto r = VYX::vyx().unregisterEvent(monitor.event); r != 0) return fail(r, "Cannot unregister for event");
    // Tells eventGuard that the event is already gone; otherwise it would be unregistered a second
    // time at the end of the function.
    monitor.event = 0;

    log("");
    log("Getting Statistics");
    if (const auto r = VYX::vyx().getAcquisitionStatistics(stream, &result.finalStatistics); r != 0)
        return fail(r, "Cannot get statistics");
    result.frames = monitor.frames;
    result.corruptImages = monitor.corruptImages;
    // If no image had defect positions, the start value is still in place and is reported as 0.
    // Counts of 3 and 7 give a minimum of 3 and a maximum of 7.
    result.minDefects = monitor.minDefects == std::numeric_limits<std::uint64_t>::max() ? 0 : monitor.minDefects;
    result.maxDefects = monitor.maxDefects;

    if (const auto r = VYX::vyx().closeDataStream(stream); r != 0) return fail(r, "Cannot close data stream");
    stream = 0;
    if (VYX::vyx().abortAcquisition(device) != 0) log("Cannot abort acquisition");

    // One more image, only for its size and format.
    log("Getting Image Info");
    vyxHandle infoStream = 0;
    StreamGuard infoStreamGuard(infoStream, VYX::vyx().closeDataStream);
    if (const auto r = VYX::vyx().createDataStream(device, 0, &infoStream, bufferCount, 0); r != 0)
        return fail(r, "Cannot Open Data Stream");
    if (const auto r = VYX::vyx().setFeatureBool(infoStream, "EnableFilterDriver", true, kStream);
        r != 0 && r != kNotFound)
        return fail(r, "Cannot enable filter driver");
    vyxHandle infoEvent = 0;
    StreamGuard infoEventGuard(infoEvent, VYX::vyx().unregisterEvent);
    if (const auto r = VYX::vyx().registerEvent(infoStream, VYX::VYX_EVT_NEWIMAGEDATA, &infoEvent, 3); r != 0)
        return fail(r, "Cannot register for Event");
    if (const auto r = VYX::vyx().startAcquisition(device, 1); r != 0) return fail(r, "Cannot start acquisition");
    std::int32_t imageResult = 0;
    bool received = false;
    for (int attempt = 0; attempt < 10 && !received; ++attempt) {
        void* data = nullptr;
        imageResult = VYX::vyx().getNextImage(infoEvent, &data, 10000);
        if (imageResult == 0 && data != nullptr) {
            auto* image = static_cast<vyxNewBufferEventData*>(data);
            // Copied before releaseImage, because the buffer belongs to the stream again after
            // that call.
            result.imageInfo = image->imageInfo;
            if (VYX::vyx().releaseImage(infoStream, image) != 0) log("Failed releasing image!");
            log("Image info received");
            received = true;
        } else {
            // A call that succeeds without data would otherwise leave 0 in imageResult, and the
            // function would report success without image info.
            if (imageResult == 0) imageResult = VYX::NoImageDataAvailable;
            log("No Image received, try again");
        }
    }
    if (!received) log("Cannot get image info");
    if (const auto r = VYX::vyx().stopAcquisition(device); r != 0) return fail(r, "Cannot stop acquisition");
    if (const auto r = VYX::vyx().unregisterEvent(infoEvent); r != 0) return fail(r, "Cannot unregister for Event");
    infoEvent = 0;
    if (const auto r = VYX::vyx().closeDataStream(infoStream); r != 0) return fail(r, "Cannot close data stream");
    infoStream = 0;
    if (VYX::vyx().abortAcquisition(device) != 0) log("Cannot abort acquisition");
    // Image info is required: ProcessIntern calculates the rate from it, so ten failed attempts
    // make the whole run fail with the last code.
    return received ? 0 : imageResult;
}

// Thread body. The short timeout makes the loop look at running again even when no images arrive,
// and a failed wait is treated like a timeout.
void VYXSrc::waitForImages(ImageMonitor& monitor) {
    while (monitor.running) {
        void* data = nullptr;
        if (VYX::vyx().waitForEvent(monitor.event, 100, &data) != 0 || data == nullptr) continue;
        // An exception that leaves a thread function ends the program, so it is caught here and
        // the loop goes on with the next image.
        try {
            onImage(monitor, VYX::VYX_EVT_NEWIMAGEDATA, static_cast<vyxNewBufferEventData*>(data));
        } catch (const std::exception&) {
            out() << "Error: Wait for new buffer event";
        }
    }
}

void VYXSrc::onImage(ImageMonitor& monitor, std::int32_t eventType, vyxNewBufferEventData* image) {
    if (eventType != VYX::VYX_EVT_NEWIMAGEDATA) return;
    out() << "[INFO] - "
          << "Image " << image->frameId << "...";
    monitor.frames += 1;
    bool checked = true;
    if (monitor.checkEnabled) {
        try {
            const VYX::vyxImageInfo& info = image->imageInfo;
            // Formats that are unknown or wider than 8 bits per sample, and modes other than the
            // three listed, throw to the catch below. Such an image counts as a frame but not as
            // corrupt.
            const std::uint32_t bits = bitsPerSampleTable().at(info.pixelFormat);
            if (bits > 8) throw std::runtime_error("Incomplete Implemented");
            const std::uint32_t mode = parseCheckMode(monitor.checkMode);
            if (mode != kStopAtFirst && mode != kAllPositions && mode != kParallelRows)
                throw std::runtime_error("Not Implemented");
            const auto* pixels = static_cast<const std::uint8_t*>(image->data);
            if (!isRampCheckable(info.height, info.width, info.lineSize, info.channels, pixels, image->dataSize)) {
                out() << "not checkable...";
            } else {
                const CheckResult r =
                    checkGreyRamp(info.height, info.width, info.lineSize, info.channels, bits, pixels, mode);
                if (r.defect) {
                    // Counts images, not positions: one image with 5 defect positions adds 1 here
                    // and enters 5 into the minimum and maximum.
                    monitor.corruptImages += 1;
                    out() << "defect...";
                    if (r.positions.size() == 1)
                        out() << "at " << r.positions[0].x << "," << r.positions[0].y;
                    else if (r.positions.size() > 1)
                        out() << "N = " << r.positions.size();
                    // Without this test a defect reported without positions would pull minDefects
                    // down to 0.
                    if (!r.positions.empty()) {
                        const std::uint64_t n = r.positions.size();
                        monitor.maxDefects = std::max(monitor.maxDefects, n);
                        monitor.minDefects = std::min(monitor.minDefects, n);
                    }
                } else {
                    out() << "ok...";
                }
            }
        } catch (const std::exception&) {
            out() << "Error: Wait for new buffer event";
            checked = false;
        }
    }
    // Taken once per run. An image whose check threw does not count as the first, so the
    // statistics are then fetched at the next image that gets through.
    if (checked && monitor.firstImage) {
        if (VYX::vyx().getAcquisitionStatistics(monitor.stream, monitor.firstImageStatistics) != 0)
            err() << "Failed getting first image acquisition statistics!\n";
        monitor.firstImage = false;
    }
    // Outside the try block, so the buffer goes back to the stream after a failed check too; image
    // must not be used after this line.
    if (VYX::vyx().releaseImage(monitor.stream, image) != 0) err() << "Failed releasing image!\n";
}

}  // namespace QD::Benchmoor::VYXAPI
