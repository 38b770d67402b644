// Log records about one camera, carrying its serial number in front:
// "[" serial "]: " message.
#pragma once

#include <brindle/log/log.h>

#include <cstdint>
#include <string>

#include "vyx/vyxTypes.h"

namespace VYX::Logger {

// Never fails: without an open device or a discovery record for it the
// message is written alone.
void printDeviceLog(vyxHandle handle, const std::string& message, brindle::log::Severity severity) noexcept;

}  // namespace VYX::Logger
