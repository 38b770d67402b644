/*
 * Builds a GrabThread on the stream's handle and settings, with the stream as its QObject parent
 * and so its owner.
 */
#include "model/qt/GrabThreadFactory.h"

#include "model/qt/DataStreamQt.h"
#include "model/qt/GrabThread.h"

namespace Marlo {

GrabThread* GrabThreadFactory::create() {
    return new GrabThread(m_stream->nativeHandle(), m_stream->settings(), m_stream);
}

}  // namespace Marlo
