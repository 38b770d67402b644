/* The record the real-time back end shares with the kernel-side module
 * rushwick, one per back end and one per opened camera, in kit shared memory.
 * Packed, little-endian, 287 bytes. The kit's own image record
 * (KSCameraImage, 80 bytes) is in <corsivane/corsivane.h>. */
#ifndef REALTIME_SHARED_DATA_H
#define REALTIME_SHARED_DATA_H

#include <stdint.h>

#include <corsivane/corsivane.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* Camera event as kept by the camera-event callback. */
typedef struct SharedCameraEvent {
  uint64_t data;   /* first 8 bytes of the kit's event data */
  KSError error;   /* its bytes 8 to 11 */
} SharedCameraEvent;

typedef struct SharedData {
  KSHandle hKernel;                 /*   0 */
  KSHandle hImageEvent;             /*   4 */
  KSHandle hImageCallBack;          /*   8: stream event type 1 */
  KSHandle hErrorEvent;             /*  12 */
  KSHandle hStreamRecordEvent;      /*  16 */
  KSHandle hCameraEventEvent;       /*  20 */
  KSHandle hCameraEventCallBack;    /*  24: camera event type 3 */
  KSHandle hStreamErrorCallBack;    /*  28: stream event type 2 */
  KSHandle hStreamRecordCallBack;   /*  32: stream event type 9 */
  KSHandle hMemberAdapters[4];      /*  36: members of a virtual adapter */
  KSHandle hAdapter;                /*  52 */
  KSHandle hCamera;                 /*  56 */
  KSHandle hStream;                 /*  60 */
  KSHandle hOutputImagePipe;        /*  64: pipe of KSCameraImage */
  char hardwareId[80];              /*  68 */
  uint32_t acquisitionStopped;      /* 148 */
  uint8_t unused[4];                /* 152 */
  SharedCameraEvent cameraEvents[2];/* 156 */
  uint8_t cameraEventIndex;         /* 180 */
  uint8_t streamRecords[2][24];     /* 181: bytes 4 to 7 hold a kit error code */
  uint8_t streamRecordIndex;        /* 229 */
  uint64_t receivedPackets;         /* 230: never incremented */
  uint64_t lostPackets;             /* 238: never incremented */
  uint64_t deliveredFrames;         /* 246: never incremented */
  uint64_t streamErrors;            /* 254: stream errors plus frames lost in block-ID gaps */
  uint64_t droppedImages;           /* 262: image records dropped on a full pipe */
  uint64_t lastBlockId;             /* 270 */
  int8_t openCameraFlag;            /* 278: above 0 opens cameras with KSF_CAMERA_EXCLUSIVE */
  uint32_t bufferCount;             /* 279 */
  uint32_t bufferSize;              /* 283 */
} SharedData;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(SharedData) == 287, "SharedData is 287 bytes");
static_assert(sizeof(KSCameraImage) == 80, "KSCameraImage is 80 bytes");
#else
_Static_assert(sizeof(SharedData) == 287, "SharedData is 287 bytes");
_Static_assert(sizeof(KSCameraImage) == 80, "KSCameraImage is 80 bytes");
#endif

#ifdef __cplusplus
}
#endif

#endif /* REALTIME_SHARED_DATA_H */
