// Log calls of the GigE Vision client, written to the process's default
// logger of platform/log with "gev::<function>" tags.
#pragma once

#include <brindle/log/log.h>

#include <string>

// The level is pasted behind gev::detail::, so callers write a bare Warn or Err and only the names
// below work. The arguments are evaluated only if the logger accepts the level, so they must have
// no side effects the program needs. The do-while makes the macro a single statement after an if.
#define GEV_LOG(level, ...)                                                                                \
    do {                                                                                                   \
        auto& gevLogger_ = ::brindle::log::defaultLogger();                                                \
        if (gevLogger_.accepts(::gev::detail::level))                                                      \
            gevLogger_.logf(::gev::detail::level, std::string("gev::") + __func__, __LINE__, __VA_ARGS__); \
    } while (0)

namespace gev::detail {
inline constexpr auto Fatal = ::brindle::log::Severity::fatal;
inline constexpr auto Err = ::brindle::log::Severity::error;
inline constexpr auto Warn = ::brindle::log::Severity::warning;
inline constexpr auto Info = ::brindle::log::Severity::info;
inline constexpr auto Debug = ::brindle::log::Severity::debug;
inline constexpr auto Verbose = ::brindle::log::Severity::verbose;
}  // namespace gev::detail
