// Check children: fork and exec of a helper with limits, its output read without blocking,
// its end told in words; verdicts per file stamp.
#include "brindle/os/childcheck.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "brindle/os/process.h"

extern char** environ;

namespace brindle::os {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Descriptors closed on every path, also when the function leaves early.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif

// Appended to the tool's options the child inherits (or set when it has none).
void addToolOptions(std::vector<std::string>& entries, std::string_view name, const std::string& options) {
    const std::string prefix = std::string(name) + "=";
    auto it =
        std::find_if(entries.begin(), entries.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    if (it == entries.end())
        entries.push_back(prefix + options);
    else
        *it += (it->size() > prefix.size() ? ":" : "") + options;
}

std::vector<std::string> childEnvironment(const CheckCommand& command, const CheckLimits& limits) {
    std::vector<std::pair<std::string, std::string>> settings = command.environment;
    if (kAddressSanitized && limits.memoryBytes != 0)
        settings.emplace_back(kCheckAddressSpaceVariable, std::to_string(limits.memoryBytes));
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [key, value] : settings) replaced = replaced || key == name;
        if (!replaced) entries.push_back(text);
    }
    for (const auto& [key, value] : settings) entries.push_back(key + "=" + value);
    if constexpr (kSanitized) {
        // A sanitized child would catch its own crash and exit with the tool's code (1, 66):
        // left to the signal, it ends as a release build's child does, and is told so.
        const std::string signalsLeftAlone =
            "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
        for (const std::string_view name : {"ASAN_OPTIONS", "TSAN_OPTIONS"})
            addToolOptions(entries, name, signalsLeftAlone);
    }
    if (kAddressSanitized && limits.memoryBytes != 0) {
        // An allocation past the limit is refused (null, std::bad_alloc) rather than ending
        // the child. Memory the tool's allocator hands out of the space it reserved at start
        // is not new address space: resident memory is bounded as well.
        const std::uint64_t megabytes = std::max<std::uint64_t>(1, limits.memoryBytes >> 20);
        addToolOptions(entries, "ASAN_OPTIONS",
                       "allocator_may_return_null=1:soft_rss_limit_mb=" + std::to_string(megabytes));
    }
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Only async-signal-safe calls between fork and exec: the parent may have other threads.
[[noreturn]] void becomeChild(const char* program, char* const* argv, char* const* envp, int input, int output,
                              int errors, int execReport, std::uint64_t memoryBytes) {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &fallback, nullptr);
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(errors, 2);
    // Everything else the parent had open stays with the parent (the report pipe closes on exec).
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != execReport) ::close(fd);
    }
    limitAddressSpace(memoryBytes);
    ::execve(program, argv, envp);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(execReport, &error, sizeof error);
    ::_exit(127);
}

void setAddressSpaceLimit(std::uint64_t bytes) noexcept {
    struct rlimit limit {};
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    limit.rlim_max = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_AS, &limit);
}

// The process's whole address space now (the first field of /proc/self/statm, in pages); 0
// when it cannot be read.
std::uint64_t addressSpaceInUse() noexcept {
    Fd statm;
    statm.fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (statm.fd < 0) return 0;
    char text[64] = {};
    if (::read(statm.fd, text, sizeof text - 1) <= 0) return 0;
    const unsigned long long pages = std::strtoull(text, nullptr, 10);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? pages * static_cast<std::uint64_t>(pageSize) : 0;
}

void killGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

}  // namespace

void limitAddressSpace(std::uint64_t bytes) noexcept {
    if (bytes == 0 || kSanitized) return;
    setAddressSpaceLimit(bytes);
}

std::uint64_t takeCheckLimits() noexcept {
    const char* text = std::getenv(kCheckAddressSpaceVariable);
    if (text == nullptr) return 0;
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(text, &end, 10);
    const bool valid = end != text && *end == '\0' && bytes != 0;
    // Its own children are not checks: they start without it.
    ::unsetenv(kCheckAddressSpaceVariable);
    const std::uint64_t used = addressSpaceInUse();
    if (!valid || used == 0) return 0;
    // Room beyond the budget for the tool's own needs: it ends the process where it cannot
    // map what it needs itself, also while it refuses an allocation.
    constexpr std::uint64_t kToolRoom = std::uint64_t{1} << 30;
    setAddressSpaceLimit(used + bytes + kToolRoom);
    return bytes;
}

