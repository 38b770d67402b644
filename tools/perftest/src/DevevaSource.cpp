/*
 * Measures how well a camera's image stream arrives over a range of line times. ProcessIntern
 * picks and prepares the camera on the calling thread, writes the log header and starts a worker
 * for the measurement while it watches for a key press. Both threads share the settings, the stop
 * flag reached through them and one output stream. The worker ends when its sweep is done or the
 * flag is set, and is joined before ProcessIntern closes the camera. For a line time it can run,
 * the worker counts frames and losses, adds a tab-separated row to the log and saves a bitmap.
 */
#include "DevevaSource.h"
#include "LockedBuffer.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace QD::Benchmoor::Deveva {

using namespace devevalib;
using Deprecated::cformat;
using Deprecated::printDevevaError;

namespace {

// The steady clock is not moved by changes of the system time. Only differences between two calls
// have a meaning.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Writes the low byte first whatever the host's byte order, as BMP requires. ok is sticky: after
// one failed write the later calls write nothing, so a caller can test it once at the end. In
// put32, 1078 (0x436) becomes the bytes 36 04 00 00.
void put16(std::FILE* f, std::uint16_t v, bool& ok) {
    const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    ok = ok && std::fwrite(b, 1, 2, f) == 2;
}
void put32(std::FILE* f, std::uint32_t v, bool& ok) {
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    ok = ok && std::fwrite(b, 1, 4, f) == 4;
}

// Packet-size limits as the device set-up reads them.
void packetLimits(const GEVFeatureParameter& p, std::uint16_t& minimum, std::uint16_t& maximum, std::uint16_t& step) {
    minimum = p.minimum == kNoLimit ? 0 : std::uint16_t(p.minimum);
    maximum = p.maximum == kNoLimit ? 20000 : std::uint16_t(p.maximum);
    step = p.increment == 1 ? 4 : p.increment;
}

}  // namespace

