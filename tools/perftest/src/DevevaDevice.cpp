/*
 * Takes a GigE Vision camera from the network search to a state ready for grabbing, and turns the
 * SDK's status codes and callbacks into console text. Discovery yields a list whose positions,
 * counted from 1, serve as camera numbers. Listing may store a chosen number in the settings;
 * initialisation, set-up and the image format read then follow for that camera, in this order.
 * LegacySettings carries wishes in and results out: the heartbeat rate and buffer count requested
 * there are overwritten with the values read back. A status of 0 means success.
 */
#include "DevevaDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace QD::Benchmoor::Deprecated {

using namespace devevalib;

namespace {

const std::string kBangRow(68, '!');
const char* const kFirewallHint =
    "Did you release the GigEBenchmoorTool in the Firewall settings?\n"
    "Please enable the program in Domain, private and public settings!\n\n";

// The value is passed on without byte swapping because inet_ntop expects network order. The text
// starts zeroed, so a failed conversion gives an empty string.
std::string dotted(std::uint32_t networkOrder) {
    in_addr a{};
    a.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Copies up to the first zero byte or size bytes, whichever comes first, so an array filled to its
// last byte without a terminator is not read past its end.
std::string field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// The list holds base pointers, so the camera entry is reached by a checked downcast. A Device of
// another kind ends in an exception, which listDevevaDevices and initDevevaDevice let pass to
// their caller.
const SDevice& entryOf(const Device& device) {
    const auto* s = dynamic_cast<const SDevice*>(&device);
    if (!s) throw std::invalid_argument("device without a camera entry");
    return *s;
}

// Status names in code order, by range.
const char* const kDeviceNames[] = {"STATUS_NOT_IMPLEMENTED",
                                    "STATUS_INVALID_PARAMETER",
                                    "STATUS_INVALID_ADDRESS",
                                    "STATUS_WRITE_PROTECT",
                                    "STATUS_BAD_ALIGNMENT",
                                    "STATUS_ACCESS_DENIED",
                                    "STATUS_BUSY",
                                    "STATUS_LOCAL_PROBLEM",
                                    "STATUS_MSG_MISMATCH",
                                    "STATUS_INVALID_PROTOCOL",
                                    "STATUS_NO_MSG",
                                    "STATUS_PACKET_UNAVAILABLE",
                                    "STATUS_DATA_OVERRUN",
                                    "STATUS_INVALID_HEADER",
                                    "STATUS_WRONG_CONFIG",
                                    "STATUS_PACKET_NOT_YET_AVAILABLE",
                                    "STATUS_PACKET_AND_PREV_REMOVED_FROM_MEMORY",
                                    "STATUS_PACKET_REMOVED_FROM_MEMORY"};  // 0x8001..
// Position gives the meaning in these tables: an entry added or removed in the middle renames each
// later code. This one covers 0xC001 to 0xC005; 0xC006 is in no table, so the next one starts at
// 0xC007.
const char* const kHostNamesA[] = {"STATUS_CAMERA_NOT_INIT", "STATUS_CAMERA_ALWAYS_INIT", "STATUS_CANNOT_CREATE_SOCKET",
                                   "STATUS_SEND_ERROR", "STATUS_RECEIVE_ERROR"};  // 0xC001..
const char* const kHostNamesB[] = {"STATUS_CANNOT_ALLOC_MEMORY", "STATUS_TIMEOUT",
                                   "STATUS_SOCKET_ERROR",        "STATUS_INVALID_ACK",
                                   "STATUS_CANNOT_START_THREAD", "STATUS_CANNOT_SET_SOCKET_OPT",
                                   "STATUS_CANNOT_OPEN_DRIVER",  "STATUS_HEARTBEAT_READ_ERROR"};  // 0xC007..
// Its 28 entries end at 0xC02D. The codes 0xC02F and 0xC030 lie beyond a gap and are named
// directly in devevaStatusName.
const char* const kHostNamesC[] = {"STATUS_XML_READ_ERROR",
                                   "STATUS_XML_OPEN_ERROR",
                                   "STATUS_XML_FEATURE_ERROR",
                                   "STATUS_XML_COMMAND_ERROR",
                                   "STATUS_GAIN_NOT_SUPPORTED",
                                   "STATUS_EXPOSURE_NOT_SUPPORTED",
                                   "STATUS_CANNOT_GET_ADAPTER_INFO",
                                   "STATUS_ERROR_INVALID_HANDLE",
                                   "STATUS_CLINK_SET_BAUD",
                                   "STATUS_CLINK_SEND_BUFFER_FULL",
                                   "STATUS_CLINK_REVEICE_BUFFER_NO_DATA",
                                   "STATUS_FEATURE_NOT_AVAILABLE",
                                   "STATUS_MATH_PARSER_ERROR",
                                   "STATUS_FEATURE_ITEM_NOT_AVAILABLE",
                                   "STATUS_NOT_SUPPORTED",
                                   "STATUS_GET_URL_ERROR",
                                   "STATUS_READ_XML_MEM_ERROR",
                                   "STATUS_XML_SIZE_ERROR",
                                   "STATUS_XML_ZIP_ERROR",
                                   "STATUS_XML_ROOT_ERROR",
                                   "STATUS_XML_FILE_ERROR",
                                   "STATUS_DIFFERENT_IMAGE_HEADER",
                                   "STATUS_XML_SCHEMA_ERROR",
                                   "STATUS_XML_STYLESHEET_ERROR",
                                   "STATUS_FEATURE_LIST_ERROR",
                                   "STATUS_ALLREADY_OPEN",
                                   "STATUS_TEST_PACKET_DATA_ERROR",
                                   "STATUS_FEATURE_NOT_FLOAT"};  // 0xC012..

// N is deduced from the array, so the range follows the table's length. With first 0x8001, status
// 0x8003 gives names[2], STATUS_INVALID_ADDRESS. A status below first or past the last entry gives
// null.
template <std::size_t N>
const char* inRange(const char* const (&names)[N], std::uint16_t first, std::uint16_t status) {
    return status >= first && status < first + N ? names[status - first] : nullptr;
}

}  // namespace

// Formats twice: the first pass only measures, the second writes into a string of exactly that
// length. A formatting error gives an empty string.
std::string cformat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up its va_list, so the second pass needs a copy taken beforehand.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? std::size_t(n) : 0, '\0');
    // The extra byte is the terminating zero, which lands on the string's own terminator.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Single codes outside the tables come first, then the four tables. Their ranges do not overlap,
