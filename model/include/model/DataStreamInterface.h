// What every data-stream module answers: opening, the frames it holds for pulling, and acquisition.
#pragma once

#include <cstdint>
#include <memory>

#include "model/Frame.h"
#include "model/Module.h"

namespace VYX {

class DataStreamInterface : public virtual ModuleInterface {
public:
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() = 0;
    virtual void setStreamParameter(std::uint64_t value) = 0;
    virtual std::shared_ptr<Frame> getNextFrame() = 0;
    virtual void releaseFrame(Frame* frame) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual std::uint32_t getState() = 0;
    virtual vyxAcquistionStatistics getStatistics() = 0;
};

}  // namespace VYX
