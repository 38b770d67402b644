// Records, codes and callback types of the VYX camera interface library.
//
// Every record here crosses the library boundary by address, so each field has an
// exact-width type and the layouts are pinned by static_asserts below. Texts are
// zero-terminated 8-bit strings in fixed arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Everything declared here is part of the library's interface.
#pragma GCC visibility push(default)

static_assert(sizeof(bool) == 1, "records carry bool as one byte");
static_assert(sizeof(void*) == 8, "records are laid out for 64-bit pointers");
static_assert(sizeof(double) == 8, "records carry 64-bit doubles");

namespace VYX {

// Result of every exported function: 0 success, negative failure.
using vyxErr = std::int32_t;

enum vyxErrCode : std::int32_t {
    Success = 0,
    NotInitialized = -100,
    InvalidState = -101,
    NotOpened = -102,
    NoImageDataAvailable = -103,
    NotFound = -104,
    InvalidParameter = -105,
    SystemNotAvailable = -106,
    FunctionNotAvailable = -107,
    Timeout = -108,
    Aborted = -109,
    FileOperationFailure = -110,
    FileOperationFatalError = -111,
    NoAccess = -112,
    WrongBufferSize = -113,
    InvalidBuffer = -114,
    ResourceInUse = -115,
    NotImplemented = -116,
    InvalidHandle = -117,
    IOError = -118,
    ParsingError = -119,
    InvalidValue = -120,
    ResourceExhausted = -121,
    OutOfMemory = -122,
    Busy = -123,
    Unknown = -200,
};

// A producer's own failure codes are offset from this value (0xF1000000).
inline constexpr vyxErr CustomErrorBase = static_cast<vyxErr>(0xF1000000u);

// Opaque module handle; 0 is never valid.
using vyxHandle = std::uint64_t;

// Which module of a handle a feature or register call addresses.
using vyxModuleLevel = std::uint32_t;
inline constexpr vyxModuleLevel VYX_TL_MODULE = 1;
inline constexpr vyxModuleLevel VYX_INTERFACE_MODULE = 2;
inline constexpr vyxModuleLevel VYX_DEVICE_MODULE = 3;        // the camera's node map
inline constexpr vyxModuleLevel VYX_LOCAL_DEVICE_MODULE = 4;  // the producer's device module
inline constexpr vyxModuleLevel VYX_STREAM_MODULE = 5;

enum vyxEventType : std::int32_t {
    VYX_EVT_NEWIMAGEDATA = 0,  // data streams only
    VYX_EVT_ERROR = 1,
    VYX_EVT_MODULE = 2,
};

enum vyxFeatureVisibility : std::int32_t {
    VYX_VISIBILITY_BEGINNER = 1,
    VYX_VISIBILITY_EXPERT = 2,
    VYX_VISIBILITY_GURU = 3,
    VYX_VISIBILITY_INVISIBLE = 5,
};

// Width, height, bytes per line, channels per pixel and PFNC pixel format.
struct vyxImageInfo {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t lineSize;
    std::uint32_t channels;
    std::uint32_t pixelFormat;
};

// One delivered image. The fields up to eventId are those of vyxEventData.
//
// A record handed out by the library points into producer memory and belongs to
// the library until vyxReleaseImage. A copy owns its own `data` and `eventData`
// blocks (allocated with std::malloc, released with std::free by the destructor).
struct __attribute__((visibility("default"))) vyxNewBufferEventData {
    std::int32_t eventType;
    std::uint64_t moduleHandle;
    std::int32_t moduleLevel;
    void* eventData;
    std::uint64_t eventDataSize;
    void* data;
    std::uint64_t dataSize;
    std::uint64_t eventId;
    std::uint64_t bufferHandle;
    std::uint64_t frameId;
    void* newBufferData;
    std::uint64_t timestampMs;
    std::uint64_t timestampNs;  // steady clock
    vyxImageInfo imageInfo;

    vyxNewBufferEventData() noexcept;
    // Deep copy of the image and the event data; other fields (newBufferData too)
    // are copied unchanged.
    vyxNewBufferEventData(const vyxNewBufferEventData& other);
    // The same deep copy; a block of this record that has the size needed is written over.
    vyxNewBufferEventData& operator=(const vyxNewBufferEventData& other);
    // The source is left all zero.
    vyxNewBufferEventData(vyxNewBufferEventData&& other) noexcept;
    vyxNewBufferEventData& operator=(vyxNewBufferEventData&& other) noexcept;
    ~vyxNewBufferEventData();
};

// Raw info block of an image: N pixels of three channel bytes, each widened to 64 bits.
struct vyxInfoBlockValue {
    std::uint64_t red;
    std::uint64_t green;
    std::uint64_t blue;
};

template <std::size_t N>
struct vyxInfoBlock {
    std::uint64_t deviceHandle;
    vyxInfoBlockValue values[N];
};

struct vyxDecodedInfoBlock {
    std::uint64_t continuousLineCount;
    std::uint64_t lineCount;
    std::uint64_t integerValue1;
    std::uint64_t integerValue2;
    std::uint64_t integerValue3;
    std::uint64_t integerValue4;
    std::uint64_t integerValue5;
    double lineTime;
    double fractionalValue;
    bool speedTooHigh;
    std::string version;
};

// Handed to the heartbeat callback.
struct vyxDeviceStatus {
    std::uint64_t deviceHandle;
    bool alive;
};

}  // namespace VYX