// so at most one lookup gives a name. Status 0 is in none of them and would also end as UNKNOWN,
// so call this only for a failure.
std::string devevaStatusName(std::uint16_t status, std::ostream& out) {
    if (status == 0x8FFF) return "STATUS_ERROR";
    if (status == 0xC010) return "STATUS_GRAB_ERROR";
    if (status == 0xC02F) return "STATUS_XML_DLL_NOT_FOUND";
    if (status == 0xC030) return "STATUS_XML_NOT_INIT";
    for (const char* name : {inRange(kDeviceNames, 0x8001, status), inRange(kHostNamesA, 0xC001, status),
                             inRange(kHostNamesB, 0xC007, status), inRange(kHostNamesC, 0xC012, status)})
        if (name) return name;
    out << cformat("error: %X", status);
    return "UNKNOWN";
}

// The name is fetched before the line is printed, because an unlisted code makes devevaStatusName
// print first. 0xC006 with the label GEVInit gives "error: C006[ERROR] - GEVInit: UNKNOWN" on one
// line.
void printDevevaError(const char* label, std::uint16_t status, std::ostream& out) {
    const std::string name = devevaStatusName(status, out);
    out << cformat("[ERROR] - %s: %s\n", label, name.c_str());
}

// A null context falls back to std::cout and a null text prints an empty line. initDevevaDevice
// registers the address of its out here, so that stream must live as long as the SDK can still log
// for the camera.
bool onDevevaLogMessage(void* context, const char* text) {
    std::ostream& out = context ? *static_cast<std::ostream*>(context) : std::cout;
    out << (text ? text : "") << "\n";
    return false;
}

// Builds the event line first but returns it after the data lines. Id 0x0002 with length 1 and the
// byte 0x0A gives "Event: len: 1", "Event: data: 0A" and then the trigger line.
std::string devevaChannelEventText(std::uint8_t cameraNumber, const GEVEventRecord& event) {
    std::string line = cformat("[INFO] - Message Channel Device %d -> ", cameraNumber);
    switch (event.id) {
        case 0x0002: line += "trigger event"; break;
        case 0x0005: line += "stream channel start of transfer"; break;
        case 0x0006: line += "stream channel end of transfer"; break;
        case 0x0007: line += "primary application switchover has been granted."; break;
        case 0x0008: line += "indicates that the link speed has changed."; break;
        case 0x0009: line += "execution of a Scheduled Action Command was late"; break;
        default:
            // Ids not listed above are sorted by range: 0x8001 to 0x8FFF are errors, 0x9000 and up
            // are device-specific and shown with their number. The rest, 0x8000 among them, are
            // unknown.
            if (event.id >= 0x8001 && event.id <= 0x8FFF)
                line += "error event";
            else if (event.id >= 0x9000)
                line += "device-specific event: " + cformat("0x%04X", event.id);
            else
                line += "unknown event";
    }
    std::string text;
    if (event.length != 0) {
        text += cformat("Event: len: %d\n", event.length);
        // A length with a null data pointer still prints the len line, but no bytes.
        for (std::uint16_t i = 0; event.data && i < event.length; ++i)
            text += cformat("Event: data: %02X\n", event.data[i]);
    }
    return text + line + "\n";
}

