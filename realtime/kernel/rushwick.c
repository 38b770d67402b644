/* Kernel-side module: camera and stream set-up and tear-down, and the
 * callbacks that hand images, stream errors, stream records and camera
 * events to the user side through the shared block, its events and the
 * image pipe. No state of its own: everything lives in the SharedData block. */
#include <string.h>

#include <realtime/shared_data.h>

/* Four exports set up and tear down a camera and its stream, and four callbacks run in between,
   each handed the same SharedData block as pArgs. _initFunctionCamera creates the events and
   callback objects and opens the camera; _initFunctionDataStream then attaches three of those
   callbacks to the stream, so the camera set-up has to come first. The callbacks change counters
   and records inside a sharedBeginWrite/sharedEndWrite pair and set an event afterwards, so a
   woken reader finds that update finished. The caller creates the image pipe, but
   _exitFunctionDataStream removes it. */
#define RUSHWICK_EXPORT __attribute__((visibility("default")))
/* Upper bound on camera opens in one set-up; the tries follow each other without a pause. */
#define BUSY_ATTEMPTS 10

/* A whole image goes into the pipe and its buffer stays with the reader; any other is counted and
   its buffer given back here. A failed receive counts nothing and still returns KS_OK. */
static KSError imageCallBack(void* pArgs, void* pContext) {
    SharedData* sd = (SharedData*)pArgs;
    void* data = NULL;
    KSCameraImage image;
    uint32_t written = 0;
    (void)pContext;
    if (!sd) return KSERROR_MISSING_PARAMETER;
    if (KS_recvCameraImage(sd->hStream, &data, &image, 0) != KS_OK) return KS_OK;
    if (image.status != 1) {
        /* A frame that did not arrive whole is lost now, not only once a later image shows
     * the gap: the last frames of a run count too. It stands in for that later image. */
        const uint64_t id = image.blockId;
        uint64_t last;
        sharedBeginWrite(sd);
        last = sharedCounterGet(sd, SHARED_COUNTER(lastBlockId));
        /* A last ID of 0 stands for no image yet. With last 5 and id 8, lost is 1 + 2 = 3: frames
           6 and 7 plus this one. An ID at or below last changes neither counter. */
        if (last == 0 || id > last) {
            const uint64_t lost = 1 + (last != 0 ? id - last - 1 : 0);
            sharedCounterSet(sd, SHARED_COUNTER(streamErrors),
                             sharedCounterGet(sd, SHARED_COUNTER(streamErrors)) + lost);
            sharedCounterSet(sd, SHARED_COUNTER(lastBlockId), id);
        }
        sharedEndWrite(sd);
        KS_setEvent(sd->hErrorEvent);
    } else {
        const uint64_t id = image.blockId;
        uint64_t last;
        int gap = 0;
        sharedBeginWrite(sd);
        last = sharedCounterGet(sd, SHARED_COUNTER(lastBlockId));
        /* This frame did arrive, so only the IDs between count: last 6 and id 9 add 2. Testing id
           > last first keeps the unsigned subtraction from wrapping on a repeat or a step back. */
        if (last != 0 && id > last && id - last - 1 != 0) {
            sharedCounterSet(sd, SHARED_COUNTER(streamErrors),
                             sharedCounterGet(sd, SHARED_COUNTER(streamErrors)) + (id - last - 1));
            gap = 1;
        }
        /* Set on a step back too, so the next gap is measured from the newest whole image: after
           5, 3, 4 it holds 4. */
        sharedCounterSet(sd, SHARED_COUNTER(lastBlockId), id);
        sharedEndWrite(sd);
        if (gap) KS_setEvent(sd->hErrorEvent);
        KS_putPipe(sd->hOutputImagePipe, &image, 1, &written, 0);
        /* Without a record in the pipe the reader never learns of the image, so control falls
           through to the release at the end. */
        if (written == 1) {
            /* The user side gives the image back once it has copied the pixels, so
       * the kit cannot reuse the buffer under a copy that fell behind. */
            KS_setEvent(sd->hImageEvent);
            return KS_OK;
        }
        sharedCounterAdd(sd, SHARED_COUNTER(droppedImages), 1);
        KS_setEvent(sd->hErrorEvent);
    }
    KS_releaseCameraImage(sd->hStream, data, 0);
    return KS_OK;
}