// Gives four decimals with a decimal comma: 12.5 becomes "12,5000". The log separates its columns
// by tabs, so the comma does not split a value.
std::string commaDecimal(double value) {
    std::string text = cformat("%6.4f", value);
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

// Returns 0 on success, 1 when the file cannot be opened and 2 for what goes wrong later, be it
// unsuitable sizes, a failed write or a failed close. The file is created before the sizes are
// checked, so a result of 2 can leave an empty or partial file behind.
std::int32_t writeBmpFile(const std::string& path, std::uint32_t width, std::uint32_t height,
                          std::uint32_t bitsPerPixel, const std::uint8_t* data, std::size_t dataSize) {
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    if (!f) return 1;
    const bool palette = bitsPerPixel == 8;
    const std::uint32_t bits = bitsPerPixel == 16 ? 8 : bitsPerPixel;
    const std::uint64_t rowBytes = std::uint64_t(width) * (bits / 8);
    // BMP rows are padded to a multiple of four bytes: 641 bytes become (641 + 3) / 4 * 4 = 644,
    // leaving 3 zeros to add. The sizes are 64-bit so that large images cannot overflow before the
    // check below.
    const std::uint64_t padded = (rowBytes + 3) / 4 * 4;
    const std::uint64_t imageSize = padded * height;
    // 14 bytes of file header and 40 of image header make 54; a palette of 256 entries of 4 bytes
    // brings it to 1078.
    const std::uint32_t offset = bits == 8 ? 1078 : 54;
    // The source rows carry no padding, so the data is compared with the unpadded size. The whole
    // file must fit the 32-bit size field of the header.
    bool ok = data != nullptr && rowBytes * height <= dataSize && imageSize + offset <= 0xFFFFFFFFu;
    if (ok) {
        ok = std::fwrite("BM", 1, 2, f) == 2;
        put32(f, std::uint32_t(offset + imageSize), ok);
        put32(f, 0, ok);
        put32(f, offset, ok);
        put32(f, 40, ok);
        put32(f, width, ok);
        put32(f, height, ok);
        put16(f, 1, ok);
        put16(f, std::uint16_t(bits), ok);
        put32(f, 0, ok);
        put32(f, std::uint32_t(imageSize), ok);
        put32(f, 0, ok);
        put32(f, 0, ok);
        put32(f, palette ? 256 : 0, ok);
        put32(f, palette ? 256 : 0, ok);
        // A grey ramp: entry i has the value i in its three colours, so a pixel value is shown as
        // that brightness.
        if (bits == 8)
            for (int i = 0; i < 256 && ok; ++i) {
                const std::uint8_t entry[4] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
                ok = std::fwrite(entry, 1, 4, f) == 4;
            }
        const std::uint8_t zeros[3] = {};
        // A positive height in the header means the bottom row comes first, so the rows are
        // written from the last to the first. The test r-- > 0 lets r reach 0 without an unsigned
        // wrap.
        for (std::uint32_t r = height; r-- > 0 && ok;) {
            ok = std::fwrite(data + r * rowBytes, 1, rowBytes, f) == rowBytes &&
                 std::fwrite(zeros, 1, padded - rowBytes, f) == padded - rowBytes;
        }
    }
    // fclose stands first so that the file is closed after an earlier failure too. Its result
    // counts because buffered data may be written only then.
    ok = (std::fclose(f) == 0) && ok;
    return ok ? 0 : 2;
}

// A device without a camera entry just loses the "Used Camera" line; unlike entryOf, nothing is
// thrown. The camera texts are bounded by their array size because they may lack a terminator.
void writeDevevaDeviceInfo(const Deprecated::Device& device, std::ostream& log) {
    log << "\nTest results:\n";
    if (const auto* s = dynamic_cast<const Deprecated::SDevice*>(&device)) {
        const auto& e = s->cameraEntry;
        log << "Used Camera: " << std::string(e.manufacturer, strnlen(e.manufacturer, 32)) << " "
            << std::string(e.model, strnlen(e.model, 32)) << " " << std::string(e.version, strnlen(e.version, 32))
            << "   SerialNo.: " << std::string(e.serial, strnlen(e.serial, sizeof e.serial)) << "\n";
    }
    log << "Package consistency: " << device.packageConsistency << "  Package Version: " << device.packageVersion
        << "   Firmware Version: " << device.firmwareVersion << "   FPGA version: " << device.fpgaVersion
        << "   Zuzaro file description: " << device.zuzaroFileVersion << "\n";
}

// Starts the log that runDevevaMeasurement adds its rows to, and leaves settings.logStream open
// for it. When the log cannot be used, a message is printed and the test itself can still run.
void writeDevevaLogHeader(const std::string& path, const HostSystemInfo& host, const Deprecated::Device& device,
                          LegacySettings& settings, std::ostream& out) {
    auto& log = settings.logStream;
    if (!log.is_open())
        log.open(path, std::ios::out | std::ios::trunc);
    else
        log.setstate(std::ios::failbit);  // already open: refused
    if (!log.is_open() || !log) {
        out << cformat("\n!!!!!!!!!!!!!!\nCould not create logfile: %s\nError:%d", path.c_str(), errno);
        return;
    }
    const std::time_t now = std::time(nullptr);
    // ctime_r ends its text with a newline, so the "\n" written after it leaves an empty line.
    char when[64] = {};
    ::ctime_r(&now, when);
    log << "sep=\t \n";
    log << "Test was run on computer: " << host.computerName << "\nTime: " << when << "\n";
    log << "OS: " << host.productName << "   Release: " << host.release << "   Build: " << host.build << "\n";
    log << "GigEPerformance test Tool Version: TBD out of revision info file"
        << "\n";
    std::uint32_t v[4] = {0, 0, 0, 0};
    getFileVersion(kNetworkDriverVersionFile, v[0], v[1], v[2], v[3], out);
    // Four zeros are taken as a file that was not found; v starts that way.
    if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0)
        log << "Intel driver file " << kNetworkDriverVersionFile << " was not found.\n";
    else
        log << "Intel driver file " << kNetworkDriverVersionFile << " was found. Version: " << v[0] << "." << v[1]
            << "." << v[2] << "." << v[3] << "\n";
    log << "Connected NICs:\n";
    // The second bound protects the fixed array should the count be larger than the array.
    for (int i = 0; i < host.networkCardCount && i < kMaxNetworkCards; ++i) {
        const auto& c = host.networkCards[std::size_t(i)];
        log << "No." << i << ": " << c.deviceObjectName << "(" << c.friendlyName << ")\n";
        log << "PCI info: domain:" << c.deviceNumber << "  bus: " << c.busNumber << "  slot: " << c.slotNumber
            << "  func: " << c.functionNumber << "\n";
        // The casts make byte-sized values print as numbers rather than as characters.
        log << "Current PCI-Config: Version: " << int(c.pcieGeneration)
            << "  Current link width: " << int(c.currentLinkWidth) << "  Max. link width:" << int(c.maxLinkWidth)
            << "\n\n";
    }
    log << (settings.userManagedBuffer ? "Buffer is managed by user.\n" : "Buffer is managed by DevevaLib itself.\n");
    writeDevevaDeviceInfo(device, log);
    // These are the values before the measurement, which may still lower the exposure time and
    // reads the packet size again.
    log << "Exposure time: " << settings.exposureTime << "\tSingle Test duration:" << settings.singleTestDuration
        << "\tImage height: " << settings.height << "\tImage width: " << settings.width << "\tPacket size "
        << settings.packetSize << "\tBPP: " << int(settings.bitsPerPixel);
    if (gevLibIndex == 0) {
        // std::hex stays in force on a stream, so std::dec has to follow or the later numbers
        // would come out in hexadecimal. The second version byte holds two numbers: 0x23 is
        // printed as 2.3.
        log << "\tPixel format: 0x" << std::hex << settings.pixelFormat << std::dec
            << "\tRing buffer count: " << settings.ringBufferCount
            << "\tFilter Driver: " << int(settings.filterDriverMajor) << "."
            << int(settings.filterDriverMinorPatch >> 4) << "." << int(settings.filterDriverMinorPatch & 15)
            << "\tHeart beat rate: " << settings.heartBeatRate;
    }
    log << "\n\n";
    // The titles must keep the order of the values in the row written by runDevevaMeasurement.
    log << "Line Time\t#Received Frames\t#Packets\t#Packets lost\t#Frames lost\tGBit/s\t#PacketLostInFirstFrame\t"
           "[Frame: #Packet lost]\n";
    log.flush();
}

