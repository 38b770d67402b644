// Crash reports: on SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT or std::terminate
// a small text report (signal, fault address, backtrace) is written to
// "<folder>/<program>.<seconds since 1970>.dmp", created exclusively, without
// following links, mode 0600. Then the default action of the signal runs, so
// the process still ends as killed by that signal (a failure status).
#pragma once

#include <string>

#define BRINDLE_LOG_API __attribute__((visibility("default")))

namespace brindle::log {

struct CrashHandlerOptions {
    // Folder of the reports; empty: defaultCrashFolder(). Created (mode 0700)
    // when missing; it must be a directory owned by this user that no one else
    // can write to.
    std::string folder;
    // File-name stem; empty: the program file name (of /proc/self/exe).
    std::string programName;
};

// Per-user folder: $XDG_STATE_HOME/Brindlemar/crash, falling back to
// $HOME/.local/state/Brindlemar/crash.
BRINDLE_LOG_API std::string defaultCrashFolder();

// Installs the handlers once per process; later calls change nothing and
// return false. Throws std::runtime_error when the folder cannot be made or
// is not safe to write to; nothing is installed then.
BRINDLE_LOG_API bool installCrashHandler(const CrashHandlerOptions& options = {});

// True once installCrashHandler succeeded.
BRINDLE_LOG_API bool crashHandlerInstalled() noexcept;

}  // namespace brindle::log
