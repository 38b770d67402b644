/*
 * Test knobs of the mock GenTL producer (testing/mockproducer).
 *
 * The producer is a .cti that emulates a transport layer with interfaces,
 * cameras and data streams. Tests drive it through GenTL like any consumer
 * and reach behind it through the mockctl_* functions below, which every
 * copy of the producer exports. A test that loads the producer by path
 * gets the same library instance with dlopen(path, RTLD_NOW | RTLD_NOLOAD)
 * and resolves the knobs with MockControl (C++) or dlsym.
 *
 * Configuration: GCInitLib reads the environment variable
 * MOCKPRODUCER_CONFIG and then MOCKPRODUCER_CONFIG_<TAG> (TAG names the
 * built copy, see below), each a list of key=value pairs split by ';'.
 * An unknown key or a bad value makes GCInitLib fail with
 * GC_ERR_INVALID_PARAMETER; GCGetLastError then names the key.
 *
 *   id=TEXT          TL_INFO_ID (default: the copy's own, see below)
 *   interfaces=N     interfaces, 0..4 (1)
 *   devices=N        cameras per interface, 0..20 (1)
 *   endian=big|little  byte order of the camera port (little)
 *   url=K[+K...]     description URLs of every port, in order; K is
 *                    local, zip, file or other (an unknown scheme) (local)
 *                    or badzip (a .zip URL over the plain text) or huge
 *                    (a local URL claiming 0xFFFFFFFFFFFFFFF0 bytes);
 *                    url=none: no URL at all
 *   zipaddr=N        register address of the zipped description, decimal
 *                    (0x18000000)
 *   vendor=, model=  DEVICE_INFO_VENDOR/MODEL and the camera's
 *                    DeviceVendorName/DeviceModelName (Brindlemar, MockCam LS-4k)
 *   serial=TEXT      serial prefix; camera i gets TEXT + i+1 in 4 digits (4104)
 *   access=N         fixed DEVICE_INFO_ACCESS_STATUS answer (unset: 1, or 5/6 when open)
 *   reopen=0|1       1: a second IFOpenDevice of an open camera returns the
 *                    same handle; 0: refused with GC_ERR_RESOURCE_IN_USE (0).
 *                    IFOpenDevice takes READONLY (port writes refused),
 *                    CONTROL and EXCLUSIVE; other flags: GC_ERR_INVALID_PARAMETER
 *   camstart=0|1     1: frames flow only after the camera's AcquisitionStart (0)
 *   period_us=N      frame period of a started stream; 0: frames only on
 *                    mockctl_trigger (1000)
 *   stop_polls=N     reads of 0xAA00 that answer 1 after AcquisitionStop;
 *                    -1: it never clears (2)
 *   filebuf=N        length of FileAccessBuffer, 1..1048576 (256)
 *   width=, height=  initial Width (8..4096, multiple of 8) and Height (1..1024) (64, 4)
 *   infoblock=none|first|line  info block written into each image (none)
 *   buffersize=N     value of the stream's BufferSize feature (0)
 *   streams=N        data streams per camera, "Stream0".."Stream<N-1>", 1..4 (1);
 *                    each runs on its own; trigger feeds every started one
 *   definespayload=0|1  STREAM_INFO_DEFINES_PAYLOADSIZE (1)
 *   cmd_busy_reads=N reads for which a command register still answers 1
 *                    after it was executed (0)
 *   tsfreq=N         DEVICE_INFO_TIMESTAMP_FREQUENCY in Hz (1000000000)
 *   without=F[+F...] the camera description lacks these features (their
 *                    category entries and elements), e.g. AcquisitionAbort
 *   firmware=T[+T...] DeviceFirmwareVersion of camera 0, 1, ..; the last text
 *                    serves the cameras beyond the list (1.7.3)
 *   manifest=TEXT    DeviceManifestPrimaryURL (0x04E0, 64 bytes) (empty)
 *   maintpw=HEX      the camera's maintenance rule on 0xA3E4: writing HEX
 *                    sets it to 1, writing 1 while it is 1 sets it to 0, other
 *                    values leave it; each written value is kept at 0xA3E8.
 *                    Unset: 0xA3E4 is a plain register
 *
 * Built copies (all in <build>/bin/mockproducer/, never installed):
 *   mockproducer.cti           TAG GENERIC, id "mockproducer.cti"
 *   gevtls2i.cti               TAG S2I, id "gevtls2i.cti"
 *   mock_kithara.cti           TAG KITHARA, id "mock_kithara_producer.cti"
 *   tavrin_producer.cti        TAG TAVRIN, id "tavrin_producer.cti", exports
 *                              the 13 tavrin* functions
 *   tavrin_partial.cti         TAG TAVRIN_PARTIAL, like TAVRIN without
 *                              tavrinIsRecordingAvailable and tavrinSetFrameRate
 *   mock_noinit.cti            TAG NOINIT, no GCInitLib export
 *   mock_noeventdata.cti       TAG NOEVENTDATA, no EventGetData export
 *
 * Names: interfaces "mockif<i>", cameras "MockDev_<serial>", data
 * streams "Stream0".. per camera (see streams=); port names "TLPort", "InterfacePort",
 * "DevicePort", "StreamPort" and "Device" (the camera). Lists are empty
 * until TLUpdateInterfaceList / IFUpdateDeviceList. TL type "GEV".
 *
 * Emulated camera (remote port "Device", 32-bit registers in the port's
 * byte order): Width 0x0100, Height 0x0104, PixelFormat 0x0108 (Mono8,
 * Mono12, Mono16, RGB8, BayerRG8), PayloadSize 0x010C, ExposureTime 0x0120 (double), AcquisitionStart/Stop/Abort
 * 0x0130/0x0134/0x0138, TLParamsLocked 0x013C, GevSCPSPacketSize 0x0140,
 * UserSetSelector/Load/Save 0x0144/0x0148/0x014C, RegionMode 0x0150+4*region,
 * OffsetX 0x0160+4*region, LUTSelector 0x0170, LUTEnable 0x0180+4*lut,
 * ImageCalibrationMode 0x0190, DeviceLinkHeartbeatTimeout 0x01A0 (double),
 * DeviceHealthCounter 0x01B0 (polled), ZuzaroRegionWidth 0x01C0, DeviceStatus
 * 0x01D0 (not cached), DeviceReset 0x01D4 (only recorded), FrameCount 0x01E8 (frames delivered on all streams since the last
 * AcquisitionStart), AcquisitionBurstFrameCount 0x01EC (0..255, stored),
 * InfoBlockMode 0x01F0 (Off, Firstline, Eachline; stored only, see
 * infoblock=), start refusal 0x01F4 (no feature: non-zero makes an
 * AcquisitionStart fail with GC_ERR_ERROR and sets DeviceErrorCode and
 * DeviceErrorMessage to that value), firmware texts
 * DevicePackageVersion/PackageDescription/FirmwareVersion/ProductNumber
 * 0x0400/0x0420/0x0460/0x0480 and DevicePackageConsistency 0x04A0,
 * DeviceErrorCode 0x04C0 and DeviceErrorMessage 0x04C4 (entries NoError 0,
 * SensorTemperature 42, TriggerOverrun 255; both set by tests),
 * GevHeartbeatTimeout 0x0938 (3000), file access
 * 0x0200..0x0224, FileAccessBuffer 0x100000, maintenance mode 0xA3E4,
 * write window 0xA184/0xA188, read window 0xA18C/0xA190, acquisition-stop
 * status 0xAA00. Width/Height/PixelFormat/RegionMode/OffsetX refuse writes
 * with GC_ERR_ACCESS_DENIED while TLParamsLocked is 1.
 *
 * Images: byte b of pixel x on line y of frame f holds (x + y + f) mod 2^bits
 * of the pixel format (plus 64 * k on stream k) (16-bit formats little-endian, RGB8 all three bytes);
 * frame IDs count from 1 at each DSStartAcquisition and advance also for
 * frames lost to an underrun; BUFFER_INFO_TIMESTAMP is f * tsfreq / 1000 and
 * BUFFER_INFO_TIMESTAMP_NS is f * 1000000. With infoblock=first the first
 * line holds the first-line block (pixel i at byte 3*i: [1..2] major 1,
 * [3..4] minor 2, [6..7] f mod 65536, [11..13] line time 1000, [14..17] f);
 * with infoblock=line each line starts with the per-line block (mono: byte
 * [1..2] continuous line count f*height+y, [3..4] 100, [5..7] f; RGB8:
 * pixel 0 = count, 1 = y, 2 = line time 1000, 3 = f, each 24-bit).
 *
 * Error and module events carry a MockEventData record; EVENT_DATA_ID is
 * the numeric ID as decimal text, EVENT_DATA_VALUE the text, EVENT_DATA_NUMID
 * the numeric ID. New-buffer events answer EVENT_DATA_NUMID with the frame ID.
 *
 * Every knob returns a GenTL status: 0, GC_ERR_NOT_INITIALIZED (-1002)
 * before GCInitLib, GC_ERR_INVALID_INDEX (-1017) for a camera index beyond
 * the emulated ones, GC_ERR_INVALID_PARAMETER (-1009) for bad arguments.
 * Cameras are numbered across interfaces: interface i, camera j is
 * i * devices + j.
 */