// Runs on the worker thread. It needs an initialised camera and a payloadSize from
// readDevevaImageFormat, and polls the stop flag between line times and between images. It returns
// no status: problems are printed to out, and a failed start or stop of the acquisition closes the
// camera and ends the sweep.
void runDevevaMeasurement(LegacySettings& settings, std::ostream& out) {
    const std::uint8_t cam = settings.cameraNumber;
    auto stopped = [&] { return stopFlag(settings).load() != 0; };
    const std::size_t payloadSize = settings.payloadSize;
    if (payloadSize == 0) {
        out << "[ERROR] - The image size is unknown; nothing to acquire into.\n";
        return;
    }
    // The 8-bit index of an announced buffer names at most 256 of them; a count
    // of 0 still needs the first buffer.
    std::size_t count = settings.ringBufferCount == 0 ? 1 : settings.ringBufferCount;
    if (settings.userManagedBuffer && count > 256) count = 256;
    // With user-managed buffers the SDK fills this memory directly, so it has to stay allocated
    // while the camera grabs. Otherwise only the first element is allocated, and each GEVGetImage
    // call is given that same buffer.
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers(count);
    if (settings.userManagedBuffer) {
        for (std::size_t i = 0; i < count; ++i) {
            buffers[i] = std::make_unique<std::uint8_t[]>(payloadSize);
            const std::uint16_t s =
                GEVAnnounceUserBuffer(cam, std::uint16_t(i), buffers[i].get(), std::uint32_t(payloadSize));
            if (s != 0) printDevevaError("GEVAnnounceUserBuffer", s, out);
        }
    } else {
        buffers[0] = std::make_unique<std::uint8_t[]>(payloadSize);
    }

    GEVAcquisitionStop(cam);
    // The loop below only counts upwards, so reversed limits are exchanged.
    if (settings.startLineTime > settings.stopLineTime) std::swap(settings.startLineTime, settings.stopLineTime);
    // The exposure is kept 2 below the shortest line time and thus fits the longer ones as well.
    // Limits 50 and 30 are swapped to 30 and 50, and an exposure of 40 is then cut to 28.
    settings.exposureTime = std::min(settings.exposureTime, settings.startLineTime - 2.0);
    GEVSetFeatureFloat(cam, "ExposureTime", settings.exposureTime);

    std::int64_t payload = 0, packetSize = 0;
    GEVGetFeatureInteger(cam, "PayloadSize", &payload);
    GEVGetFeatureInteger(cam, "GevSCPSPacketSize", &packetSize);
    settings.packetSize = packetSize;
    GEVFeatureParameter parameter{};
    GEVGetFeatureParameter(cam, "GevSCPSPacketSize", &parameter);
    std::uint16_t minimum = 0, maximum = 0, step = 0;
    packetLimits(parameter, minimum, maximum, step);

    if (!settings.useSwir) {
        std::uint32_t received = 0;
        const std::uint16_t s = GEVTestPacket(cam, &received);
        if (s != 0) printDevevaError("GEVTestPacket", s, out);
    }
    std::uint16_t found = 0;
    if (const std::uint16_t s = GEVTestFindMaxPacketSize(cam, &found, minimum, maximum, step); s != 0)
        printDevevaError("GEVTestFindMaxPacketSize", s, out);
    out << cformat("[INFO] - Find maximal packet size: %d.", found);
    // The size is read again because the search may have changed it; found itself is only printed.
    GEVGetFeatureInteger(cam, "GevSCPSPacketSize", &packetSize);
    settings.packetSize = packetSize;
    // An unknown payload or packet size gives 0, which avoids a division by zero and makes the
    // packet column 0.
    const std::int64_t packetsPerFrame = payload > 0 && packetSize > 0 ? payload / packetSize : 0;

    // A driver that fails to start or to tell its version is reported, and the measurement goes
    // on.
    if (settings.useFilterDriver) {
        out << "Start to init Packet driver\n";
        const std::uint16_t s = GEVInitFilterDriver(cam);
        out << cformat("After init Packet driver:0x%X\n", s);
        if (s != 0) {
            out << cformat("[ERROR] - GEVInitFilterDriver error: %s\n", Deprecated::devevaStatusName(s, out).c_str());
        } else {
            std::uint8_t major = 0, minorPatch = 0;
            const std::uint16_t v = GEVGetFilterDriverVersion(cam, &major, &minorPatch);
            if (v != 0) {
                out << cformat("[ERROR] - GEVGetFilterDriverVersion error: %s\n",
                               Deprecated::devevaStatusName(v, out).c_str());
            } else {
                // Minor and patch share one byte: 0x12 is shown as 1.2 after the major number.
                out << cformat("Used filter driver:: %d.%d.%d\n", major, minorPatch >> 4, minorPatch & 15);
                settings.filterDriverMajor = major;
                settings.filterDriverMinorPatch = minorPatch;
            }
        }
    } else {
        out << "\nFilter Driver is NOT used.\n";
    }

    int saved = 0;
    std::int32_t lastSave = -1;
    const double stepWidth = settings.lineTimeStepWidth;
    // The upper limit is included: 20 to 30 in steps of 5 runs 20, 25 and 30. The counters
    // declared in the body start afresh for each line time.
    for (double v = settings.startLineTime; v <= settings.stopLineTime && !stopped(); v += stepWidth) {
        std::uint64_t received = 0;
        std::uint32_t lostPackets = 0, lostFrames = 0, firstLost = 0;
        std::uint64_t firstImage = 0;
        std::int64_t lastImage = -1;
        std::string lostList;
        std::int64_t elapsed = 0;
        bool first = true;

        if (!settings.useSwir) {
            if (const std::uint16_t s = GEVSetFeatureFloat(cam, "AcquisitionLineTime", v); s != 0) {
                out << cformat("\n!!!!!!!!!!!!!!!\nError setting line time to: %.6f, trying next line time. Err = %d\n",
                               v, s);
                // A refused line time normally leads to the next one. With a step of 0 or less,
                // continue would try the same or a falling value without end.
                if (stepWidth <= 0) break;
                continue;
            }
            double now = 0;
            if (GEVGetFeatureFloat(cam, "AcquisitionLineTime", &now) == 0)
                out << cformat("\nUsing %f  line time \n", now);
            else
                out << cformat("\n!!!!!!!!!!!!!!!\nError getting line time. Err = %d\n",
                               GEVGetFeatureFloat(cam, "AcquisitionLineTime", &now));
        } else {
            // The camera is set by lines per second here, while v is a time in microseconds. 25
            // gives 40000; 30 gives 33333, as the fraction is cut off.
            const std::int32_t rate = std::int32_t(1000000.0 / v);
            if (const std::uint16_t s = GEVSetFeatureInteger(cam, "AcquisitionLineRate", rate); s != 0) {
                out << cformat("\n!!!!!!!!!!!!!!!\nError setting line rate to: %d, trying next line rate. Err = %d\n",
                               rate, s);
                if (stepWidth <= 0) break;
                continue;
            }
            std::int64_t readBack = 0;
            if (const std::uint16_t s = GEVGetFeatureInteger(cam, "AcquisitionLineRate", &readBack); s != 0)
                out << cformat("\n!!!!!!!!!!!!!!!\nError getting line rate. Err = %d\n", s);
            else
                out << cformat("\nUsing %f us line time \n", v);
        }

        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (const std::uint16_t s = GEVAcquisitionStart(cam, 0); s != 0) {
            printDevevaError("GEVAcquisitionStart", s, out);
            Deprecated::closeDevevaCamera(cam);
            return;
        }
        const std::int64_t start = nowMs();
        bool running = true;
        while (!stopped() && running) {
            elapsed = nowMs() - start;
            // The time is checked before an image is fetched, so the round that finds it elapsed
            // still fetches one image and counts it if it arrives.
            if (double(settings.singleTestDuration) < elapsed / 1000.0) {
                out << "Test time elapsed, stopping loop!\n";
                running = false;
            }
            GEVImageInfo info{};
            std::uint8_t index = 0;
            const std::uint16_t s = settings.userManagedBuffer ? GEVGetImageUserBuffer(cam, &info, &index)
                                                               : GEVGetImage(cam, &info, buffers[0].get());
            // STATUS_GRAB_ERROR still goes into the counts, with its missing packets. Other errors
            // skip the round, and going back to the loop head checks the stop flag and the time
            // again, so a camera that delivers nothing cannot hold the test for ever.
            if (s != 0 && s != STATUS_GRAB_ERROR) {
                printDevevaError("GEVGetImage", s, out);
                continue;
            }
            if (settings.userManagedBuffer)
                out << cformat("[INFO] - Image: %lld, Index: %d, Missing Packets: %d\n",
                               static_cast<long long>(info.imageNumber), index, info.missingPackets);
            else
                out << cformat("[INFO] - Image: %lld, Missing Packets: %d\r", static_cast<long long>(info.imageNumber),
                               info.missingPackets);
            // The first image sets the origin for the loss list, and its own losses get a separate
            // column.
            if (first) {
                firstImage = info.imageNumber;
                firstLost = info.missingPackets;
                first = false;
            }
            // Frames are listed relative to the first one: image 120 with 3 missing packets, after
            // a start at 100, adds "[20:3], ".
            if (info.missingPackets != 0)
                lostList += "[" + std::to_string(info.imageNumber - firstImage) + ":" +
                            std::to_string(info.missingPackets) + "], ";
            lostPackets += info.missingPackets;
            // A gap needs a predecessor, which -1 marks as absent, and a nonzero number. After
            // image 7, image 10 gives 10 - 7 - 1 = 2 lost frames, namely 8 and 9.
            if (info.imageNumber != 0 && lastImage != -1 && info.imageNumber - std::uint64_t(lastImage) > 1) {
                out << cformat("\nDetected a missing frame! Current:%lld last:%lld\n",
                               static_cast<long long>(info.imageNumber), static_cast<long long>(lastImage));
                // Every id skipped is a frame lost, not only the gap.
                lostFrames += std::uint32_t(info.imageNumber - std::uint64_t(lastImage) - 1);
            }
            ++received;
            lastImage = std::int64_t(info.imageNumber);
            // Hands the buffer back to be filled again; without this the announced buffers would
            // run out. It comes last, after the image has been counted.
            if (settings.userManagedBuffer) GEVQueueUserBuffer(cam, index);
        }
        if (const std::uint16_t s = GEVAcquisitionStop(cam); s != 0) {
            printDevevaError("GEVAcquisitionStop", s, out);
            Deprecated::closeDevevaCamera(cam);
            return;
        }
        out << "Acquisition is stopped!."
            << cformat("\n--- lost packets: %ld lost frames %ld", long(lostPackets), long(lostFrames));
        // Without a usable log the results stay on the console and the sweep goes on.
        if (settings.logStream.is_open() && settings.logStream) {
            // The product starts with a double, so it cannot overflow an integer type. 8 bits,
            // 2000 by 1000 pixels and 625 frames make 10,000,000,000 bits; over 10 seconds that is
            // logged as 1,0000 GBit/s.
            const double bits = double(settings.bitsPerPixel) * settings.height * settings.width * double(received);
            const double gbit = elapsed > 0 ? bits / ((elapsed / 1000.0) * 1000000000.0) : 0.0;
            // The packet column is calculated, not counted: received frames times the packets per
            // frame. Lost packets are not subtracted from it.
            settings.logStream << commaDecimal(v) << "\t" << received << "\t"
                               << received * std::uint64_t(packetsPerFrame) << "\t" << lostPackets << "\t" << lostFrames
                               << "\t" << commaDecimal(gbit) << "\t" << firstLost << "\t" << lostList << "\n";
            settings.logStream.flush();
        }
        out << "[INFO] - Save current image to disk...\n";
        // Counts attempts, not successes, and numbers the files: image01.bmp, image02.bmp and so
        // on in the working directory. The acquisition has stopped by now, so no new image is
        // being written into the buffer.
        ++saved;
        lastSave = writeBmpFile("image0" + std::to_string(saved) + ".bmp", settings.width, settings.height,
                                settings.bitsPerPixel, buffers[0].get(), payloadSize);
        // A step that does not move would repeat the same line time for ever.
        if (stepWidth <= 0) break;
    }
    // lastSave holds the result of the last file only; an earlier failure is not mentioned here.
    if (saved == 0)
        out << "[INFO] - No image saved\n";
    else if (lastSave == 0)
        out << "[INFO] - Save image ok\n";
    else
        out << cformat("[ERROR] - Error %d save image.bmp\n", lastSave);

    if (settings.useFilterDriver) GEVCloseFilterDriver(cam);
    // Has to come before the function returns, because buffers frees the announced memory then.
    if (settings.userManagedBuffer) GEVReleaseUserBuffers(cam);
}

