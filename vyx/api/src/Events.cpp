// Events on modules: registration, waits, kills and the delivery of images as
// library-owned records that the caller hands back with vyxReleaseImage.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include <gentl/gentl.h>
#include <vyx/gentl/DataStream.h>
#include <vyx/gentl/GenTLException.h>

#include "Acquisition.h"
#include "ApiFrame.h"
#include "Logger.h"
#include "ModuleRegistry.h"
#include "vyx/vyx.h"

namespace VYX {
namespace {

// Time-out of the first noted wait per event handle. The map is shared by all threads and may be
// touched only with the lock held.
struct EventWaitTable {
    std::mutex lock;
    std::map<vyxHandle, std::uint64_t> timeouts;
};

// The table is built at the first call, and the language makes that initialisation thread-safe, so
// no order of static objects matters.
EventWaitTable& eventWaitTable() {
    static EventWaitTable table;
    return table;
}

// Renews a malloc'ed block when its size changes.
void* renewBlock(void* block, std::uint64_t oldSize, std::uint64_t newSize) {
    // With an unchanged size the block is reused, and its old bytes stay until the caller
    // overwrites them.
    if (block != nullptr && oldSize == newSize) return block;
    std::free(block);
    // Size 0 is answered with a null pointer, because malloc(0) may return null or not, and null
    // would then look like a lack of memory.
    if (newSize == 0) return nullptr;
    void* renewed = std::malloc(static_cast<std::size_t>(newSize));
    if (renewed == nullptr) throw std::bad_alloc();
    return renewed;
}

// Counterpart of the allocation in vyxRegisterEvent: the two blocks come from the malloc family,
// the record itself from new. Null is accepted, so error paths can call this before a record
// exists.
void releaseEventRecord(vyxEventData* record) noexcept {
    if (record == nullptr) return;
    std::free(record->eventData);
    std::free(record->data);
    delete record;
}

// Error and module events: the record is written before the wait.
vyxErr waitForModuleEvent(const EventPtr& event, std::uint64_t timeoutMs, void** data, const std::string& tag) {
    // vyxRegisterEvent attached this record. There is one per event, so each wait overwrites what
    // the previous one delivered.
    auto* record = static_cast<vyxEventData*>(event->getUserData());
    if (record == nullptr) {
        VYX_LOG_ERROR(tag) << "The event has no data record!";
        return Unknown;
    }
    *data = record;
    try {
        // getData receives the address of a local copy, so the capacity stored in the record stays
        // the same for the next wait.
        std::size_t size = static_cast<std::size_t>(record->eventDataSize);
        event->getData(record->eventData, &size, toProducerTimeout(timeoutMs));
        try {
            // Has its own try so that an event without a numeric id is still delivered, with the
            // id 0.
            record->eventId = event->getDataNumericId(record->eventData, record->eventDataSize);
        } catch (const GenTLCpp::GenTLException&) {
            record->eventId = 0;
        }
        std::string value = event->getDataInfoString(record->eventData, record->eventDataSize, GenTL::EVENT_DATA_VALUE);
        // The value is stored as exactly value.size() bytes without a terminator: "abc" takes 3
        // bytes, and readers must go by dataSize. An empty value leaves data null and dataSize 0.
        record->data = renewBlock(record->data, record->dataSize, value.size());
        record->dataSize = value.size();
        if (!value.empty()) std::memcpy(record->data, value.data(), value.size());
        return Success;
    } catch (const GenTLCpp::TimeoutException&) {
        return Timeout;
    } catch (const GenTLCpp::AbortException& e) {
        VYX_LOG_DEBUG(tag) << "Event was aborted! Error: " << e.what();
        return Aborted;
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_WARNING(tag) << "Failed to get event data! Error: " << e.what();
        return mapGenTLError(e.getErrorCode());
    }
}

// Writes what the consumer reads about a delivered buffer into its record.
void fillImageRecord(vyxNewBufferEventData& record, GenTLCpp::Buffer& buffer, GenTLCpp::Event& event,
                     const GenTL::EVENT_NEW_BUFFER_DATA& delivered) {
    constexpr std::uint64_t kEventDataSize = sizeof(GenTL::EVENT_NEW_BUFFER_DATA);
    // The record needs its own copy because delivered is a local variable of receiveImage. From
    // the second image on the size is the same and the block is reused.
    record.eventData = renewBlock(record.eventData, record.eventDataSize, kEventDataSize);
    record.eventDataSize = kEventDataSize;
    std::memcpy(record.eventData, &delivered, kEventDataSize);
    try {
        record.eventId = event.getDataNumericId(record.eventData, kEventDataSize);
    } catch (const GenTLCpp::GenTLException&) {
        record.eventId = 0;
    }
    // The pixels are not copied: data points into the buffer's own memory, so the consumer must be
    // done with them before handing the image back with vyxReleaseImage.
    record.data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(buffer.getBase()));
    // A second name for the same block, not a second allocation; it must not be freed on its own.
    record.newBufferData = record.eventData;
    // These queries can throw. receiveImage catches that and queues the buffer again, so a
    // half-filled record is not handed out.
    record.frameId = buffer.getInfoValue(GenTL::BUFFER_INFO_FRAMEID);
    const auto format = static_cast<std::uint32_t>(buffer.getInfoValue(GenTL::BUFFER_INFO_PIXELFORMAT));
    record.imageInfo.pixelFormat = format;
    record.imageInfo.height = static_cast<std::uint32_t>(buffer.getInfoValue(GenTL::BUFFER_INFO_HEIGHT));
    record.imageInfo.width = static_cast<std::uint32_t>(buffer.getInfoValue(GenTL::BUFFER_INFO_WIDTH));
    // Bits per line divided by 8: 12 bits times 640 pixels are 7680 bits, which gives 960 bytes.
    // The cast drops a fraction of a byte, and padding at the end of a line is not included.
    record.imageInfo.lineSize = static_cast<std::uint32_t>(static_cast<float>(bitsPerPixel(format)) *
                                                           static_cast<float>(record.imageInfo.width) * 0.125f);
    record.imageInfo.channels = channelsFromFormat(format);
    vyxHandle streamHandle = 0;
    // The result is not checked, which is why streamHandle starts at 0, the value that the exports
    // refuse as a handle.
    ModuleRegistry::getInstance().findHandle(event.getParent(), &streamHandle);
    record.moduleHandle = streamHandle;
    record.moduleLevel = static_cast<std::int32_t>(VYX_STREAM_MODULE);
    record.dataSize = buffer.getSize();
    // Host time at which the record is filled, not the camera's time. A steady clock suits
    // differences between images but does not tell the time of day.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    record.timestampNs = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    // Whole milliseconds, rounded down: 1234567890 ns become 1234 ms.
    record.timestampMs = record.timestampNs / 1000000u;
    record.eventType = VYX_EVT_NEWIMAGEDATA;
}

// The next filled buffer of the event and its record, filled in for the consumer.
vyxErr receiveImage(GenTLCpp::NewBufferEvent& newBufferEvent, const EventPtr& event, std::uint64_t timeoutMs,
                    BufferPtr& buffer, vyxNewBufferEventData*& record, const std::string& tag) {
    GenTL::EVENT_NEW_BUFFER_DATA delivered{};
    try {
        newBufferEvent.waitForNewBuffer(delivered, toProducerTimeout(timeoutMs));
    } catch (const GenTLCpp::TimeoutException& e) {
        // Running out of time and being aborted are ordinary ends of a wait, so they are logged at
        // debug level only; other producer errors give a warning and a translated code.
        VYX_LOG_DEBUG(tag) << "Timeout waiting for new buffer event! Error: " << e.what();
        return Timeout;
    } catch (const GenTLCpp::AbortException& e) {
        VYX_LOG_DEBUG(tag) << "Info: New buffer event was aborted (this is not an error)! Message: " << e.what();
        return Aborted;
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_WARNING(tag) << "Failed getting new buffer event data! Error: " << e.what();
        return mapGenTLError(e.getErrorCode());
    }

    auto& registry = ModuleRegistry::getInstance();
    // The producer reports its own buffer handle, which has to be translated into the library's
    // Buffer object before anything can be read from it.
    if (registry.findBufferByGenTLHandle(delivered.BufferHandle, buffer) != Success || !buffer) {
        VYX_LOG_ERROR(tag) << "Failed to get buffer from native buffer handle!";
        return NotFound;
    }
    // The record hangs on the buffer, not on the event, so several images can be out at the same
    // time, each with its own record.
    record = static_cast<vyxNewBufferEventData*>(buffer->getUserData());
    if (record == nullptr) {
        VYX_LOG_ERROR(tag) << "Failed to get buffer from native buffer handle!";
        return NotFound;
    }
    try {
        fillImageRecord(*record, *buffer, *event, delivered);
    } catch (const std::exception& e) {
        VYX_LOG_ERROR(tag) << "Failed to get buffer information! Buffer is not complete and will "
                              "be queued again. Error: "
                           << e.what();
        // The buffer has left the producer's queue but will not reach the caller, so nobody else
        // would give it back. A failure here is only logged, and the caller still gets
        // InvalidBuffer.
        try {
            GenTL::GC_ERROR status = buffer->getParent()->queueBuffer(buffer, false);
            if (status != GenTL::GC_ERR_SUCCESS) {
                VYX_LOG_ERROR(tag) << "Error queueing buffer: " << status;
            }
        } catch (const std::exception& requeue) {
            VYX_LOG_ERROR(tag) << "Error queueing buffer: " << requeue.what();
        }
        return InvalidBuffer;
    }
    return Success;
}

// Waits until an image can be handed out that no stop has reclaimed. Here *data is written only on
// Success, whereas waitForModuleEvent writes it before waiting.
vyxErr waitForImage(vyxHandle eventHandle, const EventPtr& event, std::uint64_t timeoutMs, void** data,
                    const std::string& tag) {
    noteEventWait(eventHandle, timeoutMs);
    auto newBufferEvent = std::dynamic_pointer_cast<GenTLCpp::NewBufferEvent>(event);
    if (!newBufferEvent) return Unknown;
    for (;;) {
        // Must be read before the wait. A stop that happens between the delivery and
        // holdDeliveredBuffer then shows up as a difference; read afterwards, it would go
        // unnoticed.
        const std::uint64_t stopsBefore = stopsSoFar();
        BufferPtr buffer;
        vyxNewBufferEventData* record = nullptr;
        // Each round of the loop waits with the full timeoutMs again. A time-out, an abort or an
        // error ends the loop with that code.
        vyxErr received = receiveImage(*newBufferEvent, event, timeoutMs, buffer, record, tag);
        if (received != Success) return received;
        // From here on the buffer counts as held by the consumer, until vyxReleaseImage gives it
        // back through releaseHeldBuffer.
        if (holdDeliveredBuffer(record->bufferHandle, buffer, stopsBefore)) {
            *data = record;
            return Success;
        }
        // The camera may be writing into it again: the wait goes on for the next image.
        VYX_LOG_DEBUG(tag) << "A stop took the image's buffer back before it was handed out.";
    }
}

}  // namespace