// The flat interface names these without the namespace.
using VYX::vyxErr;
using VYX::vyxHandle;
using VYX::vyxImageInfo;
using VYX::vyxModuleLevel;
using VYX::vyxNewBufferEventData;

inline constexpr std::size_t VYX_TEXT_SIZE = 512;
inline constexpr std::uint32_t VYX_MAX_DISCOVERED = 16;

// One discovered camera.
struct vyxDeviceInfo {
    char deviceID[512];
    char displayName[512];
    char model[512];
    char vendor[512];
    char serialNumber[512];
    char interfaceDisplayName[512];
    char interfaceID[512];
    char userDefinedName[512];
    char version[512];
    std::int64_t softwarePackageConsistent;
    char tlName[512];
    char tlDisplayName[512];
    char tlType[512];
    char tlPathName[512];
    char tlID[512];
    std::uint64_t tlPathSize;
    // GenTL device access status: 0 unknown, 1 read/write, 2 read-only, 3 no access,
    // 4 busy, 5 open read/write, 6 open read-only.
    std::uint32_t accessStatus;
    std::uint64_t timestampFrequency;
};

struct vyxDiscoveryInfo {
    std::uint32_t numDevices;  // at most 16
    double progress;           // percent
    std::uint8_t inProgress;
    vyxDeviceInfo devices[VYX_MAX_DISCOVERED];
};

struct vyxInterfaceInfo {
    char displayName[512];
    char interfaceID[512];
    char tlName[512];
    char tlDisplayName[512];
    char tlType[512];
    char tlPathName[512];
    char tlID[512];
    std::uint64_t reserved;
};

struct vyxInterfaceDiscoveryInfo {
    std::uint32_t numInterfaces;  // at most 16
    double progress;
    std::uint8_t inProgress;
    vyxInterfaceInfo interfaces[VYX_MAX_DISCOVERED];
};

// One producer file.
struct vyxTLProducerInfos {
    char name[512];
    char displayName[512];
    char tlType[512];
    char pathName[512];
    char id[512];
    std::uint64_t reserved;
};

enum vyxFeatureType : std::int32_t {
    VYX_FT_UNKNOWN = 0,
    VYX_FT_BOOLEAN = 1,
    VYX_FT_INTEGER = 2,
    VYX_FT_FLOAT = 3,
    VYX_FT_STRING = 4,
    VYX_FT_ENUMERATION = 5,
    VYX_FT_ENUM_ENTRY = 6,
    VYX_FT_CATEGORY = 7,
    VYX_FT_COMMAND = 8,
    VYX_FT_REGISTER = 9,
};

// Note the order: read only is 2 and write only is 4.
enum vyxFeatureAccessMode : std::int32_t {
    VYX_ACCESS_UNDEFINED = 0,
    VYX_ACCESS_NOT_AVAILABLE = 1,
    VYX_ACCESS_READ_ONLY = 2,
    VYX_ACCESS_READ_WRITE = 3,
    VYX_ACCESS_WRITE_ONLY = 4,
};

enum vyxDisplayNotation : std::int32_t {
    VYX_NOTATION_AUTOMATIC = 0,
    VYX_NOTATION_FIXED = 1,
    VYX_NOTATION_SCIENTIFIC = 2,
};

// GenICam representation numbering.
enum vyxRepresentation : std::int32_t {
    VYX_REPRESENTATION_LINEAR = 0,
    VYX_REPRESENTATION_LOGARITHMIC = 1,
    VYX_REPRESENTATION_BOOLEAN = 2,
    VYX_REPRESENTATION_PURE_NUMBER = 3,
    VYX_REPRESENTATION_HEX_NUMBER = 4,
    VYX_REPRESENTATION_IPV4_ADDRESS = 5,
    VYX_REPRESENTATION_MAC_ADDRESS = 6,
};

inline constexpr std::size_t VYX_MAX_VALID_VALUES = 512;

