/* Corsivane: the real-time kit's user library on Linux.
 *
 * One shared library (libcorsivane.so) for every program and module of the
 * real-time path, so a handle made by one of them is valid in all others in
 * the same process. "Kernel" modules are ordinary shared objects loaded with
 * dlopen and run on the caller's thread; "kernel" callbacks run on the
 * substitute's own threads (stream receive, keep-alive).
 *
 * Results: every call returns a KSError; 0 is success, a failure carries its
 * error number in bits 16 to 23 (KSERROR_* below). KS_getErrorText and
 * KS_getErrorDescription give texts for any code.
 *
 * Handles: 32-bit, 0 (KS_INVALID_HANDLE) means none. One table for all kinds;
 * a handle of the wrong kind gives KSERROR_INVALID_HANDLE. Every call except
 * the error texts, KS_memSet and the KSX_ settings and counters needs an open driver
 * (KSERROR_DRIVER_NOT_OPEN otherwise). KS_openDriver and KS_closeDriver are
 * counted; the last close frees every handle that is still open.
 *
 * Time-outs are counted in 100 ns units (10000 make a millisecond).
 *
 * Image buffers of a camera stream (the rule the kernel module relies on):
 * a stream keeps twice the requested buffer count of image buffers and fills
 * them in least-recently-released order. An image given back with
 * KS_releaseCameraImage keeps its pixels until every other free buffer has
 * been filled, i.e. for at least the requested buffer count of further
 * images. A consumer that queues the image record, releases the image at
 * once and copies the pixels later (through KSCameraImage.pData) therefore
 * reads intact pixels as long as it keeps no more than the requested buffer
 * count of records waiting.
 */
#ifndef CORSIVANE_CORSIVANE_H
#define CORSIVANE_CORSIVANE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KS_API __attribute__((visibility("default")))

typedef uint32_t KSError;
typedef uint32_t KSHandle;

#define KS_OK 0u
#define KS_INVALID_HANDLE 0u

/* ---- error codes ---- */
#define KSERROR_FILE_NOT_FOUND 0x10040000u /* kernel module file missing */
#define KSERROR_INVALID_HANDLE 0x10050000u /* unknown, closed or wrong kind of handle */
#define KSERROR_INVALID_PARAMETER 0x10060000u
#define KSERROR_MISSING_PARAMETER 0x100A0000u /* a required pointer is null */
#define KSERROR_DRIVER_NOT_OPEN 0x100B0000u
#define KSERROR_OUT_OF_MEMORY 0x100C0000u
#define KSERROR_NOT_OPEN 0x100D0000u      /* adapter or camera not open */
#define KSERROR_NOT_FOUND 0x10100000u     /* feature, device or camera not found */
#define KSERROR_WRONG_TYPE 0x10110000u    /* feature of another type, or wrong data size */
#define KSERROR_IO 0x10120000u            /* the camera answered with an error */
#define KSERROR_ACCESS_DENIED 0x10160000u /* feature not readable / not writable */
#define KSERROR_RESOURCE_IN_USE 0x10190000u
#define KSERROR_NO_IMAGE 0x101E0000u /* no received image waiting */
#define KSERROR_END_OF_LIST 0x101F0000u
#define KSERROR_ABORTED 0x10220000u /* wait ended because the event was closed */
#define KSERROR_TIMEOUT 0x10230000u
#define KSERROR_OUT_OF_RANGE 0x10280000u
#define KSERROR_INCOMPLETE_IMAGE 0x102A0000u /* stream record: packets missing */
#define KSERROR_DEVICE_BUSY 0x10370000u      /* camera controlled by another host */
#define KSERROR_CAMERA_LOST 0x10430000u      /* heartbeat / control channel lost */
#define KSERROR_NOT_SUPPORTED 0x10460000u    /* command or event type not supported */
#define KSERROR_BUFFER_TOO_SMALL 0x10480000u
#define KSERROR_FUNCTION_NOT_FOUND 0x104C0000u  /* export missing from a kernel module */
#define KSERROR_NO_FREE_BUFFER 0x3F040000u      /* stream record: no image buffer free */
#define KSERROR_ENTRY_NOT_AVAILABLE 0x27810000u /* enumeration entry not available now */
#define KSERROR_ENTRY_NOT_IMPLEMENTED 0x27820000u