void noteEventWait(vyxHandle event, std::uint64_t timeoutMs) {
    auto& table = eventWaitTable();
    std::lock_guard<std::mutex> guard(table.lock);
    table.timeouts.emplace(event, timeoutMs);  // the first wait's time-out stays
}

// Needed when an event goes away: noteEventWait does not replace an existing entry, so a later
// event with the same handle value would otherwise inherit the old time-out.
void forgetEventWait(vyxHandle event) {
    auto& table = eventWaitTable();
    std::lock_guard<std::mutex> guard(table.lock);
    table.timeouts.erase(event);
}

// No value means that no wait was noted for this handle, which differs from a noted time-out of 0.
// The value is returned as a copy, so it can be used without the lock.
std::optional<std::uint64_t> eventWaitTimeout(vyxHandle event) {
    auto& table = eventWaitTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.timeouts.find(event);
    if (found == table.timeouts.end()) return std::nullopt;
    return found->second;
}

// Callers express "wait forever" with the largest 32-bit value, while GenTL has a 64-bit constant
// of its own. Passed on unchanged, 4294967295 would be a finite wait of about 49.7 days. Other
// values, such as 1000, pass as they are.
std::uint64_t toProducerTimeout(std::uint64_t timeoutMs) noexcept {
    return timeoutMs == 0xFFFFFFFFu ? GENTL_INFINITE : timeoutMs;
}

}  // namespace VYX

