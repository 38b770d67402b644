// Internal log calls of the GigE Vision client.
#pragma once

namespace gev::detail {
enum Level { Fatal = 1, Err = 2, Warn = 3, Info = 4, Debug = 5, Verbose = 6 };
void log(Level level, const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));
}  // namespace gev::detail

#define GEV_LOG(level, ...) ::gev::detail::log(::gev::detail::level, __func__, __VA_ARGS__)
