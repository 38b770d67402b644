// Internals of the acquisition side shared by the data-stream, acquisition,
// event and scan-image sources.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <gentl/gentl.h>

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
// Flushes and revokes every buffer of a stream (none stays held); appends their records.
vyxErr removeAllBuffersFromStream(vyxHandle stream, std::vector<vyxNewBufferEventData*>& records);
// Re-creates the buffers with the same records when the required size changed.
vyxErr checkBufferSizeAndRecreate(vyxHandle stream);

// --- buffers the consumer holds ---------------------------------------------------
// A delivered buffer is the consumer's until vyxReleaseImage: a stop gives every other
// buffer back to the input pool, never one whose image is still being read.

// Stops (and start roll-backs) so far; a delivery takes the count before its wait.
std::uint64_t stopsSoFar();
// Notes a delivered buffer as held. False when a stop since `stopsBefore` gave it back to
// the input pool before it was noted: its image must not be handed out then.
bool holdDeliveredBuffer(vyxHandle buffer, const BufferPtr& module, std::uint64_t stopsBefore);
// Forgets a held buffer and queues it again, in one step as far as a stop is concerned.
GenTL::GC_ERROR releaseHeldBuffer(const DataStreamPtr& stream, vyxHandle buffer, const BufferPtr& module);
// After a stop: discards the output queue and queues every announced buffer not held.
GenTL::GC_ERROR requeueAllButHeld(const DataStreamPtr& stream);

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
