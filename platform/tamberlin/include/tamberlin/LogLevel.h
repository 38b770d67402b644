// Severity of the messages the image-processing library hands to its log callback.
#pragma once

#include <cstdint>

namespace QD::Logging {

enum class LogLevel : std::uint32_t {
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
    Critical = 5,
};

}  // namespace QD::Logging