/* ---- flags ---- */
#define KSF_NO_FLAGS 0x00000000u
#define KSF_NO_CONTEXT 0x00000001u
#define KSF_KERNEL_EXEC 0x00000002u
#define KSF_ABORT 0x00000004u
#define KSF_CAMERA_EXCLUSIVE 0x00001000u /* KS_openCamera: exclusive instead of control access */

/* ---- records (all packed, little-endian, size first where a size word exists) ---- */
#pragma pack(push, 1)

typedef struct KSSystemInformation {
    uint32_t structSize; /* 680 */
    uint32_t numberOfCPUs;
    uint32_t firstAdapterCPU; /* first processor meant for adapters */
    uint8_t reserved[668];
} KSSystemInformation;

/* Kit device information of one network device (KS_getDeviceInfo). */
typedef struct KSDeviceInfo {
    uint32_t structSize;    /* 1204 */
    char deviceName[80];    /* at 4: the name KS_enumDevicesEx gives */
    char deviceText[160];   /* at 84: description text */
    char friendlyName[160]; /* at 244: "Kithara ..." for adapters given to the kit, else empty */
    char pciLocation[80];   /* at 404: "0000:03:00.0", empty for non-PCI devices */
    uint8_t mac[6];         /* at 484 */
    uint8_t reserved[714];
} KSDeviceInfo;

typedef struct KSNetworkAdapterConfig {
    uint32_t structSize; /* 44 */
    uint8_t words[40];   /* recorded only */
} KSNetworkAdapterConfig;

/* KS_execNetworkCommand KS_NETWORK_SET_IP_CONFIG / KS_NETWORK_GET_IP_CONFIG:
 * first octet in the lowest byte. */
typedef struct KSIpConfig {
    uint32_t address;
    uint32_t subnetMask;
    uint32_t gateway;
} KSIpConfig;

/* One camera found by KS_enumCameras. Texts are NUL-terminated. */
typedef struct KSCameraInfo {
    uint32_t structSize; /* 516 */
    char hardwareId
        [80]; /* at 4: MAC address "00:11:22:33:44:55" (the IP address when the MAC is 0), the key of KS_openCamera */
    char vendor[80];        /* at 84 */
    char model[80];         /* at 164 */
    char serialNumber[80];  /* at 244 */
    uint32_t ipAddress;     /* at 324: host order */
    uint32_t subnetMask;    /* at 328 */
    uint32_t gateway;       /* at 332 */
    uint32_t localAddress;  /* at 336: our address on the adapter that saw it */
    char deviceVersion[80]; /* at 340 */
    char userName[80];      /* at 420 */
    uint8_t reserved[16];   /* at 500 */
} KSCameraInfo;

/* The image record of a received image (KS_recvCameraImage). */
typedef struct KSCameraImage {
    uint32_t status;         /* 1 complete, 2 incomplete (packets missing) */
    uint64_t pData;          /* at 4: address of the pixels */
    uint32_t dataSize;       /* at 12: bytes received */
    uint32_t payloadType;    /* at 16 */
    uint64_t blockId;        /* at 20 */
    uint64_t timestamp;      /* at 28: camera ticks */
    uint32_t offsetX;        /* at 36 */
    uint32_t offsetY;        /* at 40 */
    uint32_t pixelFormat;    /* at 44: PFNC */
    uint32_t width;          /* at 48 */
    uint32_t height;         /* at 52 */
    uint32_t paddingX;       /* at 56 */
    uint32_t missingPackets; /* at 60 */
    uint32_t bufferIndex;    /* at 64 */
    KSHandle hStream;        /* at 68 */
    uint64_t reserved;       /* at 72 */
} KSCameraImage;

/* GVCP settings of a camera (KS_execCameraCommand 4 and 5). */
typedef struct GvcpConfig {
    uint32_t structSize; /* 16 */
    uint32_t ackTimeout; /* 100 ns units */
    uint32_t retryCount;
    uint32_t heartbeatTimeout; /* 100 ns units */
} GvcpConfig;

/* Event data handed to a camera-event callback (event type 3). */
typedef struct KSCameraEventData {
    uint64_t timestamp; /* CLOCK_MONOTONIC nanoseconds */
    KSError error;      /* at 8: KSERROR_CAMERA_LOST */
    KSHandle hCamera;   /* at 12 */
} KSCameraEventData;

/* Event data of a stream-record callback (event type 9), 24 bytes; also the
 * data of a stream-error callback (event type 2). */
