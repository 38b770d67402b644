// The library's logger: one process-wide logger named "VYX" that writes nothing
// until vyxInit sets it up, and whose records reach the caller's vyxLogCallback.
//
// Everything inside libVYX logs through it with a "VYX::<function>" tag:
//   VYX_LOG_ERROR("VYX::vyxOpenDevice") << "Failed to open device " << id;
// Code below this folder that cannot include this header uses
// brindle::log::logger(VYX::Logger::kName) directly.
#pragma once

#include <brindle/log/log.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "vyx/vyxTypes.h"

namespace VYX {

// Hands each record's bare message to the caller's vyxLogCallback; one per process.
class LogCallbackAppender final : public brindle::log::Sink {
public:
    static LogCallbackAppender& instance();
    static std::shared_ptr<LogCallbackAppender> shared();
    // Replaces the callback and its context.
    void set(vyxLogCallback callback, void* context);
    void write(const brindle::log::Record& record) override;

private:
    std::mutex lock;      // guards the pair
    std::mutex callLock;  // one call at a time; a callback may set a new pair
    vyxLogCallback callback = nullptr;
    void* context = nullptr;
};

}  // namespace VYX

namespace VYX::Logger {

inline constexpr const char* kName = "VYX";

brindle::log::Logger& get();

// Appender flags of initLogger.
inline constexpr std::int32_t kConsoleAppender = 1;
inline constexpr std::int32_t kFileAppender = 2;
inline constexpr std::int32_t kDebugOutputAppender = 4;  // standard error here

// Whether initLogger has run in this process.
bool& initializedFlag();

// Sets the logger up once per process: maximum severity and the appenders of
// `appenderFlags` (the file appender writes `fileName`, 12 MiB, 2 files).
// Later calls change nothing.
void initLogger(bool& initialized, std::int32_t appenderFlags, brindle::log::Severity maxSeverity,
                const std::string& fileName);

// API level of vyxInit to the logger's maximum severity: 0 none, 1 error,
// 4 info, 8 debug, 16 verbose, every other value warning.
brindle::log::Severity convertLogLevel(std::uint32_t apiLevel) noexcept;

// Severity of a record to the level the callback receives: 1 for fatal and
// error, 2 warning, 4 info, 8 debug, 16 verbose (0 for none).
std::uint32_t toApiLevel(brindle::log::Severity severity) noexcept;

// Stores the callback and its context; a null callback changes nothing. The
// callback appender joins the logger once; later calls replace only the pair.
void setLogCallback(bool& initialized, vyxLogCallback callback, void* context);

}  // namespace VYX::Logger

#define VYX_LOG_FATAL(tag) BLOG_FATAL_TO_TAG(::VYX::Logger::get(), tag)
#define VYX_LOG_ERROR(tag) BLOG_ERROR_TO_TAG(::VYX::Logger::get(), tag)
#define VYX_LOG_WARNING(tag) BLOG_WARNING_TO_TAG(::VYX::Logger::get(), tag)
#define VYX_LOG_INFO(tag) BLOG_INFO_TO_TAG(::VYX::Logger::get(), tag)
#define VYX_LOG_DEBUG(tag) BLOG_DEBUG_TO_TAG(::VYX::Logger::get(), tag)
#define VYX_LOG_VERBOSE(tag) BLOG_VERBOSE_TO_TAG(::VYX::Logger::get(), tag)
