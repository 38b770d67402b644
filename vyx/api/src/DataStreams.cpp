// Data streams of an opened device and the buffers the producer allocates for
// them. Every buffer carries one library-owned vyxNewBufferEventData record as
// its user pointer; delivery fills it, release requeues the buffer.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>

#include <vyx/gentl/GenTLException.h>
#include <vyx/gentl/Modules.h>

#include "Acquisition.h"
#include "ApiFrame.h"
#include "Logger.h"
#include "ModuleRegistry.h"
#include "Presets.h"
#include "ProducerKinds.h"
#include "vyx/vyx.h"

namespace VYX {

// Free the result with releaseBufferRecord, not with a plain delete: the record's destructor would
// otherwise meet an image pointer that the producer owns.
vyxNewBufferEventData* newBufferRecord() { return new vyxNewBufferEventData(); }

void releaseBufferRecord(vyxNewBufferEventData* record) noexcept {
    if (record == nullptr) return;
    // The event-data block must come from the malloc family; a null pointer is fine for free.
    std::free(record->eventData);
    // Cleared so that the destructor does not meet a pointer that was just freed.
    record->eventData = nullptr;
    // The image memory belongs to the producer: the record's destructor must
    // not free it.
    record->data = nullptr;
    delete record;
}

namespace {

// Buffers delivered and not yet released, by buffer handle (handles never repeat). Stops
// and releases queue under the same lock, so a release and a stop never both queue one
// buffer, and a stop never takes back one that a delivery is noting.
struct HeldBuffers {
    // Guards both fields below, and is also kept locked while buffers are queued by a release or a
    // stop.
    std::mutex lock;
    std::set<vyxHandle> held;
    // Counts the calls of requeueAllButHeld over all streams, as there is a single table.
    // holdDeliveredBuffer compares it with an earlier reading to see whether a stop came in
    // between.
    std::uint64_t stops = 0;
};

// The table is built at its first use, which the language makes thread-safe for a local static.
HeldBuffers& heldBuffers() {
    static HeldBuffers table;
    return table;
}

// A producer that cannot tell counts as not having it queued.
bool producerHasQueued(const BufferPtr& buffer) {
    try {
        return buffer->getInfoValue(GenTL::BUFFER_INFO_IS_QUEUED) != 0;
    } catch (const GenTLCpp::GenTLException&) {
        return false;
    }
}

// Handles that are not held are passed over, so the caller can give all buffers of a stream
// without asking first.
void forgetHeldBuffers(const std::vector<vyxHandle>& buffers) {
    auto& table = heldBuffers();
    std::lock_guard<std::mutex> guard(table.lock);
    for (vyxHandle buffer : buffers) table.held.erase(buffer);
}

}  // namespace

// Must be read before the wait for a buffer begins. If it is 4 then and a stop runs during the
// wait, the table says 5 when holdDeliveredBuffer looks, and the producer is asked. Read after the
// wait, it would hide that stop.
std::uint64_t stopsSoFar() {
    auto& table = heldBuffers();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.stops;
}

// A changed count alone is no proof, since the stop may have been on another stream or may have
// failed to queue this buffer. Only when the producer also reports the buffer as queued is it
// refused; otherwise it becomes held as usual.
bool holdDeliveredBuffer(vyxHandle buffer, const BufferPtr& module, std::uint64_t stopsBefore) {
    auto& table = heldBuffers();
    std::lock_guard<std::mutex> guard(table.lock);
    // A stop during the wait queued the buffer if it came before this note.
    if (table.stops != stopsBefore && producerHasQueued(module)) return false;
    // From here on a stop skips this buffer, until releaseHeldBuffer or the removal of the
    // stream's buffers takes the handle out again.
    table.held.insert(buffer);
    return true;
}

// Erasing and queueing happen under one lock. With a gap between them, a stop could find the
// buffer neither held nor queued and queue it too, and then both would try to queue the same
// buffer.
GenTL::GC_ERROR releaseHeldBuffer(const DataStreamPtr& stream, vyxHandle buffer, const BufferPtr& module) {
    auto& table = heldBuffers();
    std::lock_guard<std::mutex> guard(table.lock);
    // Forgotten even when the queue is refused: the next stop gives it back then.
    table.held.erase(buffer);
    return stream->queueBuffer(module, false);
}

// Works in three steps: list the stream's buffers, discard the output queue, then queue what is
// neither held nor already queued. A failed queue does not end the loop; the first failure, that
// of the flush included, is returned.
GenTL::GC_ERROR requeueAllButHeld(const DataStreamPtr& stream) {
    auto& registry = ModuleRegistry::getInstance();
    std::vector<std::pair<vyxHandle, BufferPtr>> buffers;
    vyxHandle streamHandle = 0;
    std::vector<vyxHandle> handles;
    // For a stream the registry does not know, the list stays empty: the output queue is still
    // discarded and the stop still counted, but no buffer is queued.
    if (registry.findHandle(stream, &streamHandle) == Success) {
        registry.getChildHandles(streamHandle, BufferKind, handles);
    }
    for (vyxHandle handle : handles) {
        BufferPtr buffer;
        if (registry.getBuffer(handle, buffer) == Success && buffer) buffers.emplace_back(handle, buffer);
    }
    // Filled buffers nobody waited for leave the output queue unqueued; the loop below
    // queues them with the released ones.
    GenTL::GC_ERROR result = stream->flushQueue(GenTL::ACQ_QUEUE_OUTPUT_DISCARD);
    // The count goes up under the same lock as the loop. So a delivery either notes its buffer
    // before the loop, which then skips it, or comes after it, sees the new count and asks the
    // producer. Raising the count outside the lock would open a gap between the two.
    auto& table = heldBuffers();
    std::lock_guard<std::mutex> guard(table.lock);
    ++table.stops;
    for (const auto& [handle, buffer] : buffers) {
        // Buffers still in the input pool are asked about first: producers log a refused queue.
        if (table.held.count(handle) != 0 || producerHasQueued(buffer)) continue;
        GenTL::GC_ERROR status = stream->queueBuffer(buffer, false);
        // RESOURCE_IN_USE does not count as a failure of the stop, and an earlier failure is not
        // overwritten by a later one.
        if (status != GenTL::GC_ERR_SUCCESS && status != GenTL::GC_ERR_RESOURCE_IN_USE &&
            result == GenTL::GC_ERR_SUCCESS) {
            result = status;
        }
    }
    return result;
}

// The stream's own size wins over the device's, but the device is read in either case and its code
// is what is returned. If the stream defines 4096 and the device read fails, `size` is 4096 and
// the result is still the error; createStreamBuffers relies on this pair.
vyxErr getPayloadSize(std::uint64_t& size, vyxHandle device, vyxHandle stream) {
    constexpr std::string_view kTag = "getPayloadSize";
    // Zero stands for a stream that defines no size or whose size could not be read; the device's
    // value is used then.
    std::uint64_t streamSize = 0;
    DataStreamPtr dataStream;
    if (ModuleRegistry::getInstance().getDataStream(stream, dataStream) == Success) {
        try {
            if (dataStream->definesPayloadSize()) streamSize = dataStream->getPayloadSize();
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_WARNING(kTag) << "Failed to get the payload size of the data stream! Error: " << e.what();
        }
    }
    std::int64_t deviceSize = 0;
    vyxErr result = vyxGetFeatureInt(device, "PayloadSize", &deviceSize, VYX_DEVICE_MODULE);
    // A size of 0 read without an error is logged as well, but the result stays Success, so
    // callers must test the size too.
    if (result != Success || deviceSize == 0) {
        VYX_LOG_ERROR(kTag) << "Failed to get PayloadSize feature from device! Error: " << result;
    }
    size = streamSize != 0 ? streamSize : static_cast<std::uint64_t>(deviceSize);
    return result;
}

vyxErr getStreamBufferSize(vyxHandle stream, std::uint64_t& size) {
    DataStreamPtr dataStream;
    vyxErr lookup = ModuleRegistry::getInstance().getDataStream(stream, dataStream);
    if (lookup != Success) return lookup;
    size = 0;
    vyxHandle device = 0;
    ModuleRegistry::getInstance().getParentDeviceHandle(stream, device);
    if (isUsingSpecialTL(device, TavrinProducer)) {
        std::int64_t bufferSize = 0;
        // A failed read or a value of zero or less is no error here: `size` stays 0 and the
        // payload size below is used.
        if (vyxGetFeatureInt(stream, "BufferSize", &bufferSize, VYX_STREAM_MODULE) == Success && bufferSize > 0) {
            size = static_cast<std::uint64_t>(bufferSize);
        }
    }
    if (size != 0) return Success;
    return getPayloadSize(size, device, stream);
}

namespace {

// Catches standard exceptions itself because it is called from catch blocks and log lines, where a
// second exception would hide the first failure.
std::string streamIdOrUnknown(const DataStreamPtr& stream, std::string_view tag) {
    try {
        return stream->getId();
    } catch (const std::exception& e) {
        VYX_LOG_ERROR(tag) << "Failed to get the data stream ID. Error: " << e.what();
        return "Unknown";
    }
}

// On return `records` holds just the records that announced buffers carry as user pointers; the
// rest have been freed. The vector's front part, up to `used`, belongs to the producer's buffers
// while the loop runs.
vyxErr allocateBuffers(const DataStreamPtr& stream, vyxHandle streamHandle, std::uint32_t count, std::uint64_t size,
                       std::vector<vyxNewBufferEventData*>& records) {
    constexpr std::string_view kTag = "allocateBuffers";
    VYX_LOG_INFO(kTag) << "allocate Buffers: [" << count << "] Size: [" << size << "]";
    vyxErr result = Success;
    std::size_t used = 0;  // records handed to the producer, taken from the front
    try {
        for (std::uint32_t i = 0; i < count; ++i) {
            // New records are made only when the given ones are used up: with 4 records and a
            // count of 6, the first 4 are reused and 2 are added.
            if (used == records.size()) records.push_back(newBufferRecord());
            vyxNewBufferEventData* record = records[used];
            BufferPtr buffer = stream->allocAndAnnounceBuffer(static_cast<std::size_t>(size), record);
            if (!buffer) {
                VYX_LOG_ERROR(kTag) << "Failed to create buffer for stream with ID: ["
                                    << streamIdOrUnknown(stream, kTag) << "] Error: Buffer object was NULL";
                result = Unknown;
                // `used` has not moved, so the next round offers the same record again.
                continue;
            }
            // Counted before the registration, which can fail: the announced buffer already points
            // to the record, so the clean-up below must not free it.
            ++used;
            vyxHandle bufferHandle = 0;
            vyxErr added = ModuleRegistry::getInstance().addChild(streamHandle, buffer, BufferKind, &bufferHandle);
            if (added != Success) {
                result = added;
                continue;
            }
            // removeAllBuffersFromStream finds the registry entry through this handle. A reused
            // record still carries the handle of its former buffer until this line.
            record->bufferHandle = bufferHandle;
            result = mapGenTLError(stream->queueBuffer(buffer, false));
        }
    } catch (const GenTLCpp::GenTLException& e) {
        // An exception ends the loop; buffers announced before it stay with the stream, and so do
        // their records.
        VYX_LOG_ERROR(kTag) << "Failed to create buffer for stream with ID: [" << streamIdOrUnknown(stream, kTag)
                            << "] Error: " << e.what();
        result = mapGenTLError(e.getErrorCode());
    }
    // Records no buffer took would otherwise be lost.
    for (std::size_t i = used; i < records.size(); ++i) releaseBufferRecord(records[i]);
    // Drops the pointers that were just freed. With 5 records and 3 buffers, records 3 and 4 are
    // freed and the vector shrinks to 3.
    records.resize(used);
    return result;
}

}  // namespace

// Takes over the records whatever the outcome: each early return frees them, and allocateBuffers
// attaches or frees the rest. The caller must not use them afterwards.
vyxErr createStreamBuffers(vyxHandle streamHandle, std::uint32_t count, std::uint64_t size,
                           std::vector<vyxNewBufferEventData*> records) {
    DataStreamPtr stream;
    vyxErr lookup = ModuleRegistry::getInstance().getDataStream(streamHandle, stream);
    if (lookup != Success) {
        for (auto* record : records) releaseBufferRecord(record);
        return lookup;
    }
    vyxErr sized = Success;
    if (size == 0) {
        sized = getStreamBufferSize(streamHandle, size);
        // A size the stream itself defines still makes usable buffers; the
        // failed read is reported all the same.
        if (sized != Success && size == 0) {
            for (auto* record : records) releaseBufferRecord(record);
            return sized;
        }
    }
    vyxErr result = allocateBuffers(stream, streamHandle, count, size, records);
    if (result == Success) afterBufferCreation(streamHandle);
    // An allocation error goes before the error of the size read. With the latter the buffers
    // exist although the call reports a failure.
    return result != Success ? result : sized;
}

// The records of the revoked buffers pass to the caller, who frees them, as vyxCloseDataStream
// does, or gives them to createStreamBuffers.
vyxErr removeAllBuffersFromStream(vyxHandle streamHandle, std::vector<vyxNewBufferEventData*>& records) {
    constexpr std::string_view kTag = "removeAllBuffersFromStream";
    auto& registry = ModuleRegistry::getInstance();
    DataStreamPtr stream;
    vyxErr lookup = registry.getDataStream(streamHandle, stream);
    if (lookup != Success) return lookup;
    // A separate list of shared pointers, so taking entries out of the registry in the loop below
    // does not disturb it.
    std::vector<BufferPtr> buffers;
    registry.getChildBuffers(streamHandle, buffers);
    std::vector<vyxHandle> bufferHandles;
    registry.getChildHandles(streamHandle, BufferKind, bufferHandles);
    std::string id = streamIdOrUnknown(stream, kTag);
    vyxErr result = Success;
    try {
        // GenTL does not let a buffer be revoked while it is queued, so the queues are emptied
        // first. A bad status is kept as the result, but the revoking is still tried.
        GenTL::GC_ERROR status = stream->flushQueue(GenTL::ACQ_QUEUE_ALL_DISCARD);
        if (status != GenTL::GC_ERR_SUCCESS) {
            VYX_LOG_WARNING(kTag) << "Error during flush of queues for data stream: [" << id << "] Error: " << status;
            result = mapGenTLError(status);
        }
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_WARNING(kTag) << "Failed to flush queues on data stream! Error: [" << e.what() << "] ";
    }
    // Images the consumer still holds end with their buffers: none stays held.
    forgetHeldBuffers(bufferHandles);
    try {
        for (const BufferPtr& buffer : buffers) {
            if (!buffer) continue;
            // Revoking gives back the user pointer set at the announcement. The cast holds because
            // allocateBuffers passes a record there.
            auto* record = static_cast<vyxNewBufferEventData*>(stream->revokeBuffer(buffer));
            // Without a record there is no handle to look up, so there is nothing to remove from
            // the registry here.
            if (record == nullptr) continue;
            registry.remove(record->bufferHandle);
            records.push_back(record);
        }
    } catch (const GenTLCpp::GenTLException& e) {
        // The exception ends the loop: buffers not yet reached stay registered, and their records
        // are not in the list.
        VYX_LOG_ERROR(kTag) << "Failed to revoke buffer from data stream: Stream ID: [" << id
                            << "] Error: " << e.what();
        result = mapGenTLError(e.getErrorCode());
    }
    return result;
}

// Compares the first buffer alone, since createStreamBuffers makes all buffers of one call the
// same size. If it has 1000 bytes and 2000 are required, the whole set is replaced by as many new
// buffers as records came back.
vyxErr checkBufferSizeAndRecreate(vyxHandle streamHandle) {
    constexpr std::string_view kTag = "checkBufferSizeAndRecreate";
    std::uint64_t required = 0;
    vyxErr sized = getStreamBufferSize(streamHandle, required);
    if (sized != Success) return sized;
    // Without a known size there is nothing to compare with, so the present buffers are kept.
    if (required == 0) return Success;
    std::vector<BufferPtr> buffers;
    vyxErr listed = ModuleRegistry::getInstance().getChildBuffers(streamHandle, buffers);
    if (listed != Success) return listed;
    if (buffers.empty() || !buffers.front() || buffers.front()->getSize() == required) {
        return Success;
    }
    VYX_LOG_WARNING(kTag) << "Size of allocated buffers is diffrent from the require size, reallocating them.";
    std::vector<vyxNewBufferEventData*> records;
    vyxErr removed = removeAllBuffersFromStream(streamHandle, records);
    // Read before the move below empties the vector.
    const auto count = static_cast<std::uint32_t>(records.size());
    vyxErr created = createStreamBuffers(streamHandle, count, required, std::move(records));
    // A failure to create the new buffers matters more than one while removing the old, so it is
    // returned first.
    return created != Success ? created : removed;
}

}  // namespace VYX