typedef struct KSStreamRecord {
    uint32_t kind;           /* 1 incomplete image, 2 image without buffer, 3 stream lost */
    KSError error;           /* at 4 */
    uint64_t blockId;        /* at 8 */
    uint32_t missingPackets; /* at 16 */
    KSHandle hStream;        /* at 20 */
} KSStreamRecord;

#pragma pack(pop)

/* ---- routines ---- */
/* Callback: pArgs is the context given to KS_createCallBack, pContext the kit's event data. */
typedef KSError (*KSCallBackRoutine)(void* pArgs, void* pContext);
/* Export of a kernel module run by KS_execKernelFunctionEx. */
typedef KSError (*KSKernelFunction)(void* pArgs, void* pContext);
typedef KSError (*KSThreadRoutine)(void* pArgs);

/* ---- driver and error texts ---- */
KS_API KSError KS_openDriver(const char* customerNumber); /* customer number may be null */
KS_API KSError KS_closeDriver(void);
/* Short name of a code ("KSERROR_TIMEOUT"); unknown codes get "KSERROR_UNKNOWN". */
KS_API KSError KS_getErrorText(KSError code, char* text, uint32_t size);
/* "<call>: <what the code means>"; callText may be null. */
KS_API KSError KS_getErrorDescription(KSError code, const char* callText, char* text, uint32_t size);

/* ---- system ---- */
KS_API KSError KS_getSystemInformation(KSSystemInformation* info, uint32_t flags);
/* Processor for the calling thread's later adapter opens; recorded, not applied. */
KS_API KSError KS_setTargetProcessor(int32_t processor, uint32_t flags);
KS_API KSError KS_memSet(void* p, int32_t value, uint32_t size, uint32_t flags);

/* ---- shared memory: the same address for user and kernel side ---- */
/* A named block is shared by name: a second create with the name gives a new
 * handle to the same memory (and the size must match). */
KS_API KSError KS_createSharedMemEx(KSHandle* phShm, const char* name, uint32_t size, uint32_t flags);
KS_API KSError KS_getSharedMemEx(KSHandle hShm, void** ppAddr, uint32_t flags);
KS_API KSError KS_freeSharedMemEx(KSHandle hShm, uint32_t flags);

/* ---- kernel modules ---- */
/* dllName: an absolute path, or a bare file name looked up in the program's
 * own folder (never the library search path or the working folder). A name
 * ending in ".dll" that is not found is looked up with ".so" instead.
 * initProcName (may be null) is run with pArgs once loaded. */
KS_API KSError KS_loadKernel(KSHandle* phKernel, const char* dllName, const char* initProcName, void* pArgs,
                             uint32_t flags);
/* Runs the export synchronously on the caller's thread and returns its result.
 * hArgs / hContext: shared-memory handles whose addresses are passed, or 0. */
KS_API KSError KS_execKernelFunctionEx(KSHandle hKernel, const char* name, KSHandle hArgs, KSHandle hContext,
                                       uint32_t flags);
KS_API KSError KS_freeKernel(KSHandle hKernel);

/* ---- events: auto-reset ---- */
KS_API KSError KS_createEvent(KSHandle* phEvent, const char* name, uint32_t flags);
/* Closing wakes every waiter with KSERROR_ABORTED. */
KS_API KSError KS_closeEvent(KSHandle hEvent);
KS_API KSError KS_setEvent(KSHandle hEvent);
KS_API KSError KS_resetEvent(KSHandle hEvent);
/* timeout 0 waits until set; else KSERROR_TIMEOUT after timeout × 100 ns. */
KS_API KSError KS_waitForEvent(KSHandle hEvent, uint32_t flags, int64_t timeout);

/* ---- callbacks ---- */
KS_API KSError KS_createCallBack(KSHandle* phCallBack, KSCallBackRoutine routine, void* pArgs, uint32_t flags,
                                 int32_t priority);
/* Waits for a running call of the routine to end (unless called from inside it). */
KS_API KSError KS_removeCallBack(KSHandle hCallBack);
/* Runs the routine on the caller's thread with pContext as event data. */
KS_API KSError KS_execCallBack(KSHandle hCallBack, void* pContext, uint32_t flags);

/* ---- pipes: bounded FIFO of fixed-size items, copied in and out ---- */
/* hNotify (event or 0) is set after every put that wrote items. */
KS_API KSError KS_createPipe(KSHandle* phPipe, const char* name, uint32_t itemSize, uint32_t itemCount,
                             KSHandle hNotify, uint32_t flags);
