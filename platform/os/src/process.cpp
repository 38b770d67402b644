/*
 * Starts programs detached from the caller's terminal streams, waits for them, finds running ones
 * through /proc and asks them to close. A pid from spawnProcess stays a zombie after its exit
 * until waitForProcess or reapInBackground collects it, so a caller uses one of them, and the
 * second also serves after a timeout. requestProgramClose tries a window first and falls back to
 * signals for the processes that findProcessesByExecutable reports. When one of those is this very
 * process, the handler kept behind selfHandlerMutex runs in place of the signal.
 */
#include "brindle/os/process.h"

#include "x11close.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace brindle::os {
namespace {

constexpr int kProgramFdInChild = 3;

// Folds a to z and nothing else, independent of the locale; bytes of UTF-8 sequences must match
// exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

std::mutex& selfHandlerMutex() {
    static std::mutex m;
    return m;
}

std::function<void()>& selfHandler() {
    static std::function<void()> h;
    return h;
}

bool readSmallFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// State letter and real uid of a process from /proc; false when it is gone.
bool processState(pid_t pid, char& state, uid_t& uid) {
    std::string status;
    if (!readSmallFile("/proc/" + std::to_string(pid) + "/status", status)) return false;
    state = '?';
    uid = static_cast<uid_t>(-1);
    // The leading newline ties the match to the start of a line. The offsets 7 and 5 used below
    // are the lengths of "\nState:" and "\nUid:".
    std::size_t pos = status.find("\nState:");
    if (pos != std::string::npos) {
        pos = status.find_first_not_of(" \t", pos + 7);
        if (pos != std::string::npos) state = status[pos];
    }
    pos = status.find("\nUid:");
    // The Uid line lists several ids and the real one comes first; strtoul skips the tab before it
    // and stops after that number.
    if (pos != std::string::npos) uid = static_cast<uid_t>(std::strtoul(status.c_str() + pos + 5, nullptr, 10));
    return true;
}

// The file name the process was started from: the executable link when it
// can be read, else the first word of its command line.
std::string executableName(pid_t pid) {
    std::string exe = processExecutable(pid);
    if (exe.empty()) {
        std::string cmdline;
        if (!readSmallFile("/proc/" + std::to_string(pid) + "/cmdline", cmdline) || cmdline.empty()) return {};
        // Arguments in cmdline are separated by NUL bytes, so the text up to the first one is
        // argv[0].
        exe = cmdline.substr(0, cmdline.find('\0'));
    }
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? exe : exe.substr(slash + 1);
}

}  // namespace

SpawnResult spawnProcess(const fs::path& program, const SpawnOptions& options) {
    SpawnResult r;
    // With a descriptor given, the path is not looked up at all: the open file is what gets
    // started, whatever the name refers to by now.
    if (options.programFd < 0) {
        struct stat st {};
        if (::stat(program.c_str(), &st) != 0) {
            r.error = errno == ENOENT || errno == ENOTDIR ? SpawnError::NotFound : SpawnError::StartFailed;
            r.errorNumber = errno;
            return r;
        }
    }
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);

    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (options.outputFile.empty())
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 1, options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so descriptor 1 must be opened before this
    // copy. Both streams then share one file offset and do not overwrite each other's output.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::string execPath = program.string();
    if (options.programFd >= 0) {
        // dup2 onto another number clears close-on-exec, which a script's
        // interpreter needs to open /proc/self/fd/N after the exec.
        posix_spawn_file_actions_adddup2(&fa, options.programFd, kProgramFdInChild);
        // Must follow the dup2: a programFd of 7 is first copied to 3, then everything from 4 up
        // is closed, 7 included.
        posix_spawn_file_actions_addclosefrom_np(&fa, kProgramFdInChild + 1);
        execPath = "/proc/self/fd/" + std::to_string(kProgramFdInChild);
    } else {
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    }

    // Blocked and ignored signals would otherwise be inherited across the exec, and the child
    // might not react to SIGTERM.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Group 0 makes the child the leader of its own process group, so signals the terminal sends
    // to the caller's group do not reach it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argStore;
    argStore.push_back(options.argv0.empty() ? program.string() : options.argv0);
    argStore.insert(argStore.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // Pointers are taken after argStore is complete, because a later push_back could move the
    // strings and leave them dangling.
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, execPath.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself; errno is not the place to look.
    if (rc != 0) {
        r.error = rc == ENOENT ? SpawnError::NotFound : SpawnError::StartFailed;
        r.errorNumber = rc;
        return r;
    }
    r.pid = pid;
    return r;
}

