/*
 * GenTL transport-layer interface: status codes, handles, info commands,
 * flags and the function prototypes of the C interface a producer exports.
 * Names and numeric values follow the published GenTL standard (up to 1.5,
 * plus the status codes added later). Shared by the consumer, our producer
 * and the test producers; usable from C and C++.
 *
 * In C++ every name lives in namespace GenTL; the functions keep C linkage,
 * so a producer defines them with their plain names.
 */
#ifndef BRINDLE_GENTL_GENTL_H
#define BRINDLE_GENTL_GENTL_H

#include <stddef.h>
#include <stdint.h>

/* Calling convention: the platform's C convention (nothing extra on Linux). */
#ifndef GC_CALLTYPE
#define GC_CALLTYPE
#endif

/* A producer built with GC_EXPORT defined exports its functions; everyone
 * else only sees declarations (consumers look the functions up by name). */
#ifndef GC_IMPORT_EXPORT
#if defined(GC_EXPORT) && defined(__GNUC__)
#define GC_IMPORT_EXPORT __attribute__((visibility("default")))
#else
#define GC_IMPORT_EXPORT
#endif
#endif

#ifdef __cplusplus
/* Without C linkage a C++ compiler would decorate the names, and a lookup by plain name such as
   "TLOpen" would find nothing. */
#define GC_EXTERN_C extern "C"
#else
#define GC_EXTERN_C
#endif

/* Declares an exported GenTL function: GC_API GCInitLib(void); */
#define GC_API GC_EXTERN_C GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE
/* Declares the pointer type of a GenTL function: GC_API_P(PGCInitLib)(void); */
#define GC_API_P(name) typedef GC_ERROR(GC_CALLTYPE* name)