namespace {

using namespace VYX;

// The record's texts: the ID cut to 511 characters.
void fillStreamInfo(vyxDataStreamInfo* info, const std::string& text, std::uint32_t index) {
    copyTextZeroFilled(text, info->streamId, sizeof(info->streamId));
    copyTextZeroFilled(text, info->streamName, sizeof(info->streamName));
    info->streamIndex = index;
}

// Common body of the two info exports. `function` is the export's name, so that log records appear
// under that name and not under this helper's.
vyxErr streamInfo(const char* function, vyxHandle device, std::uint32_t streamIndex, vyxDataStreamInfo* info,
                  bool withDeviceHandle) {
    if (!isInitialized()) return NotInitialized;
    if (info == nullptr) return InvalidParameter;
    // Cleared before the lookup, so after a failure the caller finds empty texts and not those of
    // an earlier call.
    std::memset(info, 0, sizeof(*info));
    ExportContext context{function};
    return guardExport(context, "Failed to get the data stream info! Error: ", [&]() -> vyxErr {
        DevicePtr module;
        vyxErr lookup = ModuleRegistry::getInstance().getDevice(device, module);
        if (lookup != Success) {
            VYX_LOG_ERROR(context.tag()) << "Device not found!";
            return lookup;
        }
        std::vector<std::string> ids = module->getDataStreamIds();
        if (streamIndex >= ids.size()) return NotFound;
        std::string text = ids[streamIndex];
        // Makes the text differ between devices that use the same stream ID: stream "S0" on device
        // handle 7 becomes "S0D7".
        if (withDeviceHandle) text += "D" + std::to_string(device);
        fillStreamInfo(info, text, streamIndex);
        return Success;
    });
}

}  // namespace