#ifndef BRINDLE_MOCKPRODUCER_CONTROL_H
#define BRINDLE_MOCKPRODUCER_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MOCKCTL_ANY_ADDRESS UINT64_MAX

/* File operation statuses of FileOperationStatus. */
#define MOCKCTL_FILE_SUCCESS 0
#define MOCKCTL_FILE_FAILURE 1
#define MOCKCTL_FILE_FATAL 2

/* Module of mockctl_post_event. */
#define MOCKCTL_MODULE_SYSTEM 0
#define MOCKCTL_MODULE_INTERFACE 1
#define MOCKCTL_MODULE_DEVICE 2
#define MOCKCTL_MODULE_STREAM 3

typedef struct MockCounters {
    uint64_t framesDelivered;  /* buffers filled and put in the output queue */
    uint64_t underruns;        /* frames lost because no buffer was queued */
    uint64_t buffersAnnounced; /* DSAnnounceBuffer and DSAllocAndAnnounceBuffer */
    uint64_t buffersRevoked;
    uint64_t buffersQueued;  /* successful DSQueueBuffer calls */
    uint64_t eventKills;     /* EventKill on any event of the camera's stream */
    uint64_t portReads;      /* camera port reads that reached the camera */
    uint64_t portWrites;     /* camera port writes that reached the camera */
    uint64_t deviceOpens;    /* successful IFOpenDevice */
    uint64_t lastOpenFlags;  /* access flags of the last IFOpenDevice, also a refused one */
    uint64_t fileOperations; /* FileOperationExecute runs */
} MockCounters;

