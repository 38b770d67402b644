// Options of a pipeline.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "tamberlin/LogLevel.h"

namespace QD::ImageProcessing {

struct PipelineOptions {
    // Kept for the callers' layout; this library gives them no meaning.
    std::uint16_t reserved0 = 0;
    std::uint8_t reserved1 = 0;
    // Messages below this level (a QD::Logging::LogLevel value) are not handed to the callback.
    std::uint32_t minimumLogLevel = static_cast<std::uint32_t>(QD::Logging::LogLevel::Info);
    std::function<void(QD::Logging::LogLevel, std::string_view)> logCallback;
};

}  // namespace QD::ImageProcessing
