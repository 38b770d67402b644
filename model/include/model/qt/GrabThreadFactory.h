// Makes the grab thread of a data stream, over the stream's handle and settings; the stream holds
// one and asks it at each start.
#pragma once

class DataStreamQt;
class GrabThread;

namespace Marlo {

class GrabThreadFactory {
public:
    explicit GrabThreadFactory(DataStreamQt* stream) : m_stream(stream) {}
    virtual ~GrabThreadFactory() = default;
    virtual GrabThread* create();

private:
    DataStreamQt* m_stream;
};

}  // namespace Marlo
