#pragma once
// Starting, waiting for, finding and closing programs without a shell.
#include "brindle/os/export.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace brindle::os {

struct SpawnOptions {
    std::vector<std::string> args;  // arguments after argv[0]
    std::string argv0;              // empty: the program path
    // When >= 0 the program image is taken from this open descriptor instead
    // of by path, so the file that runs is the one the caller opened and checked.
    int programFd = -1;
    // Standard output and error go to this file (created or truncated);
    // empty: /dev/null.
    std::string outputFile;
};

enum class SpawnError { None, NotFound, StartFailed };

struct SpawnResult {
    pid_t pid = -1;
    SpawnError error = SpawnError::None;
    int errorNumber = 0;  // errno of the failure
    explicit operator bool() const { return error == SpawnError::None; }
};

// Starts `program` directly (no shell, no PATH search) in its own process
// group, with the caller's environment and folder, standard input on
// /dev/null, default signal handling and no other inherited descriptors.
BRINDLE_OS_API SpawnResult spawnProcess(const std::filesystem::path& program, const SpawnOptions& options = {});

enum class WaitOutcome { Exited, TimedOut, Failed };

struct WaitResult {
    WaitOutcome outcome = WaitOutcome::Failed;
    int status = 0;  // waitpid status when Exited
};

// Waits for the child `pid` to end, at most `timeout` (negative: without limit).
// A child that is still running afterwards stays un-reaped; hand it to
// reapInBackground when it is not waited for again.
BRINDLE_OS_API WaitResult waitForProcess(pid_t pid, std::chrono::milliseconds timeout);

// Collects the exit status of a child that is left running, so it does not
// stay behind as a zombie.
BRINDLE_OS_API void reapInBackground(pid_t pid);

// The executable path of a process ("(deleted)" mark removed); empty when it
// cannot be read.
BRINDLE_OS_API std::string processExecutable(pid_t pid);

// Processes (not zombies) whose executable file name, without folder, equals
// `exeName` ignoring the case of ASCII letters. With `sameUserOnly` only those
// of the caller's real user.
BRINDLE_OS_API std::vector<pid_t> findProcessesByExecutable(std::string_view exeName, bool sameUserOnly = false);

BRINDLE_OS_API bool isProcessRunning(std::string_view exeName);

// Handler for a polite close request aimed at the calling process itself (an
// application installs one that closes its main window). Without one the
// process gets SIGTERM like any other.
BRINDLE_OS_API void setSelfCloseHandler(std::function<void()> handler);

enum class CloseRequest {
    NotFound,  // no window / process matched
    Sent,      // a close request went to another process
    SentToSelf,
};

// Asks a running program to close: on an X11 display the top-level window
// titled exactly `windowTitle` gets WM_DELETE_WINDOW when its owner's
// executable path contains `exeName`; without a display (or no such window)
// each process of that executable owned by the caller's user gets SIGTERM.
BRINDLE_OS_API CloseRequest requestProgramClose(std::string_view windowTitle, std::string_view exeName);

}  // namespace brindle::os