extern "C" {

// Opens the stream, registers it, applies the presets and then creates the buffers. Once it is
// registered, `*stream` is set, and a later failure leaves the stream open under that handle until
// vyxCloseDataStream is called.
vyxErr vyxCreateDataStream(vyxHandle device, std::uint32_t streamIndex, vyxHandle* stream, std::uint32_t bufferCount,
                           std::uint64_t bufferSize) {
    if (!isInitialized()) return NotInitialized;
    if (stream == nullptr) return InvalidParameter;
    ExportContext context{__func__};
    const std::string tag = context.tag();
    return guardExport(context, "Failed to create data stream! Error: ", [&]() -> vyxErr {
        auto& registry = ModuleRegistry::getInstance();
        DevicePtr module;
        vyxErr lookup = registry.getDevice(device, module);
        if (lookup != Success) {
            VYX_LOG_ERROR(tag) << "Device not found!";
            return lookup;
        }
        std::string name = "Unknown";
        // The name serves the log texts alone, so failing to read it must not keep the stream from
        // being opened.
        try {
            name = module->getDisplayName();
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(tag) << "Failed to get the device display name! Error: " << e.what();
        }
        const std::string failure = "Failed to open data stream id from TL for device! Requested index: [" +
                                    std::to_string(streamIndex) + "] Device: [" + name + "]";
        DataStreamPtr opened;
        try {
            opened = module->openDataStreamByIndex(streamIndex);
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(tag) << failure << " Error: " << e.what();
            return mapGenTLError(e.getErrorCode());
        }
        if (!opened) {
            VYX_LOG_ERROR(tag) << failure;
            return Unknown;
        }
        // Must come before the presets and the buffers: both work on the handle that is given out
        // here.
        vyxErr added = registry.addChild(device, opened, DataStreamKind, stream);
        if (added != Success) return added;

        // Applied before the buffers are made, so that a preset which changes the payload size is
        // already in effect when the size is read.
        applyFeaturePresets(device, *stream);

        vyxErr created = createStreamBuffers(*stream, bufferCount, bufferSize, {});
        if (created != Success) return created;

        bool onS2i = false;
        vyxErr result = vyxIsUsingS2iTL(device, &onS2i);
        // The stream feature is set after the buffers exist, and the code of setting it replaces
        // that of the query.
        if (onS2i) {
            result = vyxSetFeatureBool(*stream, "EnableFilterDriver", true, VYX_STREAM_MODULE);
        }
        return result;
    });
}

// Revokes the buffers and frees their records before the stream is closed. A failure while closing
// is returned first; if closing succeeds, a failure from removing the buffers is still reported.
vyxErr vyxCloseDataStream(vyxHandle stream) {
    if (!isInitialized()) return NotInitialized;
    if (stream == 0) return InvalidParameter;
    ExportContext context{__func__};
    vyxErr result = guardExport(context, "Data stream close failed! Error: ", [&]() -> vyxErr {
        DataStreamPtr module;
        vyxErr lookup = ModuleRegistry::getInstance().getDataStream(stream, module);
        if (lookup != Success) return lookup;
        std::vector<vyxNewBufferEventData*> records;
        vyxErr removed = removeAllBuffersFromStream(stream, records);
        for (auto* record : records) releaseBufferRecord(record);
        // Read while the stream is still open, for the messages after the close.
        std::string id = streamIdOrUnknown(module, context.tag());
        try {
            GenTL::GC_ERROR status = module->close();
            // Released before the status is tested, so a refused close does not skip it.
            module->release();
            if (status != GenTL::GC_ERR_SUCCESS) {
                VYX_LOG_ERROR(context.tag()) << "Data stream close failed: Stream ID: [" << id << "] Error: " << status;
                return mapGenTLError(status);
            }
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(context.tag()) << "Data stream close failed: Stream ID: [" << id << "] Error: " << e.what();
            return mapGenTLError(e.getErrorCode());
        }
        return removed;
    });
    // Stands outside the guard, so the handle is removed even when closing failed or threw; a
    // further close with the same handle then finds no stream.
    ModuleRegistry::getInstance().remove(stream);
    return result;
}

vyxErr vyxCheckAndReallocBuffers(vyxHandle device) {
    if (!isInitialized()) return NotInitialized;
    ExportContext context{__func__};
    return guardExport(context, "Failed to reallocate buffers! Error: ", [&]() -> vyxErr {
        auto& registry = ModuleRegistry::getInstance();
        DevicePtr module;
        vyxErr lookup = registry.getDevice(device, module);
        if (lookup != Success) {
            VYX_LOG_ERROR(context.tag()) << "Device not found!";
            return lookup;
        }
        std::vector<DataStreamPtr> streams;
        registry.getChildDataStreams(device, streams);
        vyxErr result = Success;
        for (const DataStreamPtr& stream : streams) {
            try {
                // A stream that is not open is passed over and does not change the result.
                if (!stream || !stream->isOpen()) continue;
                vyxHandle handle = 0;
                registry.findHandle(stream, &handle);
                result = checkBufferSizeAndRecreate(handle);
            } catch (const GenTLCpp::GenTLException& e) {
                // Caught inside the loop so that one failing stream does not keep the following
                // ones from being checked.
                VYX_LOG_ERROR(context.tag())
                    << "Failed to reallocate buffers as the configuration is changed! " << e.what();
                result = mapGenTLError(e.getErrorCode());
            }
        }
        return result;
    });
}

vyxErr vyxGetDataStreamInfo(vyxHandle device, std::uint32_t streamIndex, vyxDataStreamInfo* info) {
    return streamInfo(__func__, device, streamIndex, info, false);
}

// Same as vyxGetDataStreamInfo, but both texts end with "D" and the device handle.
vyxErr vyxGetDeviceDataStreamInfo(vyxHandle device, std::uint32_t streamIndex, vyxDataStreamInfo* info) {
    return streamInfo(__func__, device, streamIndex, info, true);
}

// `count` is written only when the device was found and its stream IDs could be read; after a
// failure it keeps its old value.
vyxErr vyxGetNumberOfDataStreams(vyxHandle device, std::uint32_t* count) {
    if (!isInitialized()) return NotInitialized;
    if (count == nullptr) return InvalidParameter;
    ExportContext context{__func__};
    return guardExport(context, "Failed to get the number of data streams! Error: ", [&]() -> vyxErr {
        DevicePtr module;
        vyxErr lookup = ModuleRegistry::getInstance().getDevice(device, module);
        if (lookup != Success) {
            VYX_LOG_ERROR(context.tag()) << "Device not found!";
            return lookup;
        }
        *count = static_cast<std::uint32_t>(module->getDataStreamIds().size());
        return Success;
    });
}

}  // extern "C"