// The callback has no context argument, so it prints to std::cout and not to the stream given to
// initDevevaDevice. A null event is ignored.
bool onDevevaChannelEvent(std::uint8_t cameraNumber, const GEVEventRecord* event) {
    if (event) std::cout << devevaChannelEventText(cameraNumber, *event);
    return false;
}

// Both results are dropped, as this also runs on failure paths where the stream channel was not
// opened yet.
void closeDevevaCamera(std::uint8_t cameraNumber) {
    GEVCloseStreamChannel(cameraNumber);
    GEVClose(cameraNumber);
}

// A failed search and a search that finds nothing both return an empty list and differ only in the
// printed message. Each entry is copied into its own SDevice, so it outlives the SDK's list, which
// is freed on return.
DeviceList discoverDevevaDevices(std::ostream& out) {
    DeviceList devices;
    auto list = std::make_unique<GEVDiscoveryList>();
    const std::uint16_t status = GEVDiscovery(list.get(), 0, 200, 0, 0);
    if (status != 0) {
        out << cformat("[ERROR] - GEVDiscovery error: %04X\n", status);
        return devices;
    }
    if (list->count == 0) {
        out << "[INFO] - No GigE Vision camera found.\n";
        return devices;
    }
    // The count comes from the SDK, so the second bound keeps the index below kMaxCameras. The
    // order matters, since camera number n later selects entry n - 1.
    for (std::uint32_t i = 0; i < list->count && i < kMaxCameras; ++i) {
        auto d = std::make_shared<SDevice>();
        d->cameraEntry = list->cameras[i];
        d->name = field(d->cameraEntry.adapterName, sizeof d->cameraEntry.adapterName);
        devices.push_back(std::move(d));
    }
    return devices;
}

// With fewer than two devices nothing is asked, so cameraNumber can come back unchanged, 0
// included, and the caller has to handle that.
void listDevevaDevices(const DeviceList& devices, bool ask, LegacySettings& settings, DevevaIo io) {
    int number = 1;
    for (const auto& device : devices) {
        const auto& e = entryOf(*device).cameraEntry;
        io.out << "\n\n" << cformat("[INFO] - Device: %d\n", number++);
        // In this list the arrays decay to pointers and lose their size, so the bound of 32 is
        // given by hand.
        for (const auto* text : {e.manufacturer, e.model, e.version})
            io.out << cformat("[INFO] - %s\n", field(text, 32).c_str());
        io.out << cformat("[INFO] - IP: %s\n", dotted(e.ip).c_str())
               << cformat("[INFO] - Adapter-IP: %s\n", dotted(e.adapterIp).c_str())
               << cformat("[INFO] - Adapter-Mask: %s\n", dotted(e.adapterMask).c_str())
               << cformat("[INFO] - Adapter-Name: %s\n", field(e.adapterName, sizeof e.adapterName).c_str());
    }
    if (devices.size() < 2 || !ask) return;
    // One line: the number, and whatever else was typed on it is dropped.
    const char* line = readLine(io.console, io.out, "Select Device: ", "");
    int chosen = 0;
    // Input that does not start with a number, such as an empty line, leaves cameraNumber as it
    // was.
    if (std::sscanf(line, "%d", &chosen) == 1) {
        settings.cameraNumber = static_cast<std::uint8_t>(chosen);
        // 0 never names a camera; the first one is meant.
        if (settings.cameraNumber == 0) settings.cameraNumber = 1;
    }
    io.out << cformat("camera: %d\n", settings.cameraNumber);
}