#ifdef __cplusplus
namespace GenTL {
#endif

/* One byte with a fixed size, so that a flag has the same layout for a producer and a consumer
   built by different compilers. */
typedef uint8_t bool8_t;

/* ---- Status codes -------------------------------------------------------- */

typedef int32_t GC_ERROR;
/* The enum only supplies the constants. Functions return the fixed-width typedef, so the interface
   does not depend on the size a compiler picks for an enum. Zero is success and every error is
   negative. */
enum GC_ERROR_LIST {
    GC_ERR_SUCCESS = 0,
    GC_ERR_ERROR = -1001,
    GC_ERR_NOT_INITIALIZED = -1002,
    GC_ERR_NOT_IMPLEMENTED = -1003,
    GC_ERR_RESOURCE_IN_USE = -1004,
    GC_ERR_ACCESS_DENIED = -1005,
    GC_ERR_INVALID_HANDLE = -1006,
    GC_ERR_INVALID_ID = -1007,
    GC_ERR_NO_DATA = -1008,
    GC_ERR_INVALID_PARAMETER = -1009,
    GC_ERR_IO = -1010,
    GC_ERR_TIMEOUT = -1011,
    GC_ERR_ABORT = -1012,
    GC_ERR_INVALID_BUFFER = -1013,
    GC_ERR_NOT_AVAILABLE = -1014,
    GC_ERR_INVALID_ADDRESS = -1015,
    GC_ERR_BUFFER_TOO_SMALL = -1016,
    GC_ERR_INVALID_INDEX = -1017,
    GC_ERR_PARSING_CHUNK_DATA = -1018,
    GC_ERR_INVALID_VALUE = -1019,
    GC_ERR_RESOURCE_EXHAUSTED = -1020,
    GC_ERR_OUT_OF_MEMORY = -1021,
    GC_ERR_BUSY = -1022,
    GC_ERR_AMBIGUOUS = -1023,
    /* Producer-specific codes begin here and go downwards. GCErrorName knows only the value -10000
       itself, so -10001 has no name. */
    GC_ERR_CUSTOM_ID = -10000
};

/* ---- Handles and special values -------------------------------------------- */

typedef void* TL_HANDLE;
/* All handles are plain void pointers, so the compiler does not notice when one kind is passed for
   another. It also means that a module's handle can be passed as a PORT_HANDLE without a cast. */
typedef void* IF_HANDLE;
typedef void* DEV_HANDLE;
typedef void* DS_HANDLE;
typedef void* PORT_HANDLE;
typedef void* BUFFER_HANDLE;
typedef void* EVENTSRC_HANDLE;
typedef void* EVENT_HANDLE;

/* Being a macro, this is not part of namespace GenTL and is written without a prefix in C++ too.
   The same goes for the text constants below. */
#define GENTL_INVALID_HANDLE NULL
/* All 64 bits are set, which matches the uint64_t parameters for timeouts and for the number of
   buffers to acquire. A narrower variable would cut it to an ordinary value. */
#define GENTL_INFINITE 0xFFFFFFFFFFFFFFFFULL

/* Transport-layer type texts (TL_INFO_TLTYPE and the other *_TLTYPE answers). */
#define TLTypeGEVName "GEV"
/* These are texts, not numbers: an answer is compared by content, since the pointers of equal
   strings in two libraries differ. */
#define TLTypeCLName "CL"
#define TLTypeIIDCName "IIDC"
#define TLTypeUVCName "UVC"
#define TLTypeCXPName "CXP"
#define TLTypeCLHSName "CLHS"
#define TLTypeU3VName "U3V"
#define TLTypeETHERNETName "Ethernet"
#define TLTypePCIName "PCI"
#define TLTypeMixedName "Mixed"
#define TLTypeCustomName "Custom"

/* Module names (PORT_INFO_MODULE answers and the like). */
#define TLSystemModuleName "TLSystem"
#define TLInterfaceModuleName "TLInterface"
#define TLDeviceModuleName "TLDevice"
#define TLDataStreamModuleName "TLDataStream"
#define TLBufferModuleName "TLBuffer"
/* The remote device answers "Device", while the producer's own device module answers "TLDevice".
   Mixing them up leads to the wrong register space. */
#define TLRemoteDeviceModuleName "Device"

/* ---- Data types of info answers ------------------------------------------- */

typedef int32_t INFO_DATATYPE;
/* The called function stores one of these through piType, and the caller uses it to decide how to
   read the bytes in pBuffer. */
enum INFO_DATATYPE_LIST {
    INFO_DATATYPE_UNKNOWN = 0,
    INFO_DATATYPE_STRING = 1,
    /* Several strings follow each other, each with its own terminating zero, and one more zero
       closes the list. Reading it as a single string gives only the first element. */
    INFO_DATATYPE_STRINGLIST = 2,
    INFO_DATATYPE_INT16 = 3,
    INFO_DATATYPE_UINT16 = 4,
    INFO_DATATYPE_INT32 = 5,
    INFO_DATATYPE_UINT32 = 6,
    INFO_DATATYPE_INT64 = 7,
    INFO_DATATYPE_UINT64 = 8,
    INFO_DATATYPE_FLOAT64 = 9,
    INFO_DATATYPE_PTR = 10,
    /* The answer is a single byte, matching bool8_t; reading it through a wider integer would take
       in bytes that were not written. */
    INFO_DATATYPE_BOOL8 = 11,
    /* The width follows the platform's size_t, so it is eight bytes in a 64-bit process and four
       in a 32-bit one. INFO_DATATYPE_PTR and INFO_DATATYPE_PTRDIFF depend on the platform in the
       same way. */
    INFO_DATATYPE_SIZET = 12,
    INFO_DATATYPE_BUFFER = 13,
    INFO_DATATYPE_PTRDIFF = 14,
    /* Values from 1000 upwards are left to the producer, here and in the other lists that end in a
       CUSTOM_ID of 1000. Their meaning is known only together with that producer. */
    INFO_DATATYPE_CUSTOM_ID = 1000
};

/* ---- Character encoding of the producer's texts ----------------------------- */

typedef int32_t TL_CHAR_ENCODING;
/* This is the answer to TL_INFO_CHAR_ENCODING. ASCII text is also valid UTF-8, so a reader that
   handles UTF-8 copes with both. */
enum TL_CHAR_ENCODING_LIST { TL_CHAR_ENCODING_ASCII = 0, TL_CHAR_ENCODING_UTF8 = 1 };

/* ---- Info commands --------------------------------------------------------- */

typedef int32_t TL_INFO_CMD;
/* The same commands serve GCGetInfo, which needs no handle, and TLGetInfo, which asks an opened
   transport layer. */
enum TL_INFO_CMD_LIST {
    TL_INFO_ID = 0,
    TL_INFO_VENDOR = 1,
    TL_INFO_MODEL = 2,
    TL_INFO_VERSION = 3,
    TL_INFO_TLTYPE = 4,
    TL_INFO_NAME = 5,
    TL_INFO_PATHNAME = 6,
    TL_INFO_DISPLAYNAME = 7,
    TL_INFO_CHAR_ENCODING = 8,
    /* Major and minor version are separate answers, so a version check has to compare the major
       number first and the minor only when the majors are equal. */
    TL_INFO_GENTL_VER_MAJOR = 9,
    TL_INFO_GENTL_VER_MINOR = 10,
    TL_INFO_CUSTOM_ID = 1000
};

typedef int32_t INTERFACE_INFO_CMD;
/* These commands work by ID through TLGetInterfaceInfo, without opening the interface, and by
   handle through IFGetInfo once it is open. */
enum INTERFACE_INFO_CMD_LIST {
    INTERFACE_INFO_ID = 0,
    INTERFACE_INFO_DISPLAYNAME = 1,
    /* The numbers count separately in each list: the transport type is 4 for the system, 2 here, 3
       for a device and 10 for a stream. Since every command type is an int32_t, a constant from
       the wrong list compiles and asks for something else. */
    INTERFACE_INFO_TLTYPE = 2,
    INTERFACE_INFO_CUSTOM_ID = 1000
};

typedef int32_t DEVICE_INFO_CMD;
/* IFGetDeviceInfo takes these with a device ID before the device is opened, DevGetInfo with the
   handle of an open one. */
enum DEVICE_INFO_CMD_LIST {
    DEVICE_INFO_ID = 0,
    DEVICE_INFO_VENDOR = 1,
    DEVICE_INFO_MODEL = 2,
    DEVICE_INFO_TLTYPE = 3,
    DEVICE_INFO_DISPLAYNAME = 4,
    DEVICE_INFO_ACCESS_STATUS = 5,
    DEVICE_INFO_USER_DEFINED_NAME = 6,
    DEVICE_INFO_SERIAL_NUMBER = 7,
    DEVICE_INFO_VERSION = 8,
    /* This is the number of timestamp ticks per second. With 1000000 ticks per second, a
       BUFFER_INFO_TIMESTAMP difference of 5 is 5000 nanoseconds. */
    DEVICE_INFO_TIMESTAMP_FREQUENCY = 9,
    DEVICE_INFO_CUSTOM_ID = 1000
};

/* Open flags of IFOpenDevice. */
typedef int32_t DEVICE_ACCESS_FLAGS;
/* These values are a request, passed to IFOpenDevice. They are not the values of the status list
   below: 1 is "none" here but "read and write" there. */
enum DEVICE_ACCESS_FLAGS_LIST {
    DEVICE_ACCESS_UNKNOWN = 0,
    DEVICE_ACCESS_NONE = 1,
    DEVICE_ACCESS_READONLY = 2,
    DEVICE_ACCESS_CONTROL = 3,
    DEVICE_ACCESS_EXCLUSIVE = 4,
    DEVICE_ACCESS_CUSTOM_ID = 1000
};

/* Answer of DEVICE_INFO_ACCESS_STATUS. */
typedef int32_t DEVICE_ACCESS_STATUS;
enum DEVICE_ACCESS_STATUS_LIST {
    DEVICE_ACCESS_STATUS_UNKNOWN = 0,
    DEVICE_ACCESS_STATUS_READWRITE = 1,
    DEVICE_ACCESS_STATUS_READONLY = 2,
    DEVICE_ACCESS_STATUS_NOACCESS = 3,
    /* The status tells a device in use elsewhere apart from one that is already open in this
       process, which has the two OPEN values. */
    DEVICE_ACCESS_STATUS_BUSY = 4,
    DEVICE_ACCESS_STATUS_OPEN_READWRITE = 5,
    DEVICE_ACCESS_STATUS_OPEN_READONLY = 6,
    DEVICE_ACCESS_STATUS_CUSTOM_ID = 1000
};

typedef int32_t STREAM_INFO_CMD;
/* Most of these are counters or flags of a running stream, so an answer can be out of date as soon
   as it has been read. */
enum STREAM_INFO_CMD_LIST {
    STREAM_INFO_ID = 0,
    STREAM_INFO_NUM_DELIVERED = 1,
    STREAM_INFO_NUM_UNDERRUN = 2,
    STREAM_INFO_NUM_ANNOUNCED = 3,
    STREAM_INFO_NUM_QUEUED = 4,
    /* Filled buffers that wait in the output queue are counted here, while NUM_QUEUED counts those
       waiting to be filled. */
    STREAM_INFO_NUM_AWAIT_DELIVERY = 5,
    STREAM_INFO_NUM_STARTED = 6,
    STREAM_INFO_PAYLOAD_SIZE = 7,
    STREAM_INFO_IS_GRABBING = 8,
    /* This flag tells whether STREAM_INFO_PAYLOAD_SIZE is the size to allocate by. When it is
       false, the size comes from the remote device instead. */
    STREAM_INFO_DEFINES_PAYLOADSIZE = 9,
    STREAM_INFO_TLTYPE = 10,
    STREAM_INFO_NUM_CHUNKS_MAX = 11,
    /* Fewer announced buffers than this are not enough to start acquiring, so a consumer reads it
       before it decides how many to announce. */
    STREAM_INFO_BUF_ANNOUNCE_MIN = 12,
    /* The alignment in bytes matters for memory that the consumer allocates itself and passes to
       DSAnnounceBuffer. */
    STREAM_INFO_BUF_ALIGNMENT = 13,
    STREAM_INFO_CUSTOM_ID = 1000
};

typedef int32_t BUFFER_INFO_CMD;
/* Each command asks about one buffer through DSGetBufferInfo. The answers about content describe
   the last fill, so they are read after delivery and before the buffer is queued again. */
enum BUFFER_INFO_CMD_LIST {
    BUFFER_INFO_BASE = 0,
    BUFFER_INFO_SIZE = 1,
    /* This is the pPrivate pointer given when the buffer was announced, the same one that arrives
       in EVENT_NEW_BUFFER_DATA. */
    BUFFER_INFO_USER_PTR = 2,
    BUFFER_INFO_TIMESTAMP = 3,
    BUFFER_INFO_NEW_DATA = 4,
    BUFFER_INFO_IS_QUEUED = 5,
    BUFFER_INFO_IS_ACQUIRING = 6,
    /* A buffer can be delivered although data is missing, so a consumer checks this before it uses
       the image. */
    BUFFER_INFO_IS_INCOMPLETE = 7,
    BUFFER_INFO_TLTYPE = 8,
    /* The number of bytes written in the last fill, which may be less than the BUFFER_INFO_SIZE
       that was announced. */
    BUFFER_INFO_SIZE_FILLED = 9,
    BUFFER_INFO_WIDTH = 10,
    BUFFER_INFO_HEIGHT = 11,
    BUFFER_INFO_XOFFSET = 12,
    BUFFER_INFO_YOFFSET = 13,
    BUFFER_INFO_XPADDING = 14,
    BUFFER_INFO_YPADDING = 15,
    BUFFER_INFO_FRAMEID = 16,
    BUFFER_INFO_IMAGEPRESENT = 17,
    /* The image need not begin at the buffer's base: this many bytes have to be added to
       BUFFER_INFO_BASE to reach the first pixel. */
    BUFFER_INFO_IMAGEOFFSET = 18,
    BUFFER_INFO_PAYLOADTYPE = 19,
    BUFFER_INFO_PIXELFORMAT = 20,
    /* The number of a pixel format has a meaning only within its namespace, so this answer and the
       next belong together. */
    BUFFER_INFO_PIXELFORMAT_NAMESPACE = 21,
    /* With a variable frame height this is the number of lines that really arrived, while
       BUFFER_INFO_HEIGHT gives the expected one. */
    BUFFER_INFO_DELIVERED_IMAGEHEIGHT = 22,
    BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE = 23,
    BUFFER_INFO_CHUNKLAYOUTID = 24,
    BUFFER_INFO_FILENAME = 25,
    BUFFER_INFO_PIXEL_ENDIANNESS = 26,
    BUFFER_INFO_DATA_SIZE = 27,
    /* This one is already in nanoseconds, whereas BUFFER_INFO_TIMESTAMP counts device ticks and
       needs the frequency for conversion. */
    BUFFER_INFO_TIMESTAMP_NS = 28,
    BUFFER_INFO_DATA_LARGER_THAN_BUFFER = 29,
    BUFFER_INFO_CONTAINS_CHUNKDATA = 30,
    BUFFER_INFO_CUSTOM_ID = 1000
};

typedef int32_t BUFFER_PART_INFO_CMD;
/* Parts have a numbering of their own: the width is 5 here and 10 for a whole buffer, so the two
   lists cannot be exchanged. DSGetBufferPartInfo takes them with a part index. */
enum BUFFER_PART_INFO_CMD_LIST {
    BUFFER_PART_INFO_BASE = 0,
    BUFFER_PART_INFO_DATA_SIZE = 1,
    BUFFER_PART_INFO_DATA_TYPE = 2,
    BUFFER_PART_INFO_DATA_FORMAT = 3,
    BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE = 4,
    BUFFER_PART_INFO_WIDTH = 5,
    BUFFER_PART_INFO_HEIGHT = 6,
    BUFFER_PART_INFO_XOFFSET = 7,
    BUFFER_PART_INFO_YOFFSET = 8,
    BUFFER_PART_INFO_XPADDING = 9,
    BUFFER_PART_INFO_SOURCE_ID = 10,
    BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT = 11,
    BUFFER_PART_INFO_CUSTOM_ID = 1000
};

/* Answer of BUFFER_INFO_PAYLOADTYPE. */
typedef int32_t PAYLOADTYPE_INFO_IDS;
/* The payload type decides which other answers make sense. For a multi-part buffer the layout
   comes from the part commands, not from the buffer's single width and height. */
enum PAYLOADTYPE_INFO_IDS_LIST {
    PAYLOAD_TYPE_UNKNOWN = 0,
    PAYLOAD_TYPE_IMAGE = 1,
    PAYLOAD_TYPE_RAW_DATA = 2,
    PAYLOAD_TYPE_FILE = 3,
    PAYLOAD_TYPE_CHUNK_DATA = 4,
    PAYLOAD_TYPE_JPEG = 5,
    PAYLOAD_TYPE_JPEG2000 = 6,
    PAYLOAD_TYPE_H264 = 7,
    PAYLOAD_TYPE_CHUNK_ONLY = 8,
    PAYLOAD_TYPE_DEVICE_SPECIFIC = 9,
    PAYLOAD_TYPE_MULTI_PART = 10,
    PAYLOAD_TYPE_CUSTOM_ID = 1000
};

/* Answer of BUFFER_INFO_PIXELFORMAT_NAMESPACE. */
typedef int32_t PIXELFORMAT_NAMESPACE_IDS;
enum PIXELFORMAT_NAMESPACE_IDS_LIST {
    PIXELFORMAT_NAMESPACE_UNKNOWN = 0,
    PIXELFORMAT_NAMESPACE_GEV = 1,
    PIXELFORMAT_NAMESPACE_IIDC = 2,
    /* The 16-bit and the 32-bit naming have separate namespaces, so the same number under 3 and
       under 4 need not be the same format. */
    PIXELFORMAT_NAMESPACE_PFNC_16BIT = 3,
    PIXELFORMAT_NAMESPACE_PFNC_32BIT = 4,
    PIXELFORMAT_NAMESPACE_CUSTOM_ID = 1000
};

/* Answer of BUFFER_INFO_PIXEL_ENDIANNESS. */
typedef int32_t PIXELENDIANNESS_IDS;
/* This applies to pixels wider than one byte and concerns the image data, not the registers behind
   a port. */
enum PIXELENDIANNESS_IDS_LIST { PIXELENDIANNESS_UNKNOWN = 0, PIXELENDIANNESS_LITTLE = 1, PIXELENDIANNESS_BIG = 2 };

typedef int32_t PORT_INFO_CMD;
/* GCGetPortInfo takes these for a port of any module, so a consumer can ask what a bare
   PORT_HANDLE belongs to. */
enum PORT_INFO_CMD_LIST {
    PORT_INFO_ID = 0,
    PORT_INFO_VENDOR = 1,
    PORT_INFO_MODEL = 2,
    PORT_INFO_TLTYPE = 3,
    PORT_INFO_MODULE = 4,
    /* Byte order is reported as two yes-or-no answers rather than one value. It tells how to
       interpret register bytes read through this port. */
    PORT_INFO_LITTLE_ENDIAN = 5,
    PORT_INFO_BIG_ENDIAN = 6,
    PORT_INFO_ACCESS_READ = 7,
    PORT_INFO_ACCESS_WRITE = 8,
    PORT_INFO_ACCESS_NA = 9,
    PORT_INFO_ACCESS_NI = 10,
    PORT_INFO_VERSION = 11,
    PORT_INFO_PORTNAME = 12,
    PORT_INFO_CUSTOM_ID = 1000
};

typedef int32_t URL_INFO_CMD;
/* One port can offer several descriptions, so GCGetPortURLInfo combines these commands with an
   index below the count from GCGetNumPortURLs. */
enum URL_INFO_CMD_LIST {
    URL_INFO_URL = 0,
    URL_INFO_SCHEMA_VER_MAJOR = 1,
    URL_INFO_SCHEMA_VER_MINOR = 2,
    URL_INFO_FILE_VER_MAJOR = 3,
    URL_INFO_FILE_VER_MINOR = 4,
    URL_INFO_FILE_VER_SUBMINOR = 5,
    URL_INFO_FILE_SHA1_HASH = 6,
    /* Address and size describe a file held in the port's own registers, which is fetched with
       GCReadPort. They belong to the local scheme. */
    URL_INFO_FILE_REGISTER_ADDRESS = 7,
    URL_INFO_FILE_SIZE = 8,
    URL_INFO_SCHEME = 9,
    URL_INFO_FILENAME = 10,
    URL_INFO_CUSTOM_ID = 1000
};

/* Answer of URL_INFO_SCHEME. */
typedef int32_t URL_SCHEME_IDS;
/* The scheme tells where the description is to be loaded from: the module's register space, a web
   server or the file system. */
enum URL_SCHEME_IDS_LIST {
    URL_SCHEME_LOCAL = 0,
    URL_SCHEME_HTTP = 1,
    URL_SCHEME_FILE = 2,
    URL_SCHEME_CUSTOM_ID = 1000
};

/* ---- Acquisition ----------------------------------------------------------- */

typedef int32_t ACQ_START_FLAGS;
enum ACQ_START_FLAGS_LIST { ACQ_START_FLAGS_DEFAULT = 0, ACQ_START_FLAGS_CUSTOM_ID = 1000 };

typedef int32_t ACQ_STOP_FLAGS;
/* The default stop lets the current buffer finish, while KILL breaks off at once and may leave
   that buffer incomplete. */
enum ACQ_STOP_FLAGS_LIST { ACQ_STOP_FLAGS_DEFAULT = 0, ACQ_STOP_FLAGS_KILL = 1, ACQ_STOP_FLAGS_CUSTOM_ID = 1000 };

/* Operations of DSFlushQueue. */
typedef int32_t ACQ_QUEUE_TYPE;
/* A buffer is either waiting to be filled, waiting to be collected, or in neither queue. Each
   operation moves or drops the buffers of one or more of these groups. */
enum ACQ_QUEUE_TYPE_LIST {
    ACQ_QUEUE_INPUT_TO_OUTPUT = 0,
    ACQ_QUEUE_OUTPUT_DISCARD = 1,
    ACQ_QUEUE_ALL_TO_INPUT = 2,
    /* This takes only the buffers that are in neither queue, whereas ALL_TO_INPUT also takes back
       filled ones that were not collected, whose images are then lost. */
    ACQ_QUEUE_UNQUEUED_TO_INPUT = 3,
    ACQ_QUEUE_ALL_DISCARD = 4,
    ACQ_QUEUE_CUSTOM_ID = 1000
};

/* ---- Events ---------------------------------------------------------------- */

typedef int32_t EVENT_TYPE;
/* A source and one of these types together name a registration. GCUnregisterEvent therefore takes
   this pair and not the event handle. */
enum EVENT_TYPE_LIST {
    EVENT_ERROR = 0,
    EVENT_NEW_BUFFER = 1,
    EVENT_FEATURE_INVALIDATE = 2,
    EVENT_FEATURE_CHANGE = 3,
    EVENT_REMOTE_DEVICE = 4,
    EVENT_MODULE = 5,
    EVENT_CUSTOM_ID = 1000
};

typedef int32_t EVENT_INFO_CMD;
/* The first four names lack the INFO part that the last two have, yet all belong to EventGetInfo. */
enum EVENT_INFO_CMD_LIST {
    EVENT_EVENT_TYPE = 0,
    EVENT_NUM_IN_QUEUE = 1,
    EVENT_NUM_FIRED = 2,
    /* This is the largest record EventGetData can deliver and so the buffer size to prepare.
       EVENT_INFO_DATA_SIZE_MAX limits the EVENT_DATA_VALUE taken out of such a record. */
    EVENT_SIZE_MAX = 3,
    EVENT_INFO_DATA_SIZE_MAX = 4,
    EVENT_INFO_CUSTOM_ID = 1000
};

typedef int32_t EVENT_DATA_INFO_CMD;
/* EventGetDataInfo uses these to pick single fields out of a record already fetched with
   EventGetData, so the caller need not know the record's layout. */
enum EVENT_DATA_INFO_CMD_LIST {
    EVENT_DATA_ID = 0,
    EVENT_DATA_VALUE = 1,
    EVENT_DATA_NUMID = 2,
    EVENT_DATA_CUSTOM_ID = 1000
};

/* ---- Records --------------------------------------------------------------- */

/* What EventGetData delivers for EVENT_NEW_BUFFER. */
typedef struct S_EVENT_NEW_BUFFER {
    /* This handle goes into DSGetBufferInfo to describe the image and into DSQueueBuffer to return
       the buffer for reuse. */
    BUFFER_HANDLE BufferHandle;
    /* The pPrivate value from the announcement comes back here, which lets a consumer find its own
       object without searching by handle. */
    void* pUserPointer;
} EVENT_NEW_BUFFER_DATA;

/* One entry of GCReadPortStacked / GCWritePortStacked. */
typedef struct S_PORT_REGISTER_STACK_ENTRY {
    /* Producer and consumer are compiled separately and share this layout, so the order and types
       of the fields of these records must not change. */
    uint64_t Address;
    void* pBuffer;
    /* The number of bytes at pBuffer to transfer for this entry; each entry has a size of its own. */
    size_t Size;
} PORT_REGISTER_STACK_ENTRY;

/* One chunk found by DSGetBufferChunkData. */
typedef struct S_SINGLE_CHUNK_DATA {
    uint64_t ChunkID;
    /* The offset counts from the start of the buffer, so a chunk's data is at the buffer's base
       plus ChunkOffset and runs for ChunkLength bytes. */
    ptrdiff_t ChunkOffset;
    size_t ChunkLength;
} SINGLE_CHUNK_DATA;

/* ---- Functions ------------------------------------------------------------- */
/* Each function is declared with C linkage and gets a pointer typedef P<name>
 * for consumers that look it up with dlsym. */

/* Library and ports */
GC_API GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
/* Other functions return only a status code; this one adds the text for the last failure in the
   calling thread. It has to be asked before another call fails and replaces it. */
GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize);
/* This comes before the first TLOpen, and GCCloseLib after the last TLClose. GCGetInfo stands
   apart, as it works without an initialised library. */
