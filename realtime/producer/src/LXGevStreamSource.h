// What the data stream module needs of the remote device: the back-end stream of the
// camera and the camera's acquisition start and stop. The remote device implements it;
// tests plug in doubles.
#pragma once

#include <gentl/gentl.h>

#include <cstdint>
#include <memory>

namespace VYX {
class DataStreamInterface;
}

class LXGenTLModuleBase;

class LXGevStreamSource {
public:
    virtual ~LXGevStreamSource() = default;
    // A new back-end stream of the camera; empty when none can be made. A count of 0
    // asks for the back end's default.
    virtual std::shared_ptr<VYX::DataStreamInterface> createDataStream(uint32_t bufferCount) = 0;
    virtual GenTL::GC_ERROR startAcquisition() = 0;
    virtual GenTL::GC_ERROR stopAcquisition(uint32_t flags) = 0;
    virtual GenTL::GC_ERROR abortAcquisition(uint32_t flags) = 0;
};

// The data stream module of a device: made by the device at open, owned by it
// afterwards. Raises std::runtime_error when the back-end stream cannot be made.
std::unique_ptr<LXGenTLModuleBase> LXGevCreateDataStream(LXGevStreamSource& source, uint32_t index,
                                                         LXGenTLModuleBase* device);

// Camera-model (VYX) error codes as GenTL statuses; every module translates through here.
GenTL::GC_ERROR vyxErrorToGenTLError(int32_t code);