// A failed GEVInit returns directly; later failures go through fail, which closes the camera
// before handing back the status. The camera number and the device must belong together: the
// number addresses the SDK, the entry supplies the network data.
std::uint16_t initDevevaDevice(const Device& device, LegacySettings& settings, std::ostream& out) {
    const std::uint8_t cam = settings.cameraNumber;
    const auto& e = entryOf(device).cameraEntry;
    GEVInitRecord record{};
    record.cameraIp = e.ip;
    // GEVOpenStreamChannel below is given the same port; change both together.
    record.streamPort = 49150;
    record.messagePort = 49149;
    record.adapterIp = e.adapterIp;
    record.adapterMask = e.adapterMask;
    // Copies the whole fixed array, so the entry's name array must be at least as large as the
    // record's.
    std::memcpy(record.adapterName, e.adapterName, sizeof record.adapterName);
    std::uint16_t status = GEVInit(cam, &record, onDevevaLogMessage, &out, 1);
    if (status != 0) {
        printDevevaError("GEVInit", status, out);
        return status;
    }
    // Captures status by reference and so reports the value assigned in the condition just before
    // the call.
    auto fail = [&](const char* label) {
        printDevevaError(label, status, out);
        closeDevevaCamera(cam);
        return status;
    };
    if ((status = GEVSetDetailedLog(cam, 0)) != 0) return fail("GEVSetDetailedLog");
    if ((status = GEVInitXml(cam)) != 0) return fail("GEVInitXml");
    // The message channel and packet resend are optional: a camera without them is noted and the
    // initialisation goes on.
    if (GEVOpenMessageChannel(cam, onDevevaChannelEvent) == STATUS_NOT_SUPPORTED)
        out << "[INFO] - Message channel not Supported\n";
    if ((status = GEVOpenStreamChannel(cam, e.adapterIp, 49150, 0)) != 0) return fail("GEVOpenStreamChannel");
    if (GEVSetPacketResend(cam, 0) == STATUS_NOT_SUPPORTED) out << "[INFO] - Packet resend not Supported\n";
    return 0;
}

// Failures are of two kinds. The heartbeat calls are fatal: they print, close the camera and
// return the status. Calls wrapped in report only print, and the set-up carries on. The return
// type is wider than a status, so -1 cannot collide with an SDK code.
std::int32_t setupDevevaDevice(Device& device, LegacySettings& settings, DevevaIo io) {
    std::ostream& out = io.out;
    const std::uint8_t cam = settings.cameraNumber;
    std::uint16_t status = 0;
    auto fatal = [&](const char* label) -> std::int32_t {
        printDevevaError(label, status, out);
        closeDevevaCamera(cam);
        return status;
    };
    auto report = [&](const char* label, std::uint16_t s) {
        if (s != 0) printDevevaError(label, s, out);
    };

    // A rate of 0 expresses no wish, and the device keeps its own. The read-back then stores the
    // rate in force in either case.
    if (settings.heartBeatRate != 0 && (status = GEVSetHeartbeatRate(cam, settings.heartBeatRate)) != 0)
        return fatal("GEVSetHeartbeatRate");
    if ((status = GEVGetHeartbeatRate(cam, &settings.heartBeatRate)) != 0) return fatal("GEVGetHeartbeatRate");

    GEVChannelParameter channel{};
    channel.maxPendingMs = 5000;
    channel.retries = 3;
    channel.ackTimeoutMs = 200;
    channel.flags = 0;
    channel.imageTimeoutMs = 4000;
    report("GEVSetChannelParameter", GEVSetChannelParameter(cam, &channel));

    if (!settings.useSwir) {
        report("GEVSetPacketsOutOfOrder", GEVSetPacketsOutOfOrder(cam, 10));
        report("GEVSetPacketsOutOfOrder (GevSCPD)", GEVSetFeatureInteger(cam, "GevSCPD", 0));
    }

    GEVFeatureParameter parameter{};
    status = GEVGetFeatureParameter(cam, "GevSCPSPacketSize", &parameter);
    if (status != 0) {
        printDevevaError("GEVGetFeatureParameter (GevSCPSPacketSize)", status, out);
    } else {
        // kNoLimit is tested before the cast to 16 bits and replaced by 0 or 20000. An increment
        // of 1 is widened to 4, so limits 1000 and 9000 with increment 1 are searched from 1000 to
        // 9000 in steps of 4.
        const std::uint16_t minimum = parameter.minimum == kNoLimit ? 0 : std::uint16_t(parameter.minimum);
        const std::uint16_t maximum = parameter.maximum == kNoLimit ? 20000 : std::uint16_t(parameter.maximum);
        const std::uint16_t step = parameter.increment == 1 ? 4 : parameter.increment;
        std::uint16_t found = 0;
        status = GEVTestFindMaxPacketSize(cam, &found, minimum, maximum, step);
        if (status != 0) {
            const std::string name = devevaStatusName(status, out);
            out << "\n"
                << kBangRow << "\n"
                << cformat("[ERROR] - GEVTestFindMaxPacketSize: %s\n", name.c_str()) << kBangRow << "\n\n"
                << kFirewallHint;
        } else {
            // Stored only after a successful test; otherwise the earlier size stays.
            settings.packetSize = found;
        }
        // found starts at 0, so this covers a failed test that wrote nothing as well as one that
        // succeeded without a usable size. Only a lower-case y goes on; the -1 of an ended input
        // counts as a refusal.
        if (found == 0) {
            out << kBangRow << "\n[ERROR] - GEVTestFindMaxPacketSize: \n"
                << kBangRow << "\n\n"
                << kFirewallHint << "Do you want to continue with the test(Not recommended!)?\n"
                << "Press y(es) or n(o)\n";
            // The question has to be on the screen before readKey waits for the answer.
            out.flush();
            if (io.console.readKey() != 'y') {
                GEVClose(cam);
                return -1;
            }
            out << cformat("[INFO] - Find maximal packet size: %d.\n", found);
        }
    }

    // With useSwir set these features are not read, and the matching fields of device keep what
    // they held.
    if (!settings.useSwir) {
        report("GEVGetFeatureBoolean (DevicePackageConsistency)",
               GEVGetFeatureBoolean(cam, "DevicePackageConsistency", &device.packageConsistency));
        report("GEVGetFeatureString (DeviceZuzaroFileVersion)",
               GEVGetFeatureString(cam, "DeviceZuzaroFileVersion", device.zuzaroFileVersion));
        report("GEVGetFeatureString (DevicePackageVersion)",
               GEVGetFeatureString(cam, "DevicePackageVersion", device.packageVersion));
        report("GEVGetFeatureString (DeviceFPGAVersion)",
               GEVGetFeatureString(cam, "DeviceFPGAVersion", device.fpgaVersion));
    }
    report("GEVGetFeatureString (DeviceFirmwareVersion)",
           GEVGetFeatureString(cam, "DeviceFirmwareVersion", device.firmwareVersion));

    // As with the heartbeat, 0 leaves the count alone. The count read back decides later how many
    // buffers the measurement provides.
    if (settings.ringBufferCount != 0) report("GEVSetBufferCount", GEVSetBufferCount(cam, settings.ringBufferCount));
    report("GEVGetBufferCount", GEVGetBufferCount(cam, &settings.ringBufferCount));
    return 0;
}

