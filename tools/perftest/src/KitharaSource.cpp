/*
 * Runs a line time series on a camera of the real-time backend and writes a tab-separated row per
 * completed step. ProcessIntern opens backend, adapter and camera, then starts a worker thread
 * that configures the camera, registers a fetcher on the data stream and steps through the values.
 * The two threads meet in the settings' stop flag: a key press sets it to end the worker, and the
 * worker sets it when it is done. Frame counts come from the fetcher, loss counts from the
 * stream's statistics.
 */
#include "KitharaSource.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "LockedBuffer.h"
#include "DevevaSource.h"
#include "EventFetcher.h"
#include "backend/DataStreamKithara.h"
#include "backend/KitharaErrors.h"
#include "model/Exceptions.h"
#include "model/FeatureManagerInterface.h"

namespace QD::Benchmoor::Kithara {

namespace {

using Clock = std::chrono::steady_clock;

// Asks the driver which kind of value a feature holds. The empty check comes first because the
// name is then joined into a string, which a null pointer would break.
std::int32_t featureType(VYX::AcquisitionDeviceKithara& camera, const char* name) {
    if (!name || !*name) throw VYX::InvalidParameterException("Feature name is empty!");
    std::int32_t type = 0;
    const std::string call =
        std::string("KS_configCamera(hCamera, KS_CAMERA_CONFIG_TYPE, \"") + name + "\", 0, &type, sizeof(int32_t), 0)";
    VYX::checkKithara(KS_configCamera(camera.nativeKitharaHandle(), KS_CAMERA_CONFIG_TYPE, name, 0, &type, 4, 0), call,
                      VYX::runningCommandMessage("", call));
    return type;
}

// Default stream formatting, whatever the shared console stream was left with.
std::string plain(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

[[noreturn]] void refuse(const char* name, double value, const char* why) {
    throw VYX::InvalidParameterException(std::string("Feature ") + name + ": " + numberText(value) + " " + why);
}

// The whole value the integer feature can hold that is nearest below `value`.
std::int64_t fitInteger(double value, const vyxFeatureParameter& p) {
    const std::int64_t lo = std::min(p.intMin, p.intMax), hi = std::max(p.intMin, p.intMax);
    const double whole = std::trunc(value);
    std::int64_t v;
    // The limits are compared as doubles before the cast, since converting a double outside the
    // 64-bit range is undefined.
    if (whole <= static_cast<double>(lo))
        v = lo;
    else if (whole >= static_cast<double>(hi))
        v = hi;
    else
        v = static_cast<std::int64_t>(whole);
    // Steps count from the lower limit, not from zero: with limits 16 to 4096 and increment 16,
    // 1000.7 becomes 1000, then 16 + 984 / 16 * 16 = 992.
    if (p.intIncrement > 1) v = lo + (v - lo) / p.intIncrement * p.intIncrement;
    return v;
}

}  // namespace

// Picks the setter by the feature's type. Integers are bent to a value the feature can take, so a
// caller that needs the real setting has to read it back; an enumeration value that is not whole
// is refused instead.
void writeFeatureNumber(VYX::AcquisitionDeviceKithara& camera, const char* name, double value) {
    const std::int32_t type = featureType(camera, name);
    auto features = camera.getFeatureManager();
    // Stopped before the switch because a NaN fails both limit comparisons in fitInteger and would
    // reach its cast.
    if (!std::isfinite(value)) refuse(name, value, "is not a number a feature can hold");
    switch (type) {
        case KS_FEATURE_TYPE_INTEGER: {
            vyxFeatureParameter p{};
            features->getParameter(name, &p);
            features->setInt(name, fitInteger(value, p));
            return;
        }
        case KS_FEATURE_TYPE_FLOAT: features->setFloat(name, value); return;
        case KS_FEATURE_TYPE_BOOLEAN: features->setBool(name, value != 0.0); return;
        case KS_FEATURE_TYPE_ENUMERATION:
            // An entry is chosen by its value, which is whole.
            if (std::trunc(value) != value || std::fabs(value) > 9.0e18) refuse(name, value, "names no entry");
            features->setInt(name, static_cast<std::int64_t>(value));
            return;
        default: refuse(name, value, "cannot be written: the feature holds no number");
    }
}

// Covers the same four types as writeFeatureNumber. Integers beyond 2^53 may lose low digits in
// the double; booleans come back as 1 or 0.
double readFeatureNumber(VYX::AcquisitionDeviceKithara& camera, const char* name) {
    const std::int32_t type = featureType(camera, name);
    auto features = camera.getFeatureManager();
    switch (type) {
        case KS_FEATURE_TYPE_INTEGER:
        case KS_FEATURE_TYPE_ENUMERATION: {
            std::int64_t v = 0;
            features->getInt(name, &v);
            return static_cast<double>(v);
        }
        case KS_FEATURE_TYPE_FLOAT: {
            double v = 0;
            features->getFloat(name, &v);
            return v;
        }
        case KS_FEATURE_TYPE_BOOLEAN: {
            bool v = false;
            features->getBool(name, &v);
            return v ? 1.0 : 0.0;
        }
        default: throw VYX::InvalidParameterException(std::string("Feature ") + name + " holds no number");
    }
}

// A single adapter is taken without a question. Otherwise choices are appended to selected until a
// negative number arrives; unknown or repeated numbers give a message and another try.
void selectAdapters(const std::vector<VYX::AdapterInfo>& available, std::vector<VYX::AdapterInfo>& selected, KitIo io) {
    if (available.size() == 1) {
        selected = available;
        return;
    }
    io.out << "\n";
    for (std::size_t i = 0; i < available.size(); ++i) io.out << i << ": " << available[i].deviceName << "\n";
    for (;;) {
        const int index = readIntWithDefault(io.console, io.out, "Select an adapter to open (finish with -1): ", -1);
        // Testing for negative numbers first keeps the cast below from turning -1 into a huge
        // index.
        if (index < 0) return;
        if (static_cast<std::size_t>(index) >= available.size()) {
            io.out << "Device not available!\n";
            continue;
        }
        const auto& chosen = available[static_cast<std::size_t>(index)];
        bool already = false;
        for (const auto& a : selected) already = already || a.deviceName == chosen.deviceName;
        if (already) {
            io.out << "Device already chosen!\n";
            continue;
        }
        selected.push_back(chosen);
    }
}

// Returns 0 with both output pointers set, or an error code with both left as they were. The
// chosen adapter has to be open before its camera list is updated and read.
std::int32_t selectKitharaCamera(VYX::GEVBackend& backend, std::shared_ptr<VYX::NetworkInterface>& adapterOut,
                                 std::shared_ptr<VYX::CameraInterface>& cameraOut, KitIo io) {
    try {
        io.out << "\n";
        backend.discoverAdapters();
        const std::vector<VYX::AdapterInfo> available = backend.adapters();
        std::vector<VYX::AdapterInfo> selected;
        selectAdapters(available, selected, io);
        std::shared_ptr<VYX::NetworkInterface> adapter;
        backend.createNetworkInterfaces(adapter, selected);
        if (!adapter) throw VYX::InvalidStateException("No network adapter was created!");
        adapter->open();
        adapter->updateCameraList();
        const auto cameras = adapter->cameras();
        if (cameras.empty()) {
            io.out << "No acquisition device found!\n";
            return VYX::NotFoundException::kCode;
        }
        io.out << "\nThe following cameras have been found:\n";
        for (std::size_t i = 0; i < cameras.size(); ++i) io.out << i << ": " << cameras[i]->getDisplayName() << "\n";
        std::size_t index = 0;
        if (cameras.size() > 1) {
            const int typed = readInt(io.console, io.out, "Select camera: ", "");
            // Unlike in the adapter question, a wrong number ends the selection instead of asking
            // again.
            if (typed < 0 || static_cast<std::size_t>(typed) >= cameras.size()) {
                io.out << "Device not available!\n";
                return VYX::NotFoundException::kCode;
            }
            index = static_cast<std::size_t>(typed);
        }
        adapterOut = adapter;
        cameraOut = cameras[index];
        return 0;
    } catch (const VYX::GenericException& e) {
        io.out << e.what() << "\n";
        return e.getErrorCode();
    }
}

// Measures one value after another until the range, the stop flag or a failed start or stop ends
// the series. A null log leaves out the rows. The settings change on the way: packetSize is filled
// in and startLineTime may be raised.
std::int32_t runKitharaMeasurement(const std::shared_ptr<VYX::CameraInterface>& cameraInterface,
                                   LegacySettings& settings, std::ostream& out, std::ostream* log) {
    const std::uint32_t duration = settings.singleTestDuration;
    // The fetcher prints from the stream's threads: a stream of its own (its
    // formatting stays its own) over the same buffer.
    std::ostream fetcherOut(out.rdbuf());
    auto fetcher = std::make_shared<Util::EventFetcher>(fetcherOut);
    auto camera = std::dynamic_pointer_cast<VYX::AcquisitionDeviceKithara>(cameraInterface);
    if (!camera) throw VYX::InvalidParameterException("The camera is not a real-time camera!");
    const std::string name = camera->getDeviceInfo().displayName;
    auto features = camera->getFeatureManager();
    // Such a name selects a fixed 128 x 8 Mono8 image, whatever the settings say, and later a
    // frame rate in place of a line time.
    const bool diz = Util::nameContainsDiz(name);

    if (diz) {
        writeFeatureNumber(*camera, "Width", 128);
        writeFeatureNumber(*camera, "Height", 8);
        features->setString("PixelFormat", "Mono8");
    } else {
        if (settings.width != 0) writeFeatureNumber(*camera, "Width", settings.width);
        if (settings.height != 0) writeFeatureNumber(*camera, "Height", settings.height);
        features->setString("PixelFormat", settings.rgb10 ? "RGB10p32" : "RGB8");
    }
    writeFeatureNumber(*camera, "ExposureTime", 4.0);
    // Read back because the written value may have been cut to the feature's limits and increment.
    const double width = readFeatureNumber(*camera, "Width");
    const double height = readFeatureNumber(*camera, "Height");
    std::string pixelFormat;
    features->getString("PixelFormat", pixelFormat);

    std::shared_ptr<VYX::DataStreamKithara> stream;
    try {
        stream.reset(camera->createKitharaDataStream(0, 15, 0));
        if (!stream) throw VYX::InvalidStateException("The data stream could not be created!");
        stream->open();
        // Registered before acquisition starts, so the first image already finds its listener.
        for (const auto type : {VYX::VYX_EVT_NEWIMAGEDATA, VYX::VYX_EVT_MODULE, VYX::VYX_EVT_ERROR})
            stream->registerEvent(type, fetcher, reinterpret_cast<VYX::CallbackUserData*>(camera.get()));
    } catch (const std::exception& e) {
        out << e.what() << "\n";
        if (stream) {
            // The closing guard below does not exist yet, so the registrations are undone here.
            // Some may not have been made, hence a try for each.
            for (const auto type : {VYX::VYX_EVT_ERROR, VYX::VYX_EVT_MODULE, VYX::VYX_EVT_NEWIMAGEDATA}) {
                try {
                    stream->unregisterEvent(type, fetcher);
                } catch (const std::exception&) {}
            }
        }
        return -1;
    }

    // From here on the stream is closed whatever ends the series.
    struct CloseStream {
        std::shared_ptr<VYX::DataStreamKithara>& stream;
        std::shared_ptr<Util::EventFetcher>& fetcher;
        // An exception leaving a destructor would end the program, and a try per call lets the
        // rest run after a failure. Declared after stream and fetcher, the guard runs before they
        // are destroyed.
        ~CloseStream() {
            for (const auto type : {VYX::VYX_EVT_ERROR, VYX::VYX_EVT_MODULE, VYX::VYX_EVT_NEWIMAGEDATA}) {
                try {
                    stream->unregisterEvent(type, fetcher);
                } catch (const std::exception&) {}
            }
            try {
                stream->close();
            } catch (const std::exception&) {}
        }
    } closeStream{stream, fetcher};

    vyxFeatureParameter packet{};
    features->getParameter("GevSCPSPacketSize", &packet);
    // Raised to the largest packet the camera offers, then read again so that the printed and
    // stored figure is the one the camera holds.
    if (packet.intValue < packet.intMax) features->setInt("GevSCPSPacketSize", packet.intMax);
    features->getParameter("GevSCPSPacketSize", &packet);
    out << "Packet size: " << packet.intValue << ".\n";
    settings.packetSize = packet.intValue;

    out << "Width: " << plain(width) << "\n"
        << "Height: " << plain(height) << "\n"
        << "PixelFormat: " << pixelFormat << "\n";

    // These defaults give one pass: 1500 is measured, and the next value, 1650, is past the end.
    double first = 1500.0, last = 1500.0, step = 150.0;
    if (Util::containsIgnoreCase(name, "brindlemar")) {
        writeFeatureNumber(*camera, "GevHeartbeatTimeout", 9999999999.0);
        const double minimum = readFeatureNumber(*camera, "AcquisitionLineTimeMin");
        // The settings keep the raised value: start 2 with a minimum of 4.5 begins at 4.5. If the
        // stop value lies below that, the loop makes no pass.
        if (settings.startLineTime < minimum) settings.startLineTime = minimum;
        first = settings.startLineTime;
        last = settings.stopLineTime;
        step = settings.lineTimeStepWidth;
    } else {
        out << "\n";
    }

    auto stopped = [&] { return stopFlag(settings).load() != 0; };
    // The end is included: start 10, stop 20 and step 5 measure 10, 15 and 20.
    for (double v = first; v <= last && !stopped(); v += step) {
        if (diz) {
            writeFeatureNumber(*camera, "AcquisitionFrameRate", std::trunc(v));
            out << "Using " << plain(readFeatureNumber(*camera, "AcquisitionFrameRate")) << " frame rate\n";
        } else {
            writeFeatureNumber(*camera, "AcquisitionLineTime", v);
            out << "Using " << plain(readFeatureNumber(*camera, "AcquisitionLineTime")) << " us line time\n";
        }
        // The stop flag is not read during this second, so a key press can take that long to act.
        // The pause lies before the start time and does not count as measured time.
        std::this_thread::sleep_for(std::chrono::seconds(1));

        // The fetcher counts from its construction, so a row needs the value from before the start
        // to form a difference.
        const std::uint64_t framesBefore = fetcher->core().framesReceived();
        const vyxAcquistionStatistics before = stream->getStatistics();
        const auto start = Clock::now();
        bool running = true;
        try {
            // The stream starts before the camera and stops after it, so images on their way have
            // a receiver. A failure ends the whole series and writes no row for this value.
            stream->start();
            camera->startAcquisition(-1);
        } catch (const std::exception&) {
            out << "Error starting acquisition.";
            break;
        }
        while (!stopped() && running) {
            if (std::chrono::duration<double>(Clock::now() - start).count() > duration) {
                out << "\nTest duration = " << duration << "\nTest time elapsed, stopping loop!\n";
                running = false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Taken before the stop calls so that their time does not lower the data rate.
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        try {
            camera->stopAcquisition();
            stream->stop();
        } catch (const std::exception&) {
            out << "Error stopping acquisition.";
            break;
        }
        out << "Acquisition is stopped!\n";

        // A pass cut short by the stop flag also gets here and writes a row with the figures it
        // reached.
        if (log && *log) {
            const std::uint64_t frames = fetcher->core().framesReceived() - framesBefore;
            const vyxAcquistionStatistics after = stream->getStatistics();
            // Takes the last frame's size for the whole pass: 1000 frames of 6,000,000 bytes in 10
            // s give 4.8e10 bits, or 4.8 Gbit/s.
            const double bits = 8.0 * double(fetcher->core().lastFrameBytes()) * double(frames);
            const double gbit = elapsed > 0 ? bits / (elapsed * 1e9) : 0.0;
            *log << Deveva::commaDecimal(v) << "\t" << frames << "\t" << after.packetsReceived - before.packetsReceived
                 << "\t" << after.packetLoss - before.packetLoss << "\t" << after.frameLoss - before.frameLoss << "\t"
                 << Deveva::commaDecimal(gbit) << "\n";
            log->flush();
        }
        // A step that does not move would repeat the same line time for ever.
        if (!(step > 0)) break;
    }
    // Also returned when a failed start or stop ended the series; -1 stands for a stream that
    // could not be set up.
    return 0;
}

// Starts the worker once the camera is open and waits for it or for a key. The code relies on
// throwError leaving the function for -1, since pointers used further down are reset by then, and
// on its returning for 0, since logFileName is set after it.
void KitharaSrc::ProcessIntern(std::string& logFileName) {
    LegacySettings& settings = legacySettings();
    const KitIo io{out(), *m_console};
    auto backend = std::make_unique<VYX::GEVBackendKithara>(false, true, "");
    try {
        backend->open();
    } catch (const std::exception& e) {
        out() << e.what() << "\n";
        backend.reset();
        throwError(-1, "");
    }
    backend->setIncreasedInterruptInterval(false);

    std::shared_ptr<VYX::NetworkInterface> adapter;
    std::shared_ptr<VYX::CameraInterface> camera;
    if (selectKitharaCamera(*backend, adapter, camera, io) != 0) {
        adapter.reset();
        backend.reset();
        throwError(-1, "");
    }
    // Undoes the opening in reverse: camera, adapter, backend. A failed close is printed and the
    // remaining objects are still released.
    auto release = [&] {
        if (camera && camera->isOpen()) {
            try {
                camera->close();
            } catch (const std::exception& e) {
                out() << e.what() << "\n";
            }
        }
        camera.reset();
        if (adapter) {
            try {
                adapter->close();
            } catch (const std::exception& e) {
                out() << e.what() << "\n";
            }
        }
        adapter.reset();
        backend.reset();
    };

    try {
        camera->open(2, 200);
    } catch (const std::exception& e) {
        out() << e.what() << "\n";
        if (camera->isOpen()) {
            try {
                camera->close();
                camera->reset();  // the real-time camera has no reset
            } catch (const std::exception& r) {
                out() << r.what() << "\n";
            }
        }
        release();
        throwError(-1, "");
    }

    std::int32_t result = 0;
    std::string fileName;
    try {
        prepareLegacyRun(camera, settings);
        // Cleared before the worker starts: a run ends with the flag at 1, and a leftover 1 would
        // end the next series before its first pass.
        stopFlag(settings).store(0);
        fileName = legacyLogFileName();
        if (m_rows) *m_rows << kKitLogColumns;
        // The worker and the stream's threads print while this thread waits.
        LockedBuffer shared(out());
        std::ostream console(&shared);
        std::thread worker([&] {
            try {
                // An exception leaving the thread function would end the program. It is printed
                // instead, and the flag set afterwards frees the waiting loop below.
                runKitharaMeasurement(camera, settings, console, m_rows);
            } catch (const std::exception& e) {
                console << e.what() << "\n";
            }
            stopFlag(settings).store(1);
        });
        int key = -1;
        // Ends through the worker's flag, with key still -1, or through a key press. Any key stops
        // the test; s also turns the result into -1.
        while (stopFlag(settings).load() == 0) {
            if (m_console->keyWaiting()) {
                key = m_console->readKey();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A temporary stream over the same buffer, since the worker may be using console at this
        // moment.
        std::ostream(&shared) << "-------------- Stopping Test ----------------"
                              << "\n";
        // Set before the join; otherwise a key press would have to wait for the rest of the
        // series.
        stopFlag(settings).store(1);
        worker.join();
        result = key == 's' ? -1 : 0;
    } catch (...) {
        release();
        throw;
    }
    // Comes before throwError so that the devices are closed even when that call leaves the
    // function.
    release();
    throwError(result, "");
    logFileName = fileName;
}

}  // namespace QD::Benchmoor::Kithara