/* Writes into the slot not used last, so the previous event stays readable. A null event still
   flips the index and sets the event, but leaves the slot's old contents. */
static KSError cameraEventCallBack(void* pArgs, void* pContext) {
    SharedData* sd = (SharedData*)pArgs;
    const uint8_t* event = (const uint8_t*)pContext;
    uint8_t index;
    if (!sd) return KSERROR_MISSING_PARAMETER;
    sharedBeginWrite(sd);
    sharedGet(sd, SHARED_OFFSET(cameraEventIndex), &index, 1);
    index = index == 0 ? 1 : 0;
    sharedPut(sd, SHARED_OFFSET(cameraEventIndex), &index, 1);
    if (event) {
        const size_t record = SHARED_OFFSET(cameraEvents) + index * sizeof(SharedCameraEvent);
        sharedPut(sd, record + offsetof(SharedCameraEvent, data), event, 8);
        sharedPut(sd, record + offsetof(SharedCameraEvent, error), event + 8, 4);
    }
    sharedEndWrite(sd);
    KS_setEvent(sd->hCameraEventEvent);
    return KS_OK;
}

/* Adds one per call, whatever the event data says. The gaps found by imageCallBack go into the
   same counter, so the total cannot be split by cause. */
static KSError streamErrorCallBack(void* pArgs, void* pContext) {
    SharedData* sd = (SharedData*)pArgs;
    (void)pContext;
    if (!sd) return KSERROR_MISSING_PARAMETER;
    sharedCounterAdd(sd, SHARED_COUNTER(streamErrors), 1);
    KS_setEvent(sd->hErrorEvent);
    return KS_OK;
}

/* Same two-slot scheme as cameraEventCallBack; a non-null pContext must point to at least 24
   readable bytes. */
static KSError streamRecordCallBack(void* pArgs, void* pContext) {
    SharedData* sd = (SharedData*)pArgs;
    uint8_t index;
    if (!sd) return KSERROR_MISSING_PARAMETER;
    sharedBeginWrite(sd);
    sharedGet(sd, SHARED_OFFSET(streamRecordIndex), &index, 1);
    index = index == 0 ? 1 : 0;
    sharedPut(sd, SHARED_OFFSET(streamRecordIndex), &index, 1);
    if (pContext) sharedPut(sd, SHARED_OFFSET(streamRecords) + index * sizeof sd->streamRecords[0], pContext, 24);
    sharedEndWrite(sd);
    KS_setEvent(sd->hStreamRecordEvent);
    return KS_OK;
}

/* Needs hAdapter, hardwareId and openCameraFlag filled in. It returns at the first failure and
   frees nothing, leaving that to _exitFunctionCamera. */
RUSHWICK_EXPORT KSError _initFunctionCamera(void* pArgs, void* pContext) {
    SharedData* sd = (SharedData*)pArgs;
    KSError r;
    int attempt;
    (void)pContext;
    if (!sd) return KSERROR_MISSING_PARAMETER;
    sharedBeginWrite(sd);
    sharedCounterSet(sd, SHARED_COUNTER(streamErrors), 0);
    sharedCounterSet(sd, SHARED_COUNTER(droppedImages), 0);
    /* Without this the first image would be measured against an ID from before the set-up. */
    sharedCounterSet(sd, SHARED_COUNTER(lastBlockId), 0);
    sharedEndWrite(sd);

    if ((r = KS_createEvent(&sd->hImageEvent, NULL, 0)) != KS_OK) return r;
    if ((r = KS_createEvent(&sd->hCameraEventEvent, NULL, 0)) != KS_OK) return r;
    if ((r = KS_createEvent(&sd->hErrorEvent, NULL, 0)) != KS_OK) return r;
    if ((r = KS_createEvent(&sd->hStreamRecordEvent, NULL, 0)) != KS_OK) return r;

    /* sd comes back to each callback as pArgs, so the block must outlive the callback objects. */
    if ((r = KS_createCallBack(&sd->hImageCallBack, imageCallBack, sd, 12, 0)) != KS_OK) return r;
    if ((r = KS_createCallBack(&sd->hCameraEventCallBack, cameraEventCallBack, sd, 12, 0)) != KS_OK) return r;
    if ((r = KS_createCallBack(&sd->hStreamErrorCallBack, streamErrorCallBack, sd, 12, 0)) != KS_OK) return r;
    if ((r = KS_createCallBack(&sd->hStreamRecordCallBack, streamRecordCallBack, sd, 12, 0)) != KS_OK) return r;

    /* Only a busy camera is tried again; success or another error ends the loop at once. After the
       last busy answer r still holds KSERROR_DEVICE_BUSY. */
    for (attempt = 0; attempt < BUSY_ATTEMPTS; ++attempt) {
        r = KS_openCamera(&sd->hCamera, sd->hAdapter, sd->hardwareId,
                          sd->openCameraFlag > 0 ? KSF_CAMERA_EXCLUSIVE : 0);
        if (r != KSERROR_DEVICE_BUSY) break;
    }
    if (r != KS_OK) return r;
    return KS_installCameraHandler(sd->hCamera, KS_CAMERA_EVENT_CAMERA, sd->hCameraEventCallBack, 0);
}