GC_API GCInitLib(void);
GC_API GCCloseLib(void);
/* piSize goes both ways: the caller passes the number of bytes wanted and gets back the number
   transferred. It must be set again before the variable is reused for another call. */
GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize);
GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize);
GC_API GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize);
/* Info functions are usually called twice: with a null pBuffer to learn the needed size through
   piSize, then with a buffer of that size. For strings the size includes the terminating zero. */
GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
GC_API GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent);
/* The event handle from the registration is no longer valid after this call, so no thread may
   still wait on it. */
GC_API GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID);
GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs);
GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                        void* pBuffer, size_t* piSize);
/* piNumEntries counts entries and not bytes. It returns how many were completed, so after an error
   it also tells which entry failed. */
GC_API GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries);
GC_API GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries);

/* Events */
GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout);
/* pInBuffer and iInSize are the record and the size that EventGetData returned; the function reads
   it and writes the chosen field to pOutBuffer. */
GC_API EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                        INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize);
GC_API EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
/* This throws away events that have not been collected yet, whereas EventKill ends a wait in
   progress. */
GC_API EventFlush(EVENT_HANDLE hEvent);
/* A thread blocked in EventGetData returns with GC_ERR_ABORT. It is the way to stop a thread that
   waits with GENTL_INFINITE. */