WaitResult waitForProcess(pid_t pid, std::chrono::milliseconds timeout) {
    WaitResult r;
    // Returns true when waiting is over, either because the child was collected or because waitpid
    // failed, with r.outcome telling which. False is possible with WNOHANG alone and means the
    // child is still running.
    auto reap = [&](int flags) {
        for (;;) {
            int status = 0;
            const pid_t w = ::waitpid(pid, &status, flags);
            if (w < 0 && errno == EINTR) continue;
            if (w == pid) {
                r.outcome = WaitOutcome::Exited;
                r.status = status;
                return true;
            }
            if (w < 0) r.outcome = WaitOutcome::Failed;
            return w < 0;
        }
    };
    if (timeout.count() < 0) {
        reap(0);
        return r;
    }
    // A pidfd becomes readable when the process ends, so poll can sleep until the exit or the
    // deadline. Where the call fails, the loop further down checks every 10 ms instead.
    const int pfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pfd >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Recomputed on each pass, so that a signal interrupting poll does not start the full
            // timeout again.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{pfd, POLLIN, 0};
            const int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        ::close(pfd);
        // One last look without blocking decides the outcome, so a child that ended right at the
        // deadline still counts as exited.
        if (!reap(WNOHANG)) r.outcome = WaitOutcome::TimedOut;
        return r;
    }
    // No pidfd: poll the child.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (reap(WNOHANG)) return r;
        if (std::chrono::steady_clock::now() >= deadline) {
            r.outcome = WaitOutcome::TimedOut;
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The pid must be a child that nobody else waits for. The thread is detached and ends with the
// child; any error but EINTR ends it too.
void reapInBackground(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

std::string processExecutable(pid_t pid) {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf.data(), buf.size());
    if (n <= 0) return {};
    buf.resize(static_cast<std::size_t>(n));
    // The kernel adds this suffix once the running file has been unlinked, for instance when the
    // program was replaced on disk. Without the cut its name would no longer match.
    constexpr std::string_view deleted = " (deleted)";
    if (buf.ends_with(deleted)) buf.resize(buf.size() - deleted.size());
    return buf;
}

std::vector<pid_t> findProcessesByExecutable(std::string_view exeName, bool sameUserOnly) {
    std::vector<pid_t> found;
    if (exeName.empty()) return found;
    DIR* d = ::opendir("/proc");
    if (!d) return found;
    const uid_t me = ::getuid();
    while (const dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long v = std::strtol(e->d_name, &end, 10);
        // Keeps the numeric entries: "1234" is parsed to its end, while "self" or "." stops at the
        // first character.
        if (*end != '\0' || v <= 0) continue;
        const auto pid = static_cast<pid_t>(v);
        char state = '?';
        uid_t uid = 0;
        // A process may vanish between readdir and this read, and is then skipped. Zombies (Z) and
        // dead ones (X) still have an entry but no longer run.
        if (!processState(pid, state, uid) || state == 'Z' || state == 'X') continue;
        if (sameUserOnly && uid != me) continue;
        if (equalsIgnoringAsciiCase(executableName(pid), exeName)) found.push_back(pid);
    }
    ::closedir(d);
    return found;
}

bool isProcessRunning(std::string_view exeName) { return !findProcessesByExecutable(exeName).empty(); }

void setSelfCloseHandler(std::function<void()> handler) {
    std::lock_guard lock(selfHandlerMutex());
    selfHandler() = std::move(handler);
}

CloseRequest requestProgramClose(std::string_view windowTitle, std::string_view exeName) {
    if (exeName.empty()) return CloseRequest::NotFound;
    // An answer from the window route is final; signals are sent when it returns no value.
    if (const auto x = detail::closeX11Window(windowTitle, exeName)) return *x;

    const pid_t self = ::getpid();
    CloseRequest result = CloseRequest::NotFound;
    for (const pid_t pid : findProcessesByExecutable(exeName, true)) {
        if (pid == self) {
            std::function<void()> h;
            {
                std::lock_guard lock(selfHandlerMutex());
                // Copied so that the handler runs without the lock; it could otherwise deadlock by
                // calling setSelfCloseHandler.
                h = selfHandler();
            }
            if (h)
                h();
            else
                ::kill(self, SIGTERM);
            result = CloseRequest::SentToSelf;
        } else if (::kill(pid, SIGTERM) == 0 && result == CloseRequest::NotFound) {
            result = CloseRequest::Sent;
        }
    }
    return result;
}

}  // namespace brindle::os
