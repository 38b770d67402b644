// DevevaLib-shaped camera library over our GigE Vision client and node maps.
// Cameras are addressed by a camera number (1..255) chosen by the caller at
// GEVInit; every call returns a 16-bit status, 0 on success. IPv4 addresses in
// the records are in network byte order (as in_addr.s_addr holds them).
#pragma once

#include <cstddef>
#include <cstdint>

namespace devevalib {

// ---- statuses ----
inline constexpr uint16_t STATUS_OK = 0x0000;
// Device statuses of the control protocol pass through unchanged (0x8001..0x8012, 0x8FFF).
inline constexpr uint16_t STATUS_NOT_IMPLEMENTED = 0x8001;
inline constexpr uint16_t STATUS_INVALID_PARAMETER = 0x8002;
inline constexpr uint16_t STATUS_WRITE_PROTECT = 0x8004;
inline constexpr uint16_t STATUS_ACCESS_DENIED = 0x8006;
inline constexpr uint16_t STATUS_BUSY = 0x8007;
inline constexpr uint16_t STATUS_DATA_OVERRUN = 0x800D;
inline constexpr uint16_t STATUS_ERROR = 0x8FFF;
inline constexpr uint16_t STATUS_CAMERA_NOT_INIT = 0xC001;
inline constexpr uint16_t STATUS_CAMERA_ALWAYS_INIT = 0xC002;
inline constexpr uint16_t STATUS_CANNOT_CREATE_SOCKET = 0xC003;
inline constexpr uint16_t STATUS_SEND_ERROR = 0xC004;
inline constexpr uint16_t STATUS_TIMEOUT = 0xC008;
inline constexpr uint16_t STATUS_SOCKET_ERROR = 0xC009;
inline constexpr uint16_t STATUS_CANNOT_START_THREAD = 0xC00B;
inline constexpr uint16_t STATUS_CANNOT_OPEN_DRIVER = 0xC00D;
inline constexpr uint16_t STATUS_GRAB_ERROR = 0xC010;
inline constexpr uint16_t STATUS_XML_READ_ERROR = 0xC012;
inline constexpr uint16_t STATUS_XML_OPEN_ERROR = 0xC013;
inline constexpr uint16_t STATUS_FEATURE_NOT_AVAILABLE = 0xC01D;
inline constexpr uint16_t STATUS_NOT_SUPPORTED = 0xC020;
inline constexpr uint16_t STATUS_ALLREADY_OPEN = 0xC02B;
inline constexpr uint16_t STATUS_TEST_PACKET_DATA_ERROR = 0xC02C;
inline constexpr uint16_t STATUS_FEATURE_NOT_FLOAT = 0xC02D;
inline constexpr uint16_t STATUS_XML_NOT_INIT = 0xC030;

// ---- records ----
inline constexpr size_t kMaxCameras = 255;

struct GEVCameraEntry {     // 420 bytes
    uint32_t ip;            // +0
    char manufacturer[32];  // +4
    char model[32];         // +36
    char version[32];       // +68
    uint32_t adapterIp;     // +100
    uint32_t adapterMask;   // +104
    uint8_t mac[6];         // +108
    uint8_t reserved1[10];
    char adapterName[260];  // +124
    char serial[32];        // +384
    uint32_t reserved2;     // +416
};
static_assert(sizeof(GEVCameraEntry) == 420);
static_assert(offsetof(GEVCameraEntry, adapterName) == 124 && offsetof(GEVCameraEntry, serial) == 384);

struct GEVDiscoveryList {  // 107104 bytes
    uint32_t count;
    GEVCameraEntry cameras[kMaxCameras];
};
static_assert(sizeof(GEVDiscoveryList) == 107104);

struct GEVInitRecord {
    uint32_t cameraIp;      // +0
    uint16_t streamPort;    // +4 host port for the stream (0: any)
    uint16_t messagePort;   // +6 host port for the message channel
    uint32_t adapterIp;     // +8
    uint32_t adapterMask;   // +12
    char adapterName[260];  // +16
};
static_assert(offsetof(GEVInitRecord, adapterName) == 16);

struct GEVChannelParameter {  // 24 bytes
    uint32_t reserved;        // +0
    uint32_t maxPendingMs;    // +4  cap on waits the camera extends with PENDING_ACK
    uint8_t retries;          // +8  further attempts after an acknowledge timeout
    uint8_t reserved2[3];
    uint32_t ackTimeoutMs;    // +12 wait for one acknowledge
    uint32_t flags;           // +16 must be 0
    uint32_t imageTimeoutMs;  // +20 longest wait of an image fetch
};
static_assert(sizeof(GEVChannelParameter) == 24);

inline constexpr int64_t kNoLimit = -1;  // all ones: the feature gives no such limit

enum GEVFeatureType : uint32_t {
    GEV_FT_INTEGER = 1,
    GEV_FT_FLOAT,
    GEV_FT_BOOLEAN,
    GEV_FT_STRING,
    GEV_FT_ENUMERATION,
    GEV_FT_COMMAND,
    GEV_FT_OTHER
};

struct GEVFeatureParameter {  // 64 bytes
    int64_t value;            // +0 integer value (rounded for floats)
    int64_t minimum;          // +8  kNoLimit: none
    int64_t maximum;          // +16 kNoLimit: none
    double floatValue;        // +24
    uint32_t type;            // +32 GEVFeatureType
    uint16_t increment;       // +36 1 when the feature gives none; 0xFFFF when wider
    uint8_t writable;         // +38
    uint8_t readable;         // +39
    char unit[24];            // +40
};
static_assert(sizeof(GEVFeatureParameter) == 64 && offsetof(GEVFeatureParameter, increment) == 36);

struct GEVImageInfo {          // 48 bytes
    uint64_t imageNumber;      // +0 block id as the camera sent it
    uint64_t timestamp;        // +8
    uint32_t width, height;    // +16, +20
    uint32_t pixelFormat;      // +24
    uint32_t size;             // +28 bytes received into the buffer
    uint32_t packetsExpected;  // +32
    uint32_t packetsReceived;  // +36
    uint32_t missingPackets;   // +40
    uint32_t reserved;         // +44
};
static_assert(sizeof(GEVImageInfo) == 48 && offsetof(GEVImageInfo, missingPackets) == 40);

struct GEVEventRecord {
    uint16_t id;  // +0
    uint16_t reserved[3];
    uint64_t timestamp;   // +8
    uint64_t blockId;     // +16
    const uint8_t* data;  // +24
    uint16_t length;      // +32
};
static_assert(offsetof(GEVEventRecord, data) == 24 && offsetof(GEVEventRecord, length) == 32);

using GEVLogCallback = bool (*)(void* context, const char* text);
using GEVEventCallback = bool (*)(uint8_t cameraNumber, const GEVEventRecord* event);

// ---- discovery ----
// Finds cameras on every adapter that is up (directed broadcast) and at the
// unicast targets set below or in DEVEVALIB_DISCOVERY_TARGETS
// ("127.0.0.2,10.0.0.7"). flags and the reserved values must be 0.
uint16_t GEVDiscovery(GEVDiscoveryList* list, uint32_t flags, uint32_t timeoutMs, uint32_t reserved,
                      uint16_t reserved2);
void GEVSetDiscoveryTargets(const uint32_t* ips, size_t count);  // network byte order

// ---- camera life ----
// access: 0 monitor, 1 control, 2 exclusive.
uint16_t GEVInit(uint8_t cameraNumber, const GEVInitRecord* record, GEVLogCallback log, void* context, uint32_t access);
uint16_t GEVClose(uint8_t cameraNumber);                           // ends everything GEVInit began
uint16_t GEVSetDetailedLog(uint8_t cameraNumber, uint32_t level);  // 0: only failures reach the log callback
uint16_t GEVInitXml(uint8_t cameraNumber);
uint16_t GEVOpenMessageChannel(uint8_t cameraNumber, GEVEventCallback callback);  // STATUS_NOT_SUPPORTED
uint16_t GEVOpenStreamChannel(uint8_t cameraNumber, uint32_t hostIp, uint16_t hostPort, uint32_t channel);
uint16_t GEVCloseStreamChannel(uint8_t cameraNumber);
uint16_t GEVSetPacketResend(uint8_t cameraNumber, uint32_t on);
uint16_t GEVSetHeartbeatRate(uint8_t cameraNumber, uint32_t ms);
uint16_t GEVGetHeartbeatRate(uint8_t cameraNumber, uint32_t* ms);
uint16_t GEVSetChannelParameter(uint8_t cameraNumber, const GEVChannelParameter* parameter);
uint16_t GEVSetPacketsOutOfOrder(uint8_t cameraNumber, uint8_t packets);

// ---- filter driver: not present on this platform ----
uint16_t GEVInitFilterDriver(uint8_t cameraNumber);  // STATUS_CANNOT_OPEN_DRIVER
uint16_t GEVCloseFilterDriver(uint8_t cameraNumber);
uint16_t GEVGetFilterDriverVersion(uint8_t cameraNumber, uint8_t* major, uint8_t* minorPatch);

// ---- features (after GEVInitXml) ----
// Values convert by the node's type: an integer call on a float feature
// rounds, a float call on an integer feature must hold a whole number, and an
// enumeration takes and gives its entries' integer values.
uint16_t GEVGetFeatureInteger(uint8_t cameraNumber, const char* name, int64_t* value);
uint16_t GEVSetFeatureInteger(uint8_t cameraNumber, const char* name, int64_t value);
uint16_t GEVGetFeatureFloat(uint8_t cameraNumber, const char* name, double* value);
uint16_t GEVSetFeatureFloat(uint8_t cameraNumber, const char* name, double value);
uint16_t GEVGetFeatureBoolean(uint8_t cameraNumber, const char* name, uint32_t* value);
uint16_t GEVGetFeatureString(uint8_t cameraNumber, const char* name, char* text);  // 260 bytes
uint16_t GEVGetFeatureParameter(uint8_t cameraNumber, const char* name, GEVFeatureParameter* parameter);
uint16_t GEVExecuteCommand(uint8_t cameraNumber, const char* name);

// ---- packet size (after GEVOpenStreamChannel) ----
// Asks the camera for one test packet of its current packet size; *received
// is the size that arrived (0 none).
uint16_t GEVTestPacket(uint8_t cameraNumber, uint32_t* received);
// Largest minimum + k * step <= maximum whose test packet arrives; the camera
// keeps it. Sizes below 576 are not tried. *size is 0 when none passes.
uint16_t GEVTestFindMaxPacketSize(uint8_t cameraNumber, uint16_t* size, uint16_t minimum, uint16_t maximum,
                                  uint16_t step);

// ---- acquisition ----
uint16_t GEVSetBufferCount(uint8_t cameraNumber, uint16_t count);  // 1..4096, before GEVAcquisitionStart
uint16_t GEVGetBufferCount(uint8_t cameraNumber, uint16_t* count);
uint16_t GEVAcquisitionStart(uint8_t cameraNumber, uint32_t frames);  // frames: 0 continuous
uint16_t GEVAcquisitionStop(uint8_t cameraNumber);
// Next image into the caller's buffer, which holds PayloadSize bytes as read
// at acquisition start. STATUS_GRAB_ERROR: an incomplete image was delivered.
uint16_t GEVGetImage(uint8_t cameraNumber, GEVImageInfo* info, void* buffer);
// Announced buffers (before acquisition start): the next image goes into the
// free announced buffer announced first; hand it back with GEVQueueUserBuffer.
uint16_t GEVAnnounceUserBuffer(uint8_t cameraNumber, uint16_t index, void* buffer, uint32_t size);
uint16_t GEVGetImageUserBuffer(uint8_t cameraNumber, GEVImageInfo* info, uint8_t* index);
uint16_t GEVQueueUserBuffer(uint8_t cameraNumber, uint8_t index);
uint16_t GEVReleaseUserBuffers(uint8_t cameraNumber);

}  // namespace devevalib