typedef struct MockEventData {
    uint64_t numericId;
    char text[120];
} MockEventData;

/* Number of emulated cameras (all interfaces). */
int32_t mockctl_device_count(void);
int32_t mockctl_counters(uint32_t dev, MockCounters* out);
/* status != 0: every port call of the camera (remote and local device port)
 * fails with that status and its stream delivers nothing; 0 plugs it back. */
int32_t mockctl_unplug(uint32_t dev, int32_t status);
/* The next count camera port writes (reads) touching address, or any
 * address with MOCKCTL_ANY_ADDRESS, fail with status (0: GC_ERR_IO). */
int32_t mockctl_fail_writes(uint32_t dev, uint64_t address, uint32_t count, int32_t status);
int32_t mockctl_fail_reads(uint32_t dev, uint64_t address, uint32_t count, int32_t status);
/* The next count IFClose (module MOCKCTL_MODULE_INTERFACE) or DevClose
 * (MOCKCTL_MODULE_DEVICE) calls fail with status (0: GC_ERR_BUSY) and leave
 * the module open; count 0 ends the refusal. */
int32_t mockctl_refuse_close(int32_t module, uint32_t count, int32_t status);
/* A 32-bit camera register as a host value, without side effects. */
int32_t mockctl_reg_get(uint32_t dev, uint64_t address, uint32_t* value);
int32_t mockctl_reg_set(uint32_t dev, uint64_t address, uint32_t value);
/* The camera's file store, by FileSelector entry name. */
int32_t mockctl_file_put(uint32_t dev, const char* name, const void* data, size_t size);
/* Copies at most cap bytes; returns the file's size, or -1 when absent. */
int64_t mockctl_file_get(uint32_t dev, const char* name, void* buf, size_t cap);
/* After skip further read or write file operations, the next one reports
 * FileOperationResult = result (result < 0: the true count) and
 * FileOperationStatus = status. */