GC_API EventKill(EVENT_HANDLE hEvent);

/* Transport layer */
GC_API TLOpen(TL_HANDLE* phTL);
GC_API TLClose(TL_HANDLE hTL);
GC_API TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
GC_API TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces);
/* The index runs from 0 to one below the count of TLGetNumInterfaces, and the ID found here is
   what TLOpenInterface expects. */
GC_API TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize);
GC_API TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                          void* pBuffer, size_t* piSize);
GC_API TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface);
/* The list that the count and index functions read is refreshed only by this call, so it comes
   first. After another update, earlier indexes may mean other interfaces, while IDs are the stable
   key. */
GC_API TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout);

/* Interface */
GC_API IFClose(IF_HANDLE hIface);
GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices);
GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize);
/* The same pattern as for interfaces: update, count, fetch the ID by index, then open by ID. */
GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout);
GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize);
/* The open flags state the access wanted. If the device cannot grant it, the call fails and no
   usable handle is delivered. */
GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice);
/* The parent functions return the handle the child was opened from, not a new one, so it must not
   be closed an extra time. */
GC_API IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem);

/* Device */
GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice);
GC_API DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams);
GC_API DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize);
/* Streams are opened by ID like interfaces and devices, but a device has no update call for its
   stream list. */
GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream);
GC_API DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
/* This ends the control of the device. Streams opened from it are closed first, following the
   order stream, device, interface, transport layer. */
GC_API DevClose(DEV_HANDLE hDevice);
GC_API DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface);

/* Data stream and buffers */
GC_API DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer);
/* Here the producer allocates the memory and keeps ownership; with DSAnnounceBuffer the consumer
   supplies it and must keep it alive until the buffer is revoked. */
GC_API DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer);
GC_API DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation);
/* iNumToAcquire limits how many buffers are filled; GENTL_INFINITE runs until DSStopAcquisition.
   This starts only the host side, and the camera is started separately through its own features. */
GC_API DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire);
GC_API DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags);
GC_API DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
GC_API DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer);
GC_API DSClose(DS_HANDLE hDataStream);
/* This undoes an announcement and returns the memory and private pointers, so that the consumer
   can free what it allocated. The buffer must not be in use by the stream at that time. */
GC_API DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate);
/* Announcing only makes a buffer known. It is filled only after it has been queued, and has to be
   queued again after each delivery. */
GC_API DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer);
GC_API DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize);
/* piNumChunks counts records, not bytes. A null pChunkData asks only for the number of chunks,
   like the size query of the info functions. */
GC_API DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData,
                            size_t* piNumChunks);