/* Goes from the camera to the callbacks to the events, so nothing is freed while something created
   after it still uses it. */
RUSHWICK_EXPORT KSError _exitFunctionCamera(void* pArgs, void* pContext) {
    SharedData* sd = (SharedData*)pArgs;
    KSError r;
    (void)pContext;
    if (!sd) return KSERROR_MISSING_PARAMETER;
    /* Fields still 0 (a set-up that failed half-way) are skipped, so the
   * tear-down after a failed set-up still frees what was created. */
    r = KS_OK;
    if (sd->hCamera != 0) {
        r = KS_closeCamera(sd->hCamera, 0);
        sd->hCamera = 0;
        if (r != KS_OK) return r;
    }

/* The field is zeroed even when the call fails, so a second tear-down passes over it and goes on
   with the next one. */
#define REMOVE(field, call)       \
    if (sd->field != 0) {         \
        r = call(sd->field);      \
        sd->field = 0;            \
        if (r != KS_OK) return r; \
    }
    REMOVE(hCameraEventCallBack, KS_removeCallBack)
    REMOVE(hImageCallBack, KS_removeCallBack)
    REMOVE(hStreamErrorCallBack, KS_removeCallBack)
    REMOVE(hStreamRecordCallBack, KS_removeCallBack)
    REMOVE(hStreamRecordEvent, KS_closeEvent)
    REMOVE(hErrorEvent, KS_closeEvent)
    REMOVE(hCameraEventEvent, KS_closeEvent)
    REMOVE(hImageEvent, KS_closeEvent)
#undef REMOVE
    return r;
}

/* Takes bufferCount and bufferSize from the block. If a handler cannot be installed, the stream
   stays open for _exitFunctionDataStream to close. */
RUSHWICK_EXPORT KSError _initFunctionDataStream(void* pArgs, void* pContext) {
    SharedData* sd = (SharedData*)pArgs;
    KSError r;
    (void)pContext;
    if (!sd) return KSERROR_MISSING_PARAMETER;
    r = KS_createCameraStream(&sd->hStream, sd->hCamera, 0, sd->bufferCount, sd->bufferSize, 0);
    if (r != KS_OK) return r;
    if ((r = KS_installCameraHandler(sd->hStream, KS_CAMERA_EVENT_IMAGE, sd->hImageCallBack, 0)) != KS_OK) return r;
    if ((r = KS_installCameraHandler(sd->hStream, KS_CAMERA_EVENT_STREAM_ERROR, sd->hStreamErrorCallBack, 0)) != KS_OK)
        return r;
    return KS_installCameraHandler(sd->hStream, KS_CAMERA_EVENT_STREAM_RECORD, sd->hStreamRecordCallBack, 0);
}

RUSHWICK_EXPORT KSError _exitFunctionDataStream(void* pArgs, void* pContext) {
    SharedData* sd = (SharedData*)pArgs;
    KSError r;
    (void)pContext;
    if (!sd) return KSERROR_MISSING_PARAMETER;
    /* Takes imageCallBack off the stream before the pipe it writes to is removed. If this fails,
       pipe and stream both stay as they are. */
    r = KS_installCameraHandler(sd->hStream, KS_CAMERA_EVENT_IMAGE, KS_INVALID_HANDLE, 0);
    if (r != KS_OK) return r;
    if (sd->hOutputImagePipe != 0) {
        KS_removePipe(sd->hOutputImagePipe);
        sd->hOutputImagePipe = 0;
    }
    r = KS_closeCameraStream(sd->hStream, 0);
    sd->hStream = 0;
    return r;
}
