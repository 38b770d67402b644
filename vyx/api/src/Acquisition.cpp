// Starting, stopping and aborting acquisition on a device and all its data
// streams; acquisition counters; pixel-format tables.
#include "vyx/vyxPixelFormat.h"
#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <thread>

#include <gentl/gentl.h>
#include <vyx/gentl/DataStream.h>
#include <vyx/gentl/GenTLException.h>

#include "Acquisition.h"
#include "ApiFrame.h"
#include "DeviceLog.h"
#include "Logger.h"
#include "ModuleRegistry.h"
#include "Presets.h"
#include "ProducerKinds.h"
#include "vyx/vyx.h"

namespace VYX {
namespace {

// Address that waitForAcquisitionStop reads through vyxReadMemory on the device handle. A value of
// 1 keeps the wait going, and any other value ends it.
constexpr std::uint64_t kAcquisitionStopStatus = 0xAA00;
constexpr auto kStopPollInterval = std::chrono::milliseconds(10);
// Must stay equal to kStopPollInterval in milliseconds, because the budget is counted down by this
// step and not by a clock. Raising the interval alone to 20 ms would double the real waiting time
// for the same budget.
constexpr std::uint64_t kStopPollStepMs = 10;

// Used for log texts only. A stream whose id cannot be read is logged under a placeholder, so that
// the failure being reported is not replaced by an exception from getId.
std::string streamIdText(const DataStreamPtr& stream) {
    try {
        return stream->getId();
    } catch (const std::exception&) {
        return "Unknown";
    }
}

// Stops (flags 0) or kills (flags 1) the device's streams and queues every
// buffer again but those the consumer still holds; the common tail of stop and abort.
vyxErr stopOrAbort(vyxHandle device, bool abort, const std::string& tag) {
    // The order is fixed: first the camera gets its command, then TLParamsLocked is cleared, and
    // only then is each stream waited for, stopped and its buffers queued again. A device without
    // a stream list returns before any command is sent.
    auto& registry = ModuleRegistry::getInstance();
    std::vector<vyxHandle> streams;
    vyxErr listed = registry.getChildHandles(device, DataStreamKind, streams);
    if (listed != Success) {
        VYX_LOG_ERROR(tag) << "There seem to be no data streams available for acquisition with this device!";
        return listed;
    }
    vyxErr result = vyxExecuteCommand(device, abort ? "AcquisitionAbort" : "AcquisitionStop", VYX_DEVICE_MODULE);
    try {
        std::int64_t locked = 1;
        // If the lock state cannot be read it is taken as locked, so the unlock is still
        // attempted. vyxStartAcquisition assumes the opposite for the same reason: in doubt, both
        // write the value they need.
        if (vyxGetFeatureInt(device, "TLParamsLocked", &locked, VYX_DEVICE_MODULE) != Success) {
            locked = 1;
        }
        if (locked != 0) result = vyxSetFeatureInt(device, "TLParamsLocked", 0, VYX_DEVICE_MODULE);
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_ERROR(tag) << "Failed to disable feature TLParamsLocked after acquisition! " << e.what();
        result = mapGenTLError(e.getErrorCode());
    }
    try {
        for (vyxHandle handle : streams) {
            DataStreamPtr stream;
            if (registry.getDataStream(handle, stream) != Success || !stream) {
                VYX_LOG_ERROR(tag) << "Data stream module not found!";
                result = NotFound;
                // A handle without a module is skipped so that the remaining streams are still
                // stopped.
                continue;
            }
            // A stream that is not open skips the wait and the stop, but still goes through the
            // requeue below.
            if (stream->isOpen()) {
                if (!abort) {
                    // Only a Timeout escalates to an abort. Other errors from the wait, such as a
                    // failed register read, still lead to the normal stop of this stream.
                    if (waitForAcquisitionStop(device, handle) == Timeout) {
                        VYX_LOG_ERROR(tag) << "Device Acquisition could not be completed within "
                                              "time, Hence aborting acquisition.";
                        // The abort runs over the whole device again, including streams this loop
                        // has already stopped, and its result replaces the one gathered so far. It
                        // cannot recurse further, because the abort path never waits.
                        return vyxAbortAcquisition(device);
                    }
                    result = Success;
                }
                GenTL::GC_ERROR status =
                    stream->stopAcquisition(abort ? GenTL::ACQ_STOP_FLAGS_KILL : GenTL::ACQ_STOP_FLAGS_DEFAULT);
                if (status != GenTL::GC_ERR_SUCCESS) {
                    VYX_LOG_ERROR(tag) << "Failed to stop acquisition for data stream: [" << streamIdText(stream)
                                       << "] Error: " << status;
                    result = mapGenTLError(status);
                }
            }
            GenTL::GC_ERROR status = requeueAllButHeld(stream);
            if (status != GenTL::GC_ERR_SUCCESS) {
                VYX_LOG_WARNING(tag) << "Error during flush of queues for data stream: [" << streamIdText(stream)
                                     << "] Error: " << status;
                result = mapGenTLError(status);
            }
        }
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_ERROR(tag) << "Failed to stop acquisition on stream! " << e.what();
        result = mapGenTLError(e.getErrorCode());
    }
    return result;
}

}  // namespace

// Polls the device until its stop status leaves 1 or the budget is used up. The budget is the
// longest wait time-out among the stream's events: with 1000 and 5000 the poll may take 5000 ms. A
// stream without events returns Success at once, since nothing there can be waiting for an image.
vyxErr waitForAcquisitionStop(vyxHandle device, vyxHandle stream) {
    std::vector<vyxHandle> events;
    if (ModuleRegistry::getInstance().getChildHandles(stream, EventKind, events) != Success || events.empty()) {
        return Success;
    }
    // Events that never waited have no time-out and do not count. Time-outs are
    // unsigned: an unlimited wait gives an unlimited budget, not none.
    std::uint64_t budget = 0;
    bool known = false;
    for (vyxHandle event : events) {
        if (auto timeout = eventWaitTimeout(event)) {
            budget = std::max(budget, *timeout);
            known = true;
        }
    }
    // Without any wait there is no budget to measure the stop against: do not
    // turn the stop into an abort for it.
    if (!known) return Success;
    // Starting at 1 forces at least one pass through the loop. With a budget of 0 that pass
    // returns Timeout before the register is read.
    std::uint32_t status = 1;
    vyxErr read = Success;
    while (status == 1) {
        // Checked before the read error, so a read that fails as the budget runs out is reported
        // as Timeout and makes stopOrAbort abort.
        if (budget == 0) return Timeout;
        if (read != Success) return read;
        read = vyxReadMemory(device, kAcquisitionStopStatus, &status, sizeof(status));
        std::this_thread::sleep_for(kStopPollInterval);
        // Clamped at 0 because the subtraction is unsigned and would otherwise wrap to a huge
        // budget. A budget of 25 goes 25, 15, 5, 0, which gives three reads before Timeout. The
        // time spent in the reads is not counted, so the real wait is somewhat longer.
        budget = budget > kStopPollStepMs ? budget - kStopPollStepMs : 0;
        Logger::printDeviceLog(device, "Waiting for Stop to complete.", brindle::log::Severity::debug);
        if (read != Success) {
            Logger::printDeviceLog(device, "Error in reading the AcquisitionStopReg value.",
                                   brindle::log::Severity::error);
        }
    }
    return Success;
}

// No format (0) gives 0 here, whereas pfncBitsPerPixel would fall back to 8. For other codes the
// size field decides, so Mono12 gives 16, its stored size, and not 12.
std::uint32_t bitsPerPixel(std::uint32_t pixelFormat) noexcept {
    return pixelFormat == 0 ? 0 : pfncBitsPerPixel(pixelFormat);
}

// Gives 1 for format 0, the table's count for a listed format, and 3 for the rest, such as RGB8.
std::uint32_t channelsFromFormat(std::uint32_t pixelFormat) noexcept { return pfncChannelCount(pixelFormat); }

}  // namespace VYX

