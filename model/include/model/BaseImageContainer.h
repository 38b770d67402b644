// The type in which frames travel through the display path, queued signals included: shared and
// read-only, since every holder sees the same frame.
#pragma once

#include <memory>

#include <QMetaType>

#include "model/Frame.h"

using BaseImageContainerPtr = std::shared_ptr<const VYX::Frame>;

Q_DECLARE_METATYPE(BaseImageContainerPtr)

namespace VYX {

// Registers BaseImageContainerPtr under that name, so queued connections that name it
// in their signature find it. Safe to call often and from any thread.
void registerBaseImageContainerPtr();

}  // namespace VYX