using namespace VYX;

extern "C" {

vyxErr vyxRegisterEvent(vyxHandle module, std::uint32_t eventType, vyxHandle* event, vyxModuleLevel moduleLevel) {
    if (!isInitialized()) return NotInitialized;
    if (module == 0 || event == nullptr) return InvalidParameter;
    const std::string tag = "VYX::vyxRegisterEvent";
    const std::string failure = "Failed to register event on module:  Handle: [" + std::to_string(module) + "] Error: ";
    // Declared outside the try so that the handler can release it. It stays null for new-image
    // events, whose records belong to the buffers.
    vyxEventData* record = nullptr;
    try {
        auto& registry = ModuleRegistry::getInstance();
        ModulePtr target;
        if (registry.getModule(module, target) != Success) {
            VYX_LOG_ERROR(tag) << "Failed to to get module! Perhaps, invalid handle? Handle value: " << module;
            return NotFound;
        }
        EventPtr registered;
        if (eventType == VYX_EVT_NEWIMAGEDATA) {
            // The cast gives null for a module that is not a data stream. The event then stays
            // empty, and the common check below returns Unknown.
            auto stream = std::dynamic_pointer_cast<GenTLCpp::DataStream>(target);
            if (stream) {
                registered = stream->registerNewBufferEvent();
            } else {
                VYX_LOG_ERROR(tag) << "DataStream not found for provided module handle, could not "
                                      "register new buffer event! Perhaps handle is not a data "
                                      "stream module?";
            }
        } else if (eventType == VYX_EVT_ERROR || eventType == VYX_EVT_MODULE) {
            ModulePtr selected;
            // moduleLevel can select a module other than the one behind the handle. The event is
            // registered on the selected one, and the record's moduleHandle names that one too.
            if (resolveModuleLevel(module, moduleLevel, selected) != Success || !selected) {
                VYX_LOG_ERROR(tag) << "Failed to register event on module: Could not find "
                                      "requested module for given parameters. Event type was: "
                                   << eventType << " Module type: " << moduleLevel;
            } else {
                registered =
                    selected->registerEvent(eventType == VYX_EVT_ERROR ? GenTL::EVENT_ERROR : GenTL::EVENT_MODULE);
                if (registered) {
                    record = new vyxEventData{};
                    record->eventType = static_cast<std::int32_t>(eventType);
                    record->moduleLevel = static_cast<std::int32_t>(moduleLevel);
                    record->eventDataSize = registered->getMaxDataSize();
                    // One byte more than eventDataSize, which remains the capacity told to the
                    // producer. The request is therefore not empty even for a maximum of 0, and a
                    // null result means a lack of memory.
                    record->eventData = std::calloc(1, static_cast<std::size_t>(record->eventDataSize + 1));
                    if (record->eventData == nullptr) throw std::bad_alloc();
                    vyxHandle selectedHandle = 0;
                    registry.findHandle(selected, &selectedHandle);
                    record->moduleHandle = selectedHandle;
                    // Waits find the record through this pointer, so it is set before addChild
                    // gives the event a handle that callers can use.
                    registered->setUserData(record);
                }
            }
        }
        if (!registered) {
            VYX_LOG_ERROR(tag) << failure << "Event object was NULL";
            return Unknown;
        }
        // The event becomes a child of the module whose handle the caller passed, even if
        // moduleLevel selected another one.
        vyxErr added = registry.addChild(module, registered, EventKind, event);
        if (added != Success) {
            // The pointer is cleared before the record is freed, so the event does not keep the
            // address of released memory. For new-image events record is null and the release does
            // nothing.
            registered->setUserData(nullptr);
            releaseEventRecord(record);
        }
        return added;
    } catch (const std::exception& e) {
        VYX_LOG_ERROR(tag) << failure << e.what();
        releaseEventRecord(record);
        return Unknown;
    }
}

// Cleans up as far as it can: even with a failed lookup the handle leaves the registry and its
// noted time-out is dropped, and the caller gets the lookup's code.
vyxErr vyxUnregisterEvent(vyxHandle event) {
    if (!isInitialized()) return NotInitialized;
    if (event == 0) return InvalidParameter;
    const std::string tag = "VYX::vyxUnregisterEvent";
    auto& registry = ModuleRegistry::getInstance();
    EventPtr module;
    vyxErr lookup = registry.getEvent(event, module);
    if (lookup == Success) {
        try {
            // Unregistering comes before the record is released. An exception is logged and does
            // not stop the rest of the clean-up.
            module->unregister();
        } catch (const std::exception& e) {
            VYX_LOG_ERROR(tag) << "Error when unregistering event! Error: " << e.what();
        }
        // Only error and module events own a vyxEventData. New-image events have their records on
        // the buffers, so there is nothing to free here.
        if (module->getEventType() != GenTL::EVENT_NEW_BUFFER) {
            releaseEventRecord(static_cast<vyxEventData*>(module->getUserData()));
            module->setUserData(nullptr);
        }
    }
    registry.remove(event);
    forgetEventWait(event);
    return lookup;
}

vyxErr vyxEventKill(vyxHandle event) {
    if (!isInitialized()) return NotInitialized;
    if (event == 0) return InvalidParameter;
    ExportContext context{__func__};
    return guardExport(context, "Failed killingevent! Error: ", [&]() -> vyxErr {
        EventPtr module;
        vyxErr lookup = ModuleRegistry::getInstance().getEvent(event, module);
        if (lookup != Success) {
            VYX_LOG_ERROR(context.tag()) << "Could not find event object for provided handle!";
            return lookup;
        }
        // Events already queued are discarded first; the kill then ends a wait, which the waiting
        // call reports as Aborted.
        module->flush();
        module->kill();
        return Success;
    });
}

vyxErr vyxWaitForEvent(vyxHandle event, std::uint64_t timeoutMs, void** data) {
    if (!isInitialized()) return NotInitialized;
    if (event == 0 || data == nullptr) return InvalidParameter;
    ExportContext context{__func__};
    const std::string tag = context.tag();
    return guardExport(context, "Failed to wait for event! Error: ", [&]() -> vyxErr {
        EventPtr module;
        vyxErr lookup = ModuleRegistry::getInstance().getEvent(event, module);
        if (lookup != Success) {
            VYX_LOG_ERROR(tag) << "Could not find event object for provided handle!";
            return lookup;
        }
        // The event's type decides what *data will point to: a vyxEventData for error and module
        // events, a vyxNewBufferEventData for images.
        if (module->getEventType() != GenTL::EVENT_NEW_BUFFER) {
            return waitForModuleEvent(module, timeoutMs, data, tag);
        }
        // The handle goes along with the object because the table of noted time-outs is keyed by
        // handle.
        return waitForImage(event, module, timeoutMs, data, tag);
    });
}

vyxErr vyxGetNextImage(vyxHandle event, void** data, std::uint64_t timeoutMs) {
    if (!isInitialized()) return NotInitialized;
    if (event == 0 || data == nullptr) return InvalidParameter;
    EventPtr module;
    vyxErr lookup = ModuleRegistry::getInstance().getEvent(event, module);
    if (lookup != Success) return lookup;
    if (module->getEventType() != GenTL::EVENT_NEW_BUFFER) return Success;
    // For image events the result and the meaning of *data are those of vyxWaitForEvent, including
    // Timeout and Aborted.
    return vyxWaitForEvent(event, timeoutMs, data);
}

// Gives a delivered image back so that its buffer can be filled again. After Success the caller
// must no longer use the record or its pixels, since the next delivery in this buffer overwrites
// both.
vyxErr vyxReleaseImage(vyxHandle stream, VYX::vyxNewBufferEventData* image) {
    if (!isInitialized()) return NotInitialized;
    if (stream == 0 || image == nullptr) return InvalidParameter;
    ExportContext context{__func__};
    const std::string tag = context.tag();
    return guardExport(context, "Failed to queue buffer. Error: ", [&]() -> vyxErr {
        auto& registry = ModuleRegistry::getInstance();
        DataStreamPtr module;
        vyxErr lookup = registry.getDataStream(stream, module);
        if (lookup != Success) {
            VYX_LOG_ERROR(tag) << "Failed to release image. Unknown stream.";
            return lookup;
        }
        BufferPtr buffer;
        // The buffer is found through the handle stored in the record, so image must be a record
        // that a wait delivered and whose buffer still exists.
        lookup = registry.getBuffer(image->bufferHandle, buffer);
        if (lookup != Success) {
            VYX_LOG_ERROR(tag) << "Failed to release image. Unknown buffer.";
            return lookup;
        }
        // A refused requeue leaves the buffer out of the pool: the caller must know.
        GenTL::GC_ERROR status = releaseHeldBuffer(module, image->bufferHandle, buffer);
        if (status != GenTL::GC_ERR_SUCCESS) {
            VYX_LOG_ERROR(tag) << "Failed to queue buffer. Error: " << status;
            return mapGenTLError(status);
        }
        return Success;
    });
}

}  // extern "C"