GC_API DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice);
GC_API DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts);
/* iPartIndex lies below the count from DSGetNumBufferParts, and the commands come from the part
   list, not from the buffer list. */
GC_API DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                           BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

/* ---- Function pointer types ------------------------------------------------ */

GC_API_P(PGCGetInfo)(TL_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
/* Each typedef must repeat the parameters of its prototype above. The address from dlsym is cast
   to it without any check, so a difference would compile and corrupt the call at run time. */
GC_API_P(PGCGetLastError)(GC_ERROR*, char*, size_t*);
GC_API_P(PGCInitLib)(void);
GC_API_P(PGCCloseLib)(void);
GC_API_P(PGCReadPort)(PORT_HANDLE, uint64_t, void*, size_t*);
GC_API_P(PGCWritePort)(PORT_HANDLE, uint64_t, const void*, size_t*);
GC_API_P(PGCGetPortURL)(PORT_HANDLE, char*, size_t*);
GC_API_P(PGCGetPortInfo)(PORT_HANDLE, PORT_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
GC_API_P(PGCRegisterEvent)(EVENTSRC_HANDLE, EVENT_TYPE, EVENT_HANDLE*);
GC_API_P(PGCUnregisterEvent)(EVENTSRC_HANDLE, EVENT_TYPE);
GC_API_P(PGCGetNumPortURLs)(PORT_HANDLE, uint32_t*);
GC_API_P(PGCGetPortURLInfo)(PORT_HANDLE, uint32_t, URL_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
GC_API_P(PGCReadPortStacked)(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY*, size_t*);
GC_API_P(PGCWritePortStacked)(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY*, size_t*);

/* The last argument is the timeout; with GENTL_INFINITE the call returns only for an event, an
   error or EventKill. */
GC_API_P(PEventGetData)(EVENT_HANDLE, void*, size_t*, uint64_t);
GC_API_P(PEventGetDataInfo)(EVENT_HANDLE, const void*, size_t, EVENT_DATA_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
GC_API_P(PEventGetInfo)(EVENT_HANDLE, EVENT_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
GC_API_P(PEventFlush)(EVENT_HANDLE);
GC_API_P(PEventKill)(EVENT_HANDLE);

GC_API_P(PTLOpen)(TL_HANDLE*);
GC_API_P(PTLClose)(TL_HANDLE);
GC_API_P(PTLGetInfo)(TL_HANDLE, TL_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
GC_API_P(PTLGetNumInterfaces)(TL_HANDLE, uint32_t*);
GC_API_P(PTLGetInterfaceID)(TL_HANDLE, uint32_t, char*, size_t*);
GC_API_P(PTLGetInterfaceInfo)(TL_HANDLE, const char*, INTERFACE_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
GC_API_P(PTLOpenInterface)(TL_HANDLE, const char*, IF_HANDLE*);
GC_API_P(PTLUpdateInterfaceList)(TL_HANDLE, bool8_t*, uint64_t);

GC_API_P(PIFClose)(IF_HANDLE);
GC_API_P(PIFGetInfo)(IF_HANDLE, INTERFACE_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
GC_API_P(PIFGetNumDevices)(IF_HANDLE, uint32_t*);
GC_API_P(PIFGetDeviceID)(IF_HANDLE, uint32_t, char*, size_t*);
GC_API_P(PIFUpdateDeviceList)(IF_HANDLE, bool8_t*, uint64_t);
GC_API_P(PIFGetDeviceInfo)(IF_HANDLE, const char*, DEVICE_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
GC_API_P(PIFOpenDevice)(IF_HANDLE, const char*, DEVICE_ACCESS_FLAGS, DEV_HANDLE*);
GC_API_P(PIFGetParentTL)(IF_HANDLE, TL_HANDLE*);

GC_API_P(PDevGetPort)(DEV_HANDLE, PORT_HANDLE*);
GC_API_P(PDevGetNumDataStreams)(DEV_HANDLE, uint32_t*);
GC_API_P(PDevGetDataStreamID)(DEV_HANDLE, uint32_t, char*, size_t*);
GC_API_P(PDevOpenDataStream)(DEV_HANDLE, const char*, DS_HANDLE*);
GC_API_P(PDevGetInfo)(DEV_HANDLE, DEVICE_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
GC_API_P(PDevClose)(DEV_HANDLE);
GC_API_P(PDevGetParentIF)(DEV_HANDLE, IF_HANDLE*);

GC_API_P(PDSAnnounceBuffer)(DS_HANDLE, void*, size_t, void*, BUFFER_HANDLE*);
GC_API_P(PDSAllocAndAnnounceBuffer)(DS_HANDLE, size_t, void*, BUFFER_HANDLE*);
GC_API_P(PDSFlushQueue)(DS_HANDLE, ACQ_QUEUE_TYPE);
GC_API_P(PDSStartAcquisition)(DS_HANDLE, ACQ_START_FLAGS, uint64_t);
GC_API_P(PDSStopAcquisition)(DS_HANDLE, ACQ_STOP_FLAGS);
GC_API_P(PDSGetInfo)(DS_HANDLE, STREAM_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
GC_API_P(PDSGetBufferID)(DS_HANDLE, uint32_t, BUFFER_HANDLE*);
GC_API_P(PDSClose)(DS_HANDLE);
/* Both out parameters are pointers to pointers, since the function hands back addresses and not
   contents. */
GC_API_P(PDSRevokeBuffer)(DS_HANDLE, BUFFER_HANDLE, void**, void**);
GC_API_P(PDSQueueBuffer)(DS_HANDLE, BUFFER_HANDLE);
GC_API_P(PDSGetBufferInfo)(DS_HANDLE, BUFFER_HANDLE, BUFFER_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
GC_API_P(PDSGetBufferChunkData)(DS_HANDLE, BUFFER_HANDLE, SINGLE_CHUNK_DATA*, size_t*);
GC_API_P(PDSGetParentDev)(DS_HANDLE, DEV_HANDLE*);
GC_API_P(PDSGetNumBufferParts)(DS_HANDLE, BUFFER_HANDLE, uint32_t*);
GC_API_P(PDSGetBufferPartInfo)
(DS_HANDLE, BUFFER_HANDLE, uint32_t, BUFFER_PART_INFO_CMD, INFO_DATATYPE*, void*, size_t*);

/* ---- Helpers (not part of the producer interface) ------------------------- */

/* The standard name of a status code ("GC_ERR_TIMEOUT"), or NULL for a code
 * the standard does not name. */
static inline const char* GCErrorName(GC_ERROR code) {
    /* The strings are literals and must not be freed. A new status code needs a case here as well
       as its enum value, or it is reported as unnamed. */
    switch (code) {
        case GC_ERR_SUCCESS: return "GC_ERR_SUCCESS";
        case GC_ERR_ERROR: return "GC_ERR_ERROR";
        case GC_ERR_NOT_INITIALIZED: return "GC_ERR_NOT_INITIALIZED";
        case GC_ERR_NOT_IMPLEMENTED: return "GC_ERR_NOT_IMPLEMENTED";
        case GC_ERR_RESOURCE_IN_USE: return "GC_ERR_RESOURCE_IN_USE";
        case GC_ERR_ACCESS_DENIED: return "GC_ERR_ACCESS_DENIED";
        case GC_ERR_INVALID_HANDLE: return "GC_ERR_INVALID_HANDLE";
        case GC_ERR_INVALID_ID: return "GC_ERR_INVALID_ID";
        case GC_ERR_NO_DATA: return "GC_ERR_NO_DATA";
        case GC_ERR_INVALID_PARAMETER: return "GC_ERR_INVALID_PARAMETER";
        case GC_ERR_IO: return "GC_ERR_IO";
        case GC_ERR_TIMEOUT: return "GC_ERR_TIMEOUT";
        case GC_ERR_ABORT: return "GC_ERR_ABORT";
        case GC_ERR_INVALID_BUFFER: return "GC_ERR_INVALID_BUFFER";
        case GC_ERR_NOT_AVAILABLE: return "GC_ERR_NOT_AVAILABLE";
        case GC_ERR_INVALID_ADDRESS: return "GC_ERR_INVALID_ADDRESS";
        case GC_ERR_BUFFER_TOO_SMALL: return "GC_ERR_BUFFER_TOO_SMALL";
        case GC_ERR_INVALID_INDEX: return "GC_ERR_INVALID_INDEX";
        case GC_ERR_PARSING_CHUNK_DATA: return "GC_ERR_PARSING_CHUNK_DATA";
        case GC_ERR_INVALID_VALUE: return "GC_ERR_INVALID_VALUE";
        case GC_ERR_RESOURCE_EXHAUSTED: return "GC_ERR_RESOURCE_EXHAUSTED";
        case GC_ERR_OUT_OF_MEMORY: return "GC_ERR_OUT_OF_MEMORY";
        case GC_ERR_BUSY: return "GC_ERR_BUSY";
        case GC_ERR_AMBIGUOUS: return "GC_ERR_AMBIGUOUS";
        case GC_ERR_CUSTOM_ID: return "GC_ERR_CUSTOM_ID";
        /* Positive values and producer-specific codes such as -10001 end here, so a caller must
           test for NULL before it prints the name. */
        default: return NULL;
    }
}

#ifdef __cplusplus
} /* namespace GenTL */
#endif

/* Every function of the producer interface, for tables built with X(name):
 * a consumer resolving them by name, a producer test checking its exports. */
/* clang-format off */
#define GENTL_FOR_EACH_FUNCTION(X)                                                          \
  X(GCGetInfo) X(GCGetLastError) X(GCInitLib) X(GCCloseLib) X(GCReadPort) X(GCWritePort)     \
  X(GCGetPortURL) X(GCGetPortInfo) X(GCRegisterEvent) X(GCUnregisterEvent)                   \
  X(GCGetNumPortURLs) X(GCGetPortURLInfo) X(GCReadPortStacked) X(GCWritePortStacked)         \
  X(EventGetData) X(EventGetDataInfo) X(EventGetInfo) X(EventFlush) X(EventKill)             \
  X(TLOpen) X(TLClose) X(TLGetInfo) X(TLGetNumInterfaces) X(TLGetInterfaceID)                \
  X(TLGetInterfaceInfo) X(TLOpenInterface) X(TLUpdateInterfaceList)                          \
  X(IFClose) X(IFGetInfo) X(IFGetNumDevices) X(IFGetDeviceID) X(IFUpdateDeviceList)          \
  X(IFGetDeviceInfo) X(IFOpenDevice) X(IFGetParentTL)                                        \
  X(DevGetPort) X(DevGetNumDataStreams) X(DevGetDataStreamID) X(DevOpenDataStream)           \
  X(DevGetInfo) X(DevClose) X(DevGetParentIF)                                                \
  X(DSAnnounceBuffer) X(DSAllocAndAnnounceBuffer) X(DSFlushQueue) X(DSStartAcquisition)      \
  X(DSStopAcquisition) X(DSGetInfo) X(DSGetBufferID) X(DSClose) X(DSRevokeBuffer)            \
  X(DSQueueBuffer) X(DSGetBufferInfo) X(DSGetBufferChunkData) X(DSGetParentDev)              \
  X(DSGetNumBufferParts) X(DSGetBufferPartInfo)
/* clang-format on */

#endif /* BRINDLE_GENTL_GENTL_H */