KS_API KSError KS_removePipe(KSHandle hPipe);
/* Writes as many of count items as fit; a full pipe is success with *pWritten 0. */
KS_API KSError KS_putPipe(KSHandle hPipe, const void* pBuffer, uint32_t count, uint32_t* pWritten, uint32_t flags);
/* Takes up to count items; count 0 only tells in *pCount how many wait. */
KS_API KSError KS_getPipe(KSHandle hPipe, void* pBuffer, uint32_t count, uint32_t* pCount, uint32_t flags);

/* ---- threads ---- */
/* phThread null: the thread runs detached. */
KS_API KSError KS_createThread(KSThreadRoutine routine, void* pArgs, KSHandle* phThread);
/* Waits up to timeout (100 ns units, 0: no limit) for the thread to end and
 * frees its handle; KSERROR_TIMEOUT leaves the handle valid. */
KS_API KSError KS_closeThread(KSHandle hThread, int64_t timeout);
/* Priority of the calling thread, 0 to 255; recorded only. */
KS_API KSError KS_setThreadPrio(uint32_t priority);

/* ---- network adapters ---- */
/* Class "NET" lists the host's IPv4 interfaces (bus name ignored), index from 0;
 * KSERROR_END_OF_LIST past the last. The name buffer holds at least 256 bytes. */
KS_API KSError KS_enumDevicesEx(const char* className, const char* busName, KSHandle hEnumerator, uint32_t index,
                                char* pDeviceName, uint32_t flags);
KS_API KSError KS_getDeviceInfo(const char* deviceName, KSDeviceInfo* info, uint32_t flags);
KS_API KSError KS_openNetworkAdapter(KSHandle* phAdapter, const char* deviceName, KSNetworkAdapterConfig* config,
                                     uint32_t flags);
/* A virtual adapter without members; add them with KS_aggregateNetworkAdapter. */
KS_API KSError KS_openNetworkAdapterEx(KSHandle* phAdapter, KSHandle hConnection, KSNetworkAdapterConfig* config,
                                       uint32_t flags);
KS_API KSError KS_aggregateNetworkAdapter(KSHandle hVirtual, KSHandle hMember, uint32_t flags);
KS_API KSError KS_closeNetworkAdapter(KSHandle hAdapter, uint32_t flags);
#define KS_NETWORK_SET_IP_CONFIG 1u /* pParam: KSIpConfig; recorded only, the host is never changed */
#define KS_NETWORK_GET_IP_CONFIG 2u /* pParam: KSIpConfig out */
KS_API KSError KS_execNetworkCommand(KSHandle hAdapter, uint32_t command, void* pParam, uint32_t flags);

/* ---- cameras ---- */
/* Discovery over the adapter (every member of a virtual adapter); index 0
 * runs a new discovery, higher indexes use its list (one new discovery when
 * the index is past it). 0: found; KSERROR_END_OF_LIST: no camera at index. */
KS_API KSError KS_enumCameras(KSHandle hAdapter, uint32_t index, KSCameraInfo* info, uint32_t flags);
/* Control access (KSF_CAMERA_EXCLUSIVE: exclusive) and keep-alive. A camera
 * controlled by another host gives KSERROR_DEVICE_BUSY. */
KS_API KSError KS_openCamera(KSHandle* phCamera, KSHandle hAdapter, const char* hardwareId, uint32_t flags);
KS_API KSError KS_closeCamera(KSHandle hCamera, uint32_t flags);
#define KS_CAMERA_READREG 1u         /* pData: u32 as on the wire (big-endian); length 0 */
#define KS_CAMERA_WRITEREG 3u        /* pData: u32 as on the wire */
#define KS_CAMERA_SET_GVCP_CONFIG 4u /* pData: GvcpConfig, length 16; 0 fields keep the value */
#define KS_CAMERA_GET_GVCP_CONFIG 5u
KS_API KSError KS_execCameraCommand(KSHandle hCamera, uint32_t command, uint32_t address, void* pData, uint32_t length,
                                    uint32_t flags);
KS_API KSError KS_readCameraMem(KSHandle hCamera, const uint64_t* pAddress, void* pBuffer, uint32_t length,
                                uint32_t flags);
KS_API KSError KS_writeCameraMem(KSHandle hCamera, const uint64_t* pAddress, const void* pBuffer, uint32_t length,
                                 uint32_t flags);