CheckRun runCheckChild(const CheckCommand& command, const CheckLimits& limits, const std::atomic<bool>* cancel,
                       const std::function<void(std::string_view)>& onOutput) {
    CheckRun run;
    std::string programPath = command.program.string();
    std::vector<std::string> argTexts{programPath};
    argTexts.insert(argTexts.end(), command.args.begin(), command.args.end());
    std::vector<std::string> envTexts = childEnvironment(command, limits);
    std::vector<char*> argv = pointers(argTexts);
    std::vector<char*> envp = pointers(envTexts);

    Fd input, errors, outRead, outWrite, reportRead, reportWrite;
    input.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    errors.fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int out[2] = {-1, -1};
    int report[2] = {-1, -1};
    if (input.fd < 0 || errors.fd < 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        run.code = errno;
        return run;
    }
    outRead.fd = out[0];
    outWrite.fd = out[1];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        run.code = errno;
        return run;
    }
    reportRead.fd = report[0];
    reportWrite.fd = report[1];

    const pid_t pid = ::fork();
    if (pid < 0) {
        run.code = errno;
        return run;
    }
    if (pid == 0)
        becomeChild(programPath.c_str(), argv.data(), envp.data(), input.fd, outWrite.fd, errors.fd, reportWrite.fd,
                    limits.memoryBytes);
    // Also set here: the group exists before the first kill, whichever side runs first.
    ::setpgid(pid, pid);
    outWrite.reset();
    reportWrite.reset();
    input.reset();
    errors.reset();

    int execError = 0;
    if (::read(reportRead.fd, &execError, sizeof execError) == static_cast<ssize_t>(sizeof execError)) {
        waitForProcess(pid, std::chrono::seconds(10));
        run.code = execError;
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + limits.time;
    ::fcntl(outRead.fd, F_SETFL, ::fcntl(outRead.fd, F_GETFL) | O_NONBLOCK);
    bool open = true;
    std::optional<int> status;
    for (;;) {
        if (open) {
            pollfd p{outRead.fd, POLLIN, 0};
            ::poll(&p, 1, 50);
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(outRead.fd, buffer, sizeof buffer);
                if (n > 0) {
                    if (onOutput) onOutput(std::string_view(buffer, static_cast<std::size_t>(n)));
                    const std::size_t room = limits.outputBytes - std::min(limits.outputBytes, run.output.size());
                    run.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
                    continue;
                }
                if (n == 0) open = false;
                if (n < 0 && errno == EINTR) continue;
                break;
            }
        }
        if (!status) {
            int raw = 0;
            if (open) {
                if (::waitpid(pid, &raw, WNOHANG) == pid) status = raw;
            } else {
                // Nothing more to read: wait on the child itself for a moment.
                const WaitResult waited = waitForProcess(pid, std::chrono::milliseconds(50));
                if (waited.outcome == WaitOutcome::Exited) status = waited.status;
            }
            // Whatever it left running goes with it (and with that the pipe's last writer).
            if (status) ::kill(-pid, SIGKILL);
        }
        if (status && !open) break;
        if (!status && cancel != nullptr && cancel->load()) {
            run.end = CheckEnd::Cancelled;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (!status) run.end = CheckEnd::TimedOut;
            break;
        }
    }
    if (!status) {
        killGroup(pid);
        const WaitResult waited = waitForProcess(pid, std::chrono::seconds(10));
        if (waited.outcome == WaitOutcome::TimedOut) reapInBackground(pid);
        return run;
    }
    if (WIFSIGNALED(*status)) {
        run.end = CheckEnd::Signalled;
        run.code = WTERMSIG(*status);
    } else {
        run.end = CheckEnd::Exited;
        run.code = WEXITSTATUS(*status);
    }
    return run;
}

std::string describeCheckEnd(const CheckRun& run, const CheckLimits& limits) {
    switch (run.end) {
        case CheckEnd::Exited: return "exit status " + std::to_string(run.code);
        case CheckEnd::Signalled: {
            const char* name = ::strsignal(run.code);
            return "signal " + std::to_string(run.code) + " (" + (name != nullptr ? name : "unknown") + ")";
        }
        case CheckEnd::TimedOut: {
            const auto seconds = std::chrono::duration<double>(limits.time).count();
            std::string text = std::to_string(seconds);
            text.erase(text.find_last_not_of('0') + 1);
            if (!text.empty() && text.back() == '.') text.pop_back();
            return "no end within " + text + " s";
        }
        case CheckEnd::Cancelled: return "cancelled";
        case CheckEnd::StartFailed: return std::string("could not start: ") + std::strerror(run.code);
    }
    return {};
}

std::optional<FileStamp> fileStamp(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

std::optional<FileVerdicts::Verdict> FileVerdicts::find(const std::string& file) const {
    const std::optional<FileStamp> stamp = fileStamp(file);
    if (!stamp) return std::nullopt;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_verdicts.find(file);
    if (found == m_verdicts.end() || !(found->second.first == *stamp)) return std::nullopt;
    return found->second.second;
}

void FileVerdicts::remember(const std::string& file, Verdict verdict) {
    const std::optional<FileStamp> stamp = fileStamp(file);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!stamp) {
        m_verdicts.erase(file);
        return;
    }
    m_verdicts[file] = {*stamp, std::move(verdict)};
}

}  // namespace brindle::os
