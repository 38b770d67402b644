/* The record the real-time back end shares with the kernel-side module
 * rushwick, one per back end and one per opened camera, in kit shared memory.
 * Packed, little-endian, 287 bytes. The kit's own image record
 * (KSCameraImage, 80 bytes) is in <corsivane/corsivane.h>. */
#ifndef REALTIME_SHARED_DATA_H
#define REALTIME_SHARED_DATA_H

#include <sched.h>
#include <stddef.h>
#include <stdint.h>

#include <corsivane/corsivane.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* Camera event as kept by the camera-event callback. */
typedef struct SharedCameraEvent {
    uint64_t data; /* first 8 bytes of the kit's event data */
    KSError error; /* its bytes 8 to 11 */
} SharedCameraEvent;

typedef struct SharedData {
    KSHandle hKernel;                  /*   0 */
    KSHandle hImageEvent;              /*   4 */
    KSHandle hImageCallBack;           /*   8: stream event type 1 */
    KSHandle hErrorEvent;              /*  12 */
    KSHandle hStreamRecordEvent;       /*  16 */
    KSHandle hCameraEventEvent;        /*  20 */
    KSHandle hCameraEventCallBack;     /*  24: camera event type 3 */
    KSHandle hStreamErrorCallBack;     /*  28: stream event type 2 */
    KSHandle hStreamRecordCallBack;    /*  32: stream event type 9 */
    KSHandle hMemberAdapters[4];       /*  36: members of a virtual adapter */
    KSHandle hAdapter;                 /*  52 */
    KSHandle hCamera;                  /*  56 */
    KSHandle hStream;                  /*  60 */
    KSHandle hOutputImagePipe;         /*  64: pipe of KSCameraImage */
    char hardwareId[80];               /*  68 */
    uint32_t acquisitionStopped;       /* 148 */
    uint32_t updateSequence;           /* 152: odd while a writer updates 156 to 277 */
    SharedCameraEvent cameraEvents[2]; /* 156 */
    uint8_t cameraEventIndex;          /* 180 */
    uint8_t streamRecords[2][24];      /* 181: bytes 4 to 7 hold a kit error code */
    uint8_t streamRecordIndex;         /* 229 */
    uint64_t receivedPackets;          /* 230: never incremented */
    uint64_t lostPackets;              /* 238: never incremented */
    uint64_t deliveredFrames;          /* 246: never incremented */
    uint64_t streamErrors;             /* 254: stream errors plus frames lost in block-ID gaps */
    uint64_t droppedImages;            /* 262: image records dropped on a full pipe */
    uint64_t lastBlockId;              /* 270 */
    int8_t openCameraFlag;             /* 278: above 0 opens cameras with KSF_CAMERA_EXCLUSIVE */
    uint32_t bufferCount;              /* 279 */
    uint32_t bufferSize;               /* 283 */
} SharedData;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(SharedData) == 287, "SharedData is 287 bytes");
static_assert(sizeof(KSCameraImage) == 80, "KSCameraImage is 80 bytes");
#else
_Static_assert(sizeof(SharedData) == 287, "SharedData is 287 bytes");
_Static_assert(sizeof(KSCameraImage) == 80, "KSCameraImage is 80 bytes");
#endif

/* The camera event records (156 to 180), the stream records (181 to 229) and
 * the counters (230 to 277) change in kernel callbacks while user threads read
 * them, and the packed layout leaves them unaligned, so a plain read can see
 * half of an update. Writers take the sequence at 152 from even to odd, update,
 * and step it to even again (one writer at a time); a reader copies and tries
 * again when the sequence was odd or moved. Nothing ever waits for a reader.
 * The bytes are reached one by one through atomics, which any address allows.
 * The block must be 4-byte aligned (kit shared memory is). */
typedef struct SharedCounters {
    uint64_t receivedPackets;
    uint64_t lostPackets;
    uint64_t deliveredFrames;
    uint64_t streamErrors;
    uint64_t droppedImages;
    uint64_t lastBlockId;
} SharedCounters;

#ifdef __cplusplus
static_assert(sizeof(SharedCounters) == 48, "SharedCounters mirrors offsets 230 to 277");
#else
_Static_assert(sizeof(SharedCounters) == 48, "SharedCounters mirrors offsets 230 to 277");
#endif

