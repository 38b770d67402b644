/*
 * Opens and closes the native stream of a device; a nonzero handle in m_module marks it as open,
 * and repeated calls return early.
 */
#include "model/DataStream.h"

#include "model/FeatureManagerInterface.h"
#include "model/VyxCalls.h"

namespace VYX {

DataStream::DataStream(const vyxDataStreamInfo& info, vyxHandle deviceHandle) : DataStreamBase(info, deviceHandle) {}

void DataStream::open() {
    if (isOpen()) return;
    // Kept because pushFrame bounds its queue by it: with 8 buffers at most 7 frames wait.
    m_openedBufferCount = getBufferCount();
    const std::uint64_t bufferSize = getBufferSize();
    vyxHandle stream = 0;
    throwOnError(vyx().createDataStream(m_deviceHandle, m_info.streamIndex, &stream, m_openedBufferCount, bufferSize));
    m_module.setHandle(stream);
}

void DataStream::close() {
    if (!isOpen()) return;
    // Callbacks are released while the handle is valid. It is then zeroed before a close error is
    // thrown, so the stream counts as closed either way.
    if (const auto manager = m_module.getFeatureManager()) manager->releaseInvalidateCallbacks();
    const vyxErr result = vyx().closeDataStream(nativeHandle());
    m_module.setHandle(0);
    throwOnError(result);
}

}  // namespace VYX
