// Internals of the acquisition side shared by the data-stream, acquisition,
// event and scan-image sources.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ModuleRegistry.h"
#include "vyx/vyxTypes.h"

namespace VYX {

// --- per-buffer records -----------------------------------------------------------

// A record the library hands to the producer as a buffer's user pointer.
vyxNewBufferEventData* newBufferRecord();
// Frees a library-owned record: its event-data block and the record, never the
// image memory it points to (that belongs to the producer).
void releaseBufferRecord(vyxNewBufferEventData* record) noexcept;

// --- buffers of a stream ----------------------------------------------------------

// Buffer size a stream needs: the recording producer's BufferSize, else the
// payload size.
vyxErr getStreamBufferSize(vyxHandle stream, std::uint64_t& size);
vyxErr getPayloadSize(std::uint64_t& size, vyxHandle device, vyxHandle stream);
// Allocates, registers and queues `count` buffers of `size` bytes (0: the
// required size), reusing `records` in order; records left unused are freed.
vyxErr createStreamBuffers(vyxHandle stream, std::uint32_t count, std::uint64_t size,
                           std::vector<vyxNewBufferEventData*> records);
// Flushes and revokes every buffer of a stream; appends their records.
vyxErr removeAllBuffersFromStream(vyxHandle stream,
                                  std::vector<vyxNewBufferEventData*>& records);
// Re-creates the buffers with the same records when the required size changed.
vyxErr checkBufferSizeAndRecreate(vyxHandle stream);

// --- event-wait table -------------------------------------------------------------

// Enters the time-out of an event's first new-image wait.
void noteEventWait(vyxHandle event, std::uint64_t timeoutMs);
void forgetEventWait(vyxHandle event);
std::optional<std::uint64_t> eventWaitTimeout(vyxHandle event);

// Waits for the camera to clear its acquisition-stop status; -108 when the
// budget of the stream's events runs out.
vyxErr waitForAcquisitionStop(vyxHandle device, vyxHandle stream);

// --- pixel formats ----------------------------------------------------------------

std::uint32_t channelsFromFormat(std::uint32_t pixelFormat) noexcept;
std::uint32_t bitsPerPixel(std::uint32_t pixelFormat) noexcept;

// The producer's own "wait forever": 0xFFFFFFFF (a 32-bit infinite) and all
// ones both mean no limit.
std::uint64_t toProducerTimeout(std::uint64_t timeoutMs) noexcept;

}  // namespace VYX