#define SHARED_OFFSET(field) offsetof(SharedData, field)
#define SHARED_COUNTER(field) SHARED_OFFSET(field)

static inline uint32_t* sharedUpdateSequence_(const SharedData* sd) {
    return (uint32_t*)((uintptr_t)sd + offsetof(SharedData, updateSequence));
}

/* Starts an update; spins only while another writer is inside one. */
static inline void sharedBeginWrite(SharedData* sd) {
    uint32_t* seq = sharedUpdateSequence_(sd);
    uint32_t s = __atomic_load_n(seq, __ATOMIC_RELAXED);
    for (;;) {
        if ((s & 1u) == 0 && __atomic_compare_exchange_n(seq, &s, s + 1u, 0, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return;
        if (s & 1u) {
            sched_yield();
            s = __atomic_load_n(seq, __ATOMIC_RELAXED);
        }
    }
}

static inline void sharedEndWrite(SharedData* sd) {
    __atomic_fetch_add(sharedUpdateSequence_(sd), 1u, __ATOMIC_RELEASE);
}

/* Bytes of the block, inside an update. */
static inline void sharedGet(const SharedData* sd, size_t offset, void* out, size_t len) {
    const uint8_t* p = (const uint8_t*)sd + offset;
    uint8_t* o = (uint8_t*)out;
    size_t i;
    for (i = 0; i < len; ++i) o[i] = __atomic_load_n(p + i, __ATOMIC_RELAXED);
}

/* Sets bytes of the block, inside an update. Each byte is released, so a
 * reader that sees any of them also sees the sequence made odd before it. */
static inline void sharedPut(SharedData* sd, size_t offset, const void* in, size_t len) {
    uint8_t* p = (uint8_t*)sd + offset;
    const uint8_t* b = (const uint8_t*)in;
    size_t i;
    for (i = 0; i < len; ++i) __atomic_store_n(p + i, b[i], __ATOMIC_RELEASE);
}

/* Bytes of the block as one update left them. */
static inline void sharedRead(const SharedData* sd, size_t offset, void* out, size_t len) {
    const uint32_t* seq = sharedUpdateSequence_(sd);
    const uint8_t* p = (const uint8_t*)sd + offset;
    uint8_t* o = (uint8_t*)out;
    uint32_t before;
    size_t i;
    for (;;) {
        before = __atomic_load_n(seq, __ATOMIC_ACQUIRE);
        if (before & 1u) {
            sched_yield();
            continue;
        }
        for (i = 0; i < len; ++i) o[i] = __atomic_load_n(p + i, __ATOMIC_ACQUIRE);
        if (__atomic_load_n(seq, __ATOMIC_RELAXED) == before) return;
    }
}

/* A counter's value, inside an update. */
static inline uint64_t sharedCounterGet(const SharedData* sd, size_t offset) {
    uint64_t v;
    sharedGet(sd, offset, &v, sizeof v);
    return v;
}

/* Sets a counter, inside an update. */
static inline void sharedCounterSet(SharedData* sd, size_t offset, uint64_t value) {
    sharedPut(sd, offset, &value, sizeof value);
}

/* One update that adds to one counter. */
static inline void sharedCounterAdd(SharedData* sd, size_t offset, uint64_t delta) {
    sharedBeginWrite(sd);
    sharedCounterSet(sd, offset, sharedCounterGet(sd, offset) + delta);
    sharedEndWrite(sd);
}

/* All six counters as one update left them. */
static inline SharedCounters sharedCountersRead(const SharedData* sd) {
    SharedCounters c;
    sharedRead(sd, SHARED_COUNTER(receivedPackets), &c, sizeof c);
    return c;
}

/* Sets all six counters in one update. */
static inline void sharedCountersWrite(SharedData* sd, SharedCounters c) {
    sharedBeginWrite(sd);
    sharedPut(sd, SHARED_COUNTER(receivedPackets), &c, sizeof c);
    sharedEndWrite(sd);
}

#ifdef __cplusplus
}
#endif

#endif /* REALTIME_SHARED_DATA_H */