// result stays -1 until the worker has been run and joined, so the refused or failed preparations
// below report -1. A 0 says that the measurement ran, not that each line time succeeded; those
// problems are only printed.
void DevevaSrc::ProcessIntern(std::string& logFileName) {
    LegacySettings& settings = legacySettings();
    std::int32_t result = -1;
    char cwd[260] = {};
    if (!::getcwd(cwd, sizeof cwd)) {
        throwError(errno, "");
        return;
    }
    const HostSystemInfo host = collectHostSystemInfo(out());
    Deprecated::DeviceList devices = Deprecated::discoverDevevaDevices(out());
    out() << cformat("[INFO] - Count: %llu\n", static_cast<unsigned long long>(devices.size()));
    const Deprecated::DevevaIo io{out(), *m_console};
    std::string fileName;
    if (devices.empty()) {
        out() << "\nNo cameras found.\n";
        Deprecated::closeDevevaCamera(settings.cameraNumber);
    } else {
        Deprecated::listDevevaDevices(devices, true, settings, io);
        // Covers the single camera, for which the listing asks nothing and leaves a 0 in place.
        if (settings.cameraNumber == 0) settings.cameraNumber = 1;  // the first camera
        // Here the number is checked against the list, which listDevevaDevices does not do. It
        // must happen before devices[cam - 1] is used.
        if (settings.cameraNumber > devices.size()) {
            out() << cformat("[ERROR] - Camera %d is not available: %zu camera(s) found.\n", settings.cameraNumber,
                             devices.size());
        } else {
            const std::uint8_t cam = settings.cameraNumber;
            auto& device = *devices[cam - 1];
            if (Deprecated::initDevevaDevice(device, settings, out()) != 0) {
                Deprecated::closeDevevaCamera(cam);
            } else if (Deprecated::setupDevevaDevice(device, settings, io) != 0) {
                Deprecated::closeDevevaCamera(cam);
            } else {
                Deprecated::readDevevaImageFormat(cam, settings, out());
                std::this_thread::sleep_for(std::chrono::seconds(1));
                // Cleared before the worker starts; a flag left set by an earlier run would end
                // the new one at once.
                stopFlag(settings).store(0);
                fileName = legacyLogFileName();
                const std::string path = cformat("%s/CAM%d_%s", cwd, cam, fileName.c_str());
                writeDevevaLogHeader(path, host, device, settings, out());
                out() << "Creating Acquisition thread\n";
                // Lets the worker tell the waiting loop that it has finished by itself. Like the
                // stream and its buffer, it is declared before the thread that uses it and
                // outlives it, since the thread is joined in this block.
                std::atomic<bool> running{true};
                LockedBuffer shared(out());
                std::ostream console(&shared);
                // An exception leaving a thread function would terminate the process, so it is
                // printed here instead. running is cleared after the handler and thus on both
                // paths.
                std::thread worker([&] {
                    try {
                        runDevevaMeasurement(settings, console);
                    } catch (const std::exception& e) {
                        console << "[ERROR] - " << e.what() << "\n";
                    }
                    running = false;
                });
                while (!m_console->keyWaiting() && running) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // Reached by a key press or by the worker's own end. Input that is not a terminal
                // never reports a key, so there only the end of the sweep leads here.
                console << "-------------- Stopping Test ----------------"
                        << "\n";
                // The flag must be set before join, which would otherwise wait for the whole
                // sweep. The worker sees it at its next check, after the current image call has
                // returned.
                stopFlag(settings).store(1);
                worker.join();
                // Comes after join, so the worker no longer uses the camera.
                Deprecated::closeDevevaCamera(cam);
                result = 0;
            }
        }
    }
    throwError(result, "");
    logFileName = fileName;
}

}  // namespace QD::Benchmoor::Deveva
