#pragma once
// Trying someone else's code in a child process first: a helper program runs it under a
// time and a memory limit and reports on its standard output; the caller reads how the
// child ended. Verdicts are kept per file as it is on disk (a changed file is tried again).
#include "brindle/os/export.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindle::os {

struct CheckCommand {
    std::filesystem::path program;
    std::vector<std::string> args;  // after argv[0]
    // Set (or replaced) in the child's environment; the rest is the caller's.
    std::vector<std::pair<std::string, std::string>> environment;
};

struct CheckLimits {
    std::chrono::milliseconds time{10000};
    // Address space of the child (RLIMIT_AS); 0: no limit. AddressSanitizer reserves
    // terabytes for its shadow as the child starts, so in such a build the child's heap and
    // its resident memory are bounded by this instead (takeCheckLimits). No limit in a
    // ThreadSanitizer build.
    std::uint64_t memoryBytes = 0;
    // Standard output kept; the rest is read and dropped.
    std::size_t outputBytes = 1 << 20;
};

enum class CheckEnd {
    Exited,       // code: exit status
    Signalled,    // code: signal number
    TimedOut,     // killed at the time limit
    Cancelled,    // killed because the caller asked
    StartFailed,  // code: errno
};

struct CheckRun {
    CheckEnd end = CheckEnd::StartFailed;
    int code = 0;
    std::string output;  // the child's standard output (its standard error is dropped)
};

// Starts the command in its own process group with standard input on /dev/null, waits
// at most `limits.time` (or until `cancel` is set) and kills the whole group when it has
// not ended by then. Every child is reaped before this returns. `onOutput` (on the calling
// thread) gets each piece of output as it arrives, for a caller that shows progress.
BRINDLE_OS_API CheckRun runCheckChild(const CheckCommand& command, const CheckLimits& limits,
                                      const std::atomic<bool>* cancel = nullptr,
                                      const std::function<void(std::string_view)>& onOutput = {});

// "exit status 3", "signal 11 (Segmentation fault)", "no end within 30 s", ...
BRINDLE_OS_API std::string describeCheckEnd(const CheckRun& run, const CheckLimits& limits);

// Sets the calling process's address-space limit; async-signal-safe (for a child between
// fork and exec). Does nothing for 0 or in a sanitizer build.
BRINDLE_OS_API void limitAddressSpace(std::uint64_t bytes) noexcept;

// How an AddressSanitizer build hands the memory limit to the child: the bytes it may
// allocate beyond what it holds once the tool is set up.
inline constexpr const char* kCheckAddressSpaceVariable = "BRINDLE_CHECK_ADDRESS_SPACE";

// The child's side of that, once: limits its address space to what it holds now, those bytes
// and room for the tool, and returns the bytes (0: no limit given). A check program of such
// a build calls it at start through brindle::os_check_child, which also refuses its large
// blocks past the bytes and makes its allocations fail with std::bad_alloc, as in any other build.
BRINDLE_OS_API std::uint64_t takeCheckLimits() noexcept;

// What identifies a file's present content cheaply: device, inode, size, modification time
// (links followed).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
BRINDLE_OS_API std::optional<FileStamp> fileStamp(const std::filesystem::path& file);

// Verdicts on files, each valid while the file keeps the stamp it had when it was judged.
// Thread-safe.
class BRINDLE_OS_API FileVerdicts {
public:
    struct Verdict {
        bool good = false;
        std::string reason;  // why it is not good
        int code = 0;        // the caller's own kind of refusal
    };
    // The verdict on the file as it is now; none when never judged or changed since.
    std::optional<Verdict> find(const std::string& file) const;
    // Remembers `verdict` for the file as it is now (nothing when it cannot be stamped).
    void remember(const std::string& file, Verdict verdict);

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::pair<FileStamp, Verdict>> m_verdicts;
};

}  // namespace brindle::os