// Description of one feature node. The enum-typed fields are carried as int32.
struct vyxFeatureParameter {
    std::int32_t featureType;      // vyxFeatureType
    std::int32_t visibility;       // VYX::vyxFeatureVisibility
    std::int32_t accessMode;       // vyxFeatureAccessMode
    std::int32_t displayNotation;  // vyxDisplayNotation
    std::int32_t representation;   // vyxRepresentation
    std::uint8_t displayPrecision;
    std::int64_t intValue;
    std::int64_t intIncrement;
    std::int64_t intMin;
    std::int64_t intMax;
    std::int64_t validValues[VYX_MAX_VALID_VALUES];
    std::uint64_t validValueCount;
    double floatValue;
    double floatIncrement;
    double floatMin;
    double floatMax;
    char stringValue[512];
    std::int64_t maxStringLength;
    std::int64_t treeDepth;
    std::uint32_t enumEntryCount;
    std::int32_t enumEntryIndex;
    char displayName[512];
    char name[512];
    char toolTip[512];
    char unit[512];
    std::int64_t registerLength;
    std::int64_t registerAddress;
    std::uint8_t isFeature;
    std::uint8_t isLittleEndian;
};

namespace VYX {

// Caller's record for vyxGetFeatureList; `entries` has room for every listed feature.
struct FEATURE_PARAM_LIST_STRUCT {
    std::int32_t count;
    std::uint8_t maxDepth;
    vyxFeatureParameter* entries;
};

}  // namespace VYX

struct vyxDataStreamInfo {
    char streamId[512];
    char streamName[512];
    std::uint32_t streamIndex;
};

// One registered error or module event.
struct vyxEventData {
    std::int32_t eventType;  // VYX::vyxEventType
    std::uint64_t moduleHandle;
    std::int32_t moduleLevel;
    void* eventData;
    std::uint64_t eventDataSize;
    void* data;  // EVENT_DATA_VALUE as text, not zero-terminated
    std::uint64_t dataSize;
    std::uint64_t eventId;
};

struct vyxAcquistionStatistics {
    std::uint64_t numUnderrun;
    std::uint64_t frameLoss;
    std::uint64_t numDelivered;
    std::uint64_t packetsReceived;
    std::uint64_t packetLoss;
};

// Progress record of a file transfer.
struct vyxMemTransferInfo {
    std::uint64_t handle;
    std::uint64_t totalBytes;
    std::uint64_t transferredBytes;
    // 0 starting, 1 transferring, 2 waiting for the device, 3 finished, 4 finished
    // with error, 5 a step failed.
    std::uint32_t state;
    std::int32_t result;
    const char* message;
};

struct vyxFileTransferInfo {
    const char* filePath;
    const char* fileSelector;
    std::uint32_t options;  // bit 0: an upload skips the checksum comparison
};

// Flat-field calibration parameters; read only by the library.
struct vyxCalibrationParameters {
    std::int64_t roiEnabled;  // non-zero: use the line band below
    std::int64_t roiStartLine;
    std::int64_t roiLineCount;
    std::uint8_t extrapolateLeft;
    std::uint8_t extrapolateRight;
    std::int64_t extrapolationLeftStart;
    std::int64_t extrapolationRightEnd;
    std::int64_t extrapolationWidth;
    std::int64_t firstValidPixel;
    std::int64_t targetRed;
    std::int64_t targetGreen;
    std::int64_t targetBlue;
    std::int64_t targetFourth;
    std::uint8_t outlierSuppression;  // trimmed-mean column correction
    double contrast;                  // gain applied to the reference image
    double brightness;                // offset applied to the reference image
    std::uint8_t generatorOption;
};

// Callback types. None of them may call back into the library.
extern "C" {
typedef void (*vyxLogCallback)(std::uint32_t level, const char* message, void* context);
typedef void (*vyxDiscoveryCallback)(vyxDiscoveryInfo* info);
typedef void (*vyxInterfaceDiscoveryCallback)(vyxInterfaceDiscoveryInfo* info);
typedef void (*vyxInvalidateCallback)(const char* featureName, void* context);
typedef bool (*vyxTransferCallback)(vyxMemTransferInfo* info, void* userData);
typedef void (*vyxScanImageCallback)(const std::uint8_t* image, const VYX::vyxImageInfo* format, bool valid);
}

// Sizes the library reports through vyxGetStructSize; a change here breaks callers.
static_assert(sizeof(vyxFeatureParameter) == 6800);
static_assert(sizeof(vyxMemTransferInfo) == 40);
static_assert(sizeof(vyxTLProducerInfos) == 2568);
static_assert(sizeof(vyxDeviceInfo) == 7200);
static_assert(sizeof(vyxDiscoveryInfo) == 115224);
static_assert(sizeof(vyxDataStreamInfo) == 1028);
static_assert(sizeof(VYX::vyxImageInfo) == 20);
static_assert(sizeof(vyxEventData) == 64);
static_assert(sizeof(VYX::vyxNewBufferEventData) == 128);
static_assert(sizeof(vyxAcquistionStatistics) == 40);
static_assert(sizeof(VYX::vyxDeviceStatus) == 16);

#pragma GCC visibility pop
