/*
 * Prints printf-style messages to stderr with level name and function, cut to 1023 characters;
 * levels above the threshold are dropped.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace gev::detail {

static int threshold() {
  static const int level = [] {
    const char* v = std::getenv("GEV_LOG_LEVEL");
    // Read once per process; text that is no number counts as 0.
    return v ? std::atoi(v) : int(Warn);
  }();
  return level;
}

void log(Level level, const char* function, const char* format, ...) {
  if (int(level) > threshold()) return;
  static const char* names[] = {"NONE", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "VERB"};
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::fprintf(stderr, "[%s] [%s] %s\n", names[level], function, text);
}

}  // namespace gev::detail
