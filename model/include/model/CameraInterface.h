// What every camera module answers, whatever reaches the device: the library (VYX::Camera) or the
// real-time back end; its stream count and streams, acquisition and memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/Module.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class DataStreamInterface;

using vyxAcquisitionMode = std::int32_t;

class CameraInterface : public ModuleInterface {
public:
    virtual void open(std::uint32_t accessMode, std::uint64_t timeoutMs) = 0;
    virtual void close() = 0;
    virtual void reset() = 0;
    virtual bool isOpen() = 0;
    virtual vyxDeviceInfo getDeviceInfo() = 0;
    virtual const char* getDisplayName() = 0;
    virtual void startAcquisition(vyxAcquisitionMode mode) = 0;
    virtual void stopAcquisition() = 0;
    virtual void abortAcquisition() = 0;
    virtual std::uint32_t getNumberOfDataStreams() = 0;
    virtual std::vector<vyxDataStreamInfo> getDataStreamInfo() = 0;
    virtual std::shared_ptr<DataStreamInterface> createDataStream(std::uint32_t streamIndex) = 0;
    virtual void readMemory(std::uint64_t address, void* buffer, std::uint64_t& size) = 0;
    virtual void writeMemory(std::uint64_t address, const void* buffer, std::uint64_t size) = 0;
    virtual void readRegister(std::uint64_t address, std::uint32_t* value, std::uint64_t& size) = 0;
    virtual void writeRegister(std::uint64_t address, std::uint32_t value) = 0;
};

}  // namespace VYX
