// A data stream that opens and closes through the library.
#pragma once

#include "model/DataStreamBase.h"

namespace VYX {

class DataStream : public DataStreamBase {
public:
    DataStream(const vyxDataStreamInfo& info, vyxHandle deviceHandle);

    void open() override;
    void close() override;
};

}  // namespace VYX