/* Features by name over the camera's GenICam description:
 *  GET / SET: integer int64 (length 8), float double (8), boolean u8 (1),
 *    string NUL-terminated text (SET length 0: up to the NUL), enumeration
 *    the entry name as text (or its value as int64 with length 8), command
 *    SET with no data executes it; register features GET as text.
 *  TYPE: u32 KS_FEATURE_TYPE_*; ENTRY: name of enumeration entry `index`
 *    (KSERROR_END_OF_LIST past the last, KSERROR_ENTRY_NOT_AVAILABLE for an
 *    entry not available now); MIN / MAX / INC of integer and float features. */
#define KS_CAMERA_CONFIG_GET 1u
#define KS_CAMERA_CONFIG_SET 2u
#define KS_CAMERA_CONFIG_TYPE 3u
#define KS_CAMERA_CONFIG_ENTRY 4u
#define KS_CAMERA_CONFIG_MIN 5u
#define KS_CAMERA_CONFIG_MAX 6u
#define KS_CAMERA_CONFIG_INC 7u
#define KS_FEATURE_TYPE_OTHER 0u
#define KS_FEATURE_TYPE_COMMAND 1u
#define KS_FEATURE_TYPE_BOOLEAN 2u
#define KS_FEATURE_TYPE_ENUMERATION 3u
#define KS_FEATURE_TYPE_INTEGER 4u
#define KS_FEATURE_TYPE_STRING 5u
#define KS_FEATURE_TYPE_FLOAT 6u
#define KS_FEATURE_TYPE_REGISTER 7u
#define KS_FEATURE_TYPE_CATEGORY 8u
KS_API KSError KS_configCamera(KSHandle hCamera, uint32_t command, const char* name, uint32_t index, void* pData,
                               uint32_t length, uint32_t flags);

#define KS_CAMERA_CONTINUOUS 1u
/* TLParamsLocked = 1, then AcquisitionStart (when the camera has them). */
KS_API KSError KS_startCameraAcquisition(KSHandle hCamera, uint32_t mode, uint32_t flags);
/* AcquisitionStop, then TLParamsLocked = 0; KSF_ABORT ignores camera errors. */
KS_API KSError KS_stopCameraAcquisition(KSHandle hCamera, uint32_t flags);

/* ---- camera streams ---- */
/* Opens the receive path at once. bufferSize below the camera's PayloadSize
 * is raised to it. See the image-buffer rule at the top. */
KS_API KSError KS_createCameraStream(KSHandle* phStream, KSHandle hCamera, uint32_t channel, uint32_t bufferCount,
                                     uint32_t bufferSize, uint32_t flags);
KS_API KSError KS_closeCameraStream(KSHandle hStream, uint32_t flags);
/* Handlers: on a stream KS_CAMERA_EVENT_IMAGE (event data: KSCameraImage of
 * the new image, not yet received), KS_CAMERA_EVENT_STREAM_ERROR and
 * KS_CAMERA_EVENT_STREAM_RECORD (KSStreamRecord); on a camera
 * KS_CAMERA_EVENT_CAMERA (KSCameraEventData). hCallBack 0 removes the
 * handler. Callbacks run on the receive or keep-alive thread without any of
 * the substitute's locks held. */
#define KS_CAMERA_EVENT_IMAGE 1u
#define KS_CAMERA_EVENT_STREAM_ERROR 2u
#define KS_CAMERA_EVENT_CAMERA 3u
#define KS_CAMERA_EVENT_STREAM_RECORD 9u
/* On a stream, the call returns once no other thread runs the handler it replaced, so what
 * that handler reads can be torn down after it (from inside the handler it returns at once). */
KS_API KSError KS_installCameraHandler(KSHandle hObject, uint32_t eventType, KSHandle hCallBack, uint32_t flags);
/* Oldest image not yet received: pixels and record. KSERROR_NO_IMAGE when none. */
KS_API KSError KS_recvCameraImage(KSHandle hStream, void** ppData, KSCameraImage* pInfo, uint32_t flags);
KS_API KSError KS_releaseCameraImage(KSHandle hStream, void* pData, uint32_t flags);