int32_t mockctl_file_inject(uint32_t dev, uint32_t skip, int64_t result, int32_t status);
/* Sum modulo 2^32 of the data as 32-bit little-endian words (a final
 * partial word is zero-padded): what FileChecksum reports. */
uint32_t mockctl_checksum(const void* data, size_t size);
/* With period_us=0: lets the camera's started streams produce frames. */
int32_t mockctl_trigger(uint32_t dev, uint32_t frames);
/* Fires an error (0) or module (5) event on a module of the camera. */
int32_t mockctl_post_event(uint32_t dev, int32_t module, int32_t eventType, uint64_t numericId, const char* text);
/* Lists only the first count cameras of an interface (at most the
 * configured number); the next IFUpdateDeviceList reports the change. */
int32_t mockctl_set_listed_devices(uint32_t interfaceIndex, uint32_t count);
/* Overwrites STREAM_INFO_NUM_DELIVERED and STREAM_INFO_NUM_UNDERRUN. */
int32_t mockctl_set_stream_counters(uint32_t dev, uint64_t delivered, uint64_t underruns);

/* Recording functions (tavrin* exports): their status result, the answer
 * of tavrinIsRecordingAvailable and the value of tavrinReadRecording. */
void mockctl_tavrin_set(int32_t status, int32_t available, uint64_t readValue);
/* The calls so far, one line each, as name(args): integers in decimal,
 * 64-bit pass-through values as 0x-hex, booleans as 0/1. Returns the full
 * length; copies at most cap - 1 bytes plus a zero. */
size_t mockctl_tavrin_log(char* buf, size_t cap);
void mockctl_tavrin_clear_log(void);

#ifdef __cplusplus
} /* extern "C" */

#include <dlfcn.h>

/* Resolves the knobs from a loaded copy of the producer. */
struct MockControl {
// clang-format off
#define MOCKCTL_FUNCTIONS(X)                                                              \
  X(device_count) X(counters) X(unplug) X(fail_writes) X(fail_reads) X(reg_get)           \
  X(reg_set) X(file_put) X(file_get) X(file_inject) X(checksum) X(trigger) X(post_event) \
  X(set_listed_devices) X(set_stream_counters) X(tavrin_set) X(tavrin_log) X(tavrin_clear_log) \
  X(refuse_close)
// clang-format on
#define MOCKCTL_MEMBER(n) decltype(&mockctl_##n) n = nullptr;
    MOCKCTL_FUNCTIONS(MOCKCTL_MEMBER)
#undef MOCKCTL_MEMBER

    explicit MockControl(void* library) {
#define MOCKCTL_RESOLVE(n) n = reinterpret_cast<decltype(n)>(dlsym(library, "mockctl_" #n));
        if (library) {
            MOCKCTL_FUNCTIONS(MOCKCTL_RESOLVE)
        }
#undef MOCKCTL_RESOLVE
    }
    /* True when every knob resolved. */
    bool ok() const {
        bool all = true;
#define MOCKCTL_CHECK(n) all = all && n != nullptr;
        MOCKCTL_FUNCTIONS(MOCKCTL_CHECK)
#undef MOCKCTL_CHECK
        return all;
    }
};
#endif

#endif /* BRINDLE_MOCKPRODUCER_CONTROL_H */