using namespace VYX;

extern "C" {

// Starts the open streams first, then sets TLParamsLocked, and sends AcquisitionStart last, so
// that the host side is ready before the camera delivers. The frame count is sign-extended: 10
// stays 10, but counts from 0x80000000 upwards become very large 64-bit values.
vyxErr vyxStartAcquisition(vyxHandle device, std::uint32_t frameCount) {
    if (!isInitialized()) return NotInitialized;
    ExportContext context{__func__};
    const std::string tag = context.tag();
    return guardExport(context, "Failed to start acquisition! Error: ", [&]() -> vyxErr {
        std::vector<DataStreamPtr> streams;
        vyxErr listed = ModuleRegistry::getInstance().getChildDataStreams(device, streams);
        if (listed != Success) {
            VYX_LOG_ERROR(tag) << "There seem to be no data streams available for acquisition with this device!";
            return listed;
        }
        // 0xFFFFFFFF widens to all ones, the producer's unlimited count.
        const auto count = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(frameCount)));
        // Holds only streams whose start succeeded, so the rollback below leaves the failed one
        // and those not yet tried alone.
        std::vector<DataStreamPtr> started;
        vyxErr streamFailure = Success;
        for (const DataStreamPtr& stream : streams) {
            if (!stream || !stream->isOpen()) continue;
            try {
                GenTL::GC_ERROR status = stream->startAcquisition(GenTL::ACQ_START_FLAGS_DEFAULT, count);
                if (status != GenTL::GC_ERR_SUCCESS) {
                    VYX_LOG_ERROR(tag) << "Failed to start acquisition for data stream: [" << streamIdText(stream)
                                       << "]";
                    streamFailure = mapGenTLError(status);
                    break;
                }
                started.push_back(stream);
            } catch (const GenTLCpp::GenTLException& e) {
                VYX_LOG_ERROR(tag) << "Failed to start acquisition on stream! " << e.what();
                streamFailure = mapGenTLError(e.getErrorCode());
                break;
            }
        }
        if (streamFailure != Success) {
            // A camera started without all of its streams would run into
            // underruns: take back what started and tell the caller.
            for (const DataStreamPtr& stream : started) {
                // Caught per stream, so that one failing rollback does not leave the others
                // running.
                try {
                    stream->stopAcquisition(GenTL::ACQ_STOP_FLAGS_KILL);
                    requeueAllButHeld(stream);
                } catch (const GenTLCpp::GenTLException& e) {
                    VYX_LOG_ERROR(tag) << "Failed to stop acquisition on stream! " << e.what();
                }
            }
            // Returns before the lock and the camera command, so a failed stream start never sets
            // the camera going.
            return streamFailure;
        }
        try {
            std::int64_t locked = 0;
            if (vyxGetFeatureInt(device, "TLParamsLocked", &locked, VYX_DEVICE_MODULE) != Success) {
                locked = 0;
            }
            // The outcome of this write is not checked, and AcquisitionStart is sent either way.
            if (locked == 0) vyxSetFeatureInt(device, "TLParamsLocked", 1, VYX_DEVICE_MODULE);
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(tag) << "Failed to enable feature TLParamsLocked before acquisition! " << e.what();
        }
        return vyxExecuteCommand(device, "AcquisitionStart", VYX_DEVICE_MODULE);
    });
}