/* ---- the caller's memory as image buffers (substitute only) ----
 * KSX_lendCameraBuffer lends a buffer of the caller's for images of a camera
 * stream, so that a frame is received straight into it. Lent buffers are
 * filled before the stream's own, in the order lent, with whole images only:
 * the record names the caller's memory (pData), bufferIndex is
 * KSX_LENT_BUFFER_INDEX and reserved carries the tag. A frame that ends
 * incomplete leaves its lent buffer lent and is reported through the stream's
 * own buffers, without pixels. An image in a lent buffer given back with
 * KS_releaseCameraImage leaves the buffer lent for the next image.
 * Refused: size below the stream's image buffer size (KSERROR_BUFFER_TOO_SMALL),
 * tag 0 (KSERROR_MISSING_PARAMETER), a tag or memory that is lent already,
 * also by a withdrawn buffer whose image is still out (KSERROR_RESOURCE_IN_USE).
 * KSX_withdrawCameraBuffer takes a buffer back: when it returns, the stream
 * never writes into it again. While a frame is being received into it, it
 * waits for that frame to end (trailer, loss or the stream's idle time-out),
 * so it is never called from the stream's image handler, nor while holding a
 * lock that handler waits for. An image of the buffer not yet received moves
 * into one of the stream's own buffers, in its place; with none free it is
 * lost, told as a frame without a free buffer. An image of the buffer
 * received already stays valid until it is released. With KSX_WITHDRAW_IF_FREE
 * only a buffer that holds no frame is taken back (KSERROR_RESOURCE_IN_USE
 * otherwise). KSERROR_NOT_FOUND for a tag not lent. Closing the stream ends
 * every lending. */
#define KSX_LENT_BUFFER_INDEX 0xFFFFFFFFu
#define KSX_WITHDRAW_IF_FREE 0x00000001u
KS_API KSError KSX_lendCameraBuffer(KSHandle hStream, void* pData, uint64_t size, uint64_t tag, uint32_t flags);
KS_API KSError KSX_withdrawCameraBuffer(KSHandle hStream, uint64_t tag, uint32_t flags);

/* ---- substitute-only helpers (tests and set-up) ---- */
/* Replaces the system information (cpus 0: back to the machine's). */
KS_API void KSX_setSystemInformation(uint32_t numberOfCPUs, uint32_t firstAdapterCPU);
/* Unicast discovery targets (host order) added to every camera discovery;
 * CORSIVANE_DISCOVERY_TARGETS="127.0.0.2,10.0.0.5" sets them at load time. */
KS_API void KSX_setDiscoveryTargets(const uint32_t* addresses, uint32_t count);
/* Interfaces that count as given to the kit (friendly name "Kithara ...");
 * colon-separated, as CORSIVANE_ADAPTERS at load time ("": none); null, and
 * the variable unset: every interface but loopback. */
KS_API void KSX_setKitAdapters(const char* names);
/* Largest image buffer a camera stream makes (default 64 MiB; 0: the default);
 * CORSIVANE_MAX_PAYLOAD_BYTES at load time. KS_createCameraStream refuses a
 * larger one, and a PayloadSize beyond the camera's image geometry plus 1 MiB
 * of chunk data, with KSERROR_OUT_OF_RANGE. */
KS_API void KSX_setMaxPayloadBytes(uint64_t bytes);
/* A stream without a camera, fed by KSX_injectCameraImage: the image goes
 * through the same buffers and handlers as a received one (pData, dataSize,
 * bufferIndex and hStream are filled in); KSERROR_NO_FREE_BUFFER when none is free. */
KS_API KSError KSX_createTestStream(KSHandle* phStream, uint32_t bufferCount, uint32_t bufferSize);
KS_API KSError KSX_injectCameraImage(KSHandle hStream, const KSCameraImage* record, const void* pixels, uint32_t size);
/* Driver open count; handles of every kind still open; KS_openCamera attempts so far. */
KS_API uint32_t KSX_driverOpenCount(void);
KS_API uint32_t KSX_openHandleCount(void);
KS_API uint32_t KSX_openCameraAttempts(void);
/* Packet resend requests a camera stream has sent so far (0 for another handle). */
KS_API uint64_t KSX_streamResendRequests(KSHandle hStream);
/* Packets of a camera stream since its acquisition started: taken in (leaders,
 * trailers and resent ones included); payload packets lost on the way (the camera's first sending lacked them: received
 * again on request, or still missing when their frame ended), and received again on
 * request; and those that came after their frame had been given up (resent ones the
 * stream could no longer wait for). KSERROR_INVALID_HANDLE for another handle. */
typedef struct KSXStreamPackets {
    uint64_t received;
    uint64_t lost;
    uint64_t resent;
    uint64_t late;
} KSXStreamPackets;
KS_API KSError KSX_getStreamPackets(KSHandle hStream, KSXStreamPackets* packets);

#ifdef __cplusplus
}
#endif

#endif /* CORSIVANE_CORSIVANE_H */