// Each value is stored as soon as it is read. After a failure at PixelFormat, the new width and
// height are already in settings while pixel format, depth and payload size are still the old
// ones.
std::uint16_t readDevevaImageFormat(std::uint8_t cam, LegacySettings& settings, std::ostream& out) {
    std::int64_t value = 0;
    std::uint16_t status = GEVGetFeatureInteger(cam, "Width", &value);
    if (status != 0) {
        printDevevaError("GEVGetFeatureInteger (Width)", status, out);
        return status;
    }
    settings.width = std::uint32_t(value);
    if ((status = GEVGetFeatureInteger(cam, "Height", &value)) != 0) {
        out << cformat("[ERROR] - GEVGetFeatureInteger(Height) error: %s\n", devevaStatusName(status, out).c_str());
        return status;
    }
    settings.height = std::uint32_t(value);
    if ((status = GEVGetFeatureInteger(cam, "PixelFormat", &value)) != 0) {
        out << cformat("[ERROR] - GEVGetFeatureInteger(PixelFormat) error: %s\n",
                       devevaStatusName(status, out).c_str());
        return status;
    }
    settings.pixelFormat = std::uint32_t(value);
    // Bits 16 to 23 of a GigE Vision pixel format hold the bits per pixel; the shift by 19 takes
    // them in whole bytes. 0x01080001 >> 19 is 33, & 31 leaves 1, times 8 gives 8. 0x02180014
    // gives 67, then 3, then 24.
    settings.bitsPerPixel = std::uint8_t(((settings.pixelFormat >> 19) & 31) * 8);
    out << cformat("[INFO] - Width: %d\n", settings.width) << cformat("[INFO] - Height: %d\n", settings.height)
        << cformat("[INFO] - BPP: %d\n", settings.bitsPerPixel)
        << cformat("[INFO] - PixelFormat: %08X\n", settings.pixelFormat);
    // A failure here leaves the format values above in place and shows only in the message and the
    // returned status.
    if ((status = GEVGetFeatureInteger(cam, "PayloadSize", &value)) != 0)
        out << cformat("[ERROR] - GEVGetFeatureInteger(PayloadSize) error: %s\n",
                       devevaStatusName(status, out).c_str());
    else
        settings.payloadSize = std::uint32_t(value);
    return status;
}

}  // namespace QD::Benchmoor::Deprecated