// Lets the camera finish within the wait budget before the streams are stopped. It can therefore
// block for as long as the longest event time-out, and may end as an abort.
vyxErr vyxStopAcquisition(vyxHandle device) {
    if (!isInitialized()) return NotInitialized;
    ExportContext context{__func__};
    return guardExport(
        context, "Failed to stop acquisition! Error: ", [&] { return stopOrAbort(device, false, context.tag()); });
}

// Does not wait for the camera and kills the streams. vyxStopAcquisition also calls it when its
// wait times out.
vyxErr vyxAbortAcquisition(vyxHandle device) {
    if (!isInitialized()) return NotInitialized;
    ExportContext context{__func__};
    return guardExport(
        context, "Failed to abort acquisition! Error: ", [&] { return stopOrAbort(device, true, context.tag()); });
}

// The record is cleared before the handle is looked up, so an unknown stream leaves all counters
// at 0.
vyxErr vyxGetAcquisitionStatistics(vyxHandle stream, vyxAcquistionStatistics* stats) {
    if (!isInitialized()) return NotInitialized;
    if (stats == nullptr) return InvalidParameter;
    *stats = vyxAcquistionStatistics{};
    ExportContext context{__func__};
    const std::string tag = context.tag();
    return guardExport(context, "Failed request acquisition statistics. Error: ", [&]() -> vyxErr {
        DataStreamPtr module;
        vyxErr lookup = ModuleRegistry::getInstance().getDataStream(stream, module);
        if (lookup != Success) {
            VYX_LOG_ERROR(tag) << "Failed to get stream from handle!";
            return lookup;
        }
        vyxHandle device = 0;
        ModuleRegistry::getInstance().getParentDeviceHandle(stream, device);
        constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
        // All ones marks a counter as not available, which keeps it apart from a real count of 0.
        stats->frameLoss = kUnknown;
        stats->packetsReceived = kUnknown;
        stats->packetLoss = kUnknown;
        // The three loss and packet counters are read only for one producer kind. With others they
        // keep the all-ones mark.
        if (!isUsingSpecialTL(device, S2iProducer) && isUsingSpecialTL(device, KitharaProducer)) {
            const std::pair<const char*, std::uint64_t*> counters[] = {
                {"PaketLoss", &stats->packetLoss},
                {"PaketsReceived", &stats->packetsReceived},
                {"FrameLoss", &stats->frameLoss},
            };
            for (const auto& [name, field] : counters) {
                std::int64_t value = 0;
                // A feature that cannot be read leaves its mark in place and does not fail the
                // call, unlike the two counters read from the module below.
                if (vyxGetFeatureInt(stream, name, &value, VYX_STREAM_MODULE) == Success) {
                    *field = static_cast<std::uint64_t>(value);
                }
            }
        }
        // A counter that cannot be read is a failure the caller must see; the
        // counters read so far stay in the record.
        try {
            // Read in this order, a failure of the second call leaves numDelivered filled and
            // numUnderrun at 0.
            stats->numDelivered = static_cast<std::uint64_t>(module->getNumDelivered());
            stats->numUnderrun = static_cast<std::uint64_t>(module->getNumUnderrun());
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(tag) << "Failed request acquisition statistics. Error: " << e.what();
            return mapGenTLError(e.getErrorCode());
        } catch (const std::exception& e) {
            VYX_LOG_ERROR(tag) << "Failed request acquisition statistics. Error: " << e.what();
            return Unknown;
        }
        return Success;
    });
}

// Needs no initialized library, unlike the other exports here, because it computes from its
// argument alone.
std::uint32_t vyxBitsPerPixelFromFormat(std::uint32_t pixelFormat) { return bitsPerPixel(pixelFormat); }

}  // extern "C"
