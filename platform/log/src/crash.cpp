// Crash reports written from a signal handler. Everything the handler needs
// is prepared at installation; the handler itself only uses
// async-signal-safe calls (open, write, close, time, sigaction, raise) and
// glibc's backtrace, which is loaded ahead so it does not allocate then.
#include "brindle/log/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

namespace brindle::log {

namespace {

// A signal added here also needs a case in signalName and codeName, or the report shows only their
// fallback names.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// "<folder>/<program>." — the time and ".dmp" are added at crash time.
char g_prefix[PATH_MAX];
// Length without the closing zero. It is set during installation, before the handlers that read it
// are in place.
size_t g_prefixLength = 0;
char g_program[NAME_MAX + 1];
// Static and so zero-filled: onTerminate copies at most 511 bytes, which leaves the last byte as
// the closing zero.
char g_terminateReason[512];

std::atomic<bool> g_installed{false};
// Kernel id of the thread that owns the report; 0 means nobody has claimed it. It is never reset,
// because the process ends after the first report.
std::atomic<long> g_handlingThread{0};
std::mutex g_installLock;

// writeReport alone holds three Text buffers of a little over 4 KB each, so this must stay well
// above their sum.
alignas(16) char g_alternateStack[64 * 1024];

// ---- async-signal-safe text helpers ----

struct Text {
    // Fixed size, since the handler must not allocate. Text that does not fit is cut off silently,
    // and one byte is kept back for the closing zero that open() needs.
    char data[PATH_MAX + 64];
    size_t length = 0;

    void add(const char* s) {
        while (*s && length + 1 < sizeof data) data[length++] = *s++;
        data[length] = '\0';
    }
    void add(const char* s, size_t n) {
        for (size_t i = 0; i < n && length + 1 < sizeof data; ++i) data[length++] = s[i];
        data[length] = '\0';
    }
    // Digits are produced lowest first and added in reverse: -42 stores '2', '4' and comes out as
    // "-42". The do loop makes 0 print as "0" instead of nothing.
    void addDecimal(long long value) {
        char digits[24];
        size_t n = 0;
        // Negating in unsigned arithmetic also works for the lowest long long, where plain -value
        // would overflow.
        unsigned long long v =
            value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        if (value < 0) add("-");
        while (n) add(&digits[--n], 1);
    }
    void addHex(uintptr_t value) {
        // Two hex digits per byte are the most a value can need. 0x1f is stored as 'f', '1' and
        // then added in reverse.
        char digits[2 * sizeof value];
        size_t n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value);
        add("0x");
        while (n) add(&digits[--n], 1);
    }
};

// write() may take only a part: when 60 of 100 bytes are accepted, the loop goes on with the last
// 40. An interrupted call is repeated; any other error drops the rest.
void writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void writeText(int fd, const Text& t) { writeAll(fd, t.data, t.length); }

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

// The SI_ codes come first because they mean the same for every signal. The others reuse numbers,
// SEGV_MAPERR and BUS_ADRALN both being 1, so they can only be read together with sig.
const char* codeName(int sig, int code) {
    if (code == SI_USER) return "SI_USER";
    if (code == SI_TKILL) return "SI_TKILL";
    if (code == SI_QUEUE) return "SI_QUEUE";
    switch (sig) {
        case SIGSEGV:
            if (code == SEGV_MAPERR) return "SEGV_MAPERR";
            if (code == SEGV_ACCERR) return "SEGV_ACCERR";
            break;
        case SIGBUS:
            if (code == BUS_ADRALN) return "BUS_ADRALN";
            if (code == BUS_ADRERR) return "BUS_ADRERR";
            if (code == BUS_OBJERR) return "BUS_OBJERR";
            break;
        case SIGILL:
            if (code == ILL_ILLOPC) return "ILL_ILLOPC";
            if (code == ILL_ILLOPN) return "ILL_ILLOPN";
            if (code == ILL_PRVOPC) return "ILL_PRVOPC";
            break;
        case SIGFPE:
            if (code == FPE_INTDIV) return "FPE_INTDIV";
            if (code == FPE_INTOVF) return "FPE_INTOVF";
            if (code == FPE_FLTDIV) return "FPE_FLTDIV";
            break;
        default: break;
    }
    return "other";
}

// Opens "<prefix><time>.dmp"; when a report of that second exists already
// (another process of the same program), "<prefix><time>.<pid>.dmp".
int openReport(long long crashTime, Text& path) {
    // On failure path still holds the last name tried and errno belongs to the last open;
    // writeReport prints both.
    path.length = 0;
    path.add(g_prefix, g_prefixLength);
    path.addDecimal(crashTime);
    path.add(".dmp");
    // O_EXCL makes an existing report fail with EEXIST instead of being overwritten, and that
    // error selects the second name below.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.data, flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        path.length = 0;
        path.add(g_prefix, g_prefixLength);
        path.addDecimal(crashTime);
        path.add(".");
        path.addDecimal(::getpid());
        path.add(".dmp");
        fd = ::open(path.data, flags, 0600);
    }
    return fd;
}

// onSignal passes info without a reason, onTerminate a reason without info, and the lines for the
// absent one are left out. A single time value serves the file name and the "time:" line, so the
// two agree. When no file can be opened, the head still goes to standard error.
void writeReport(int sig, const siginfo_t* info, const char* reason) {
    const long long crashTime = static_cast<long long>(::time(nullptr));
    Text path;
    const int fd = openReport(crashTime, path);
    // Taken at once, because the calls below may change errno. It only has a meaning when fd is
    // negative.
    const int openError = errno;

    Text head;
    head.add("Crash report\nprogram: ");
    head.add(g_program);
    head.add("\npid: ");
    head.addDecimal(::getpid());
    head.add("\nthread: ");
    head.addDecimal(::syscall(SYS_gettid));
    head.add("\ntime: ");
    head.addDecimal(crashTime);
    head.add("\nsignal: ");
    head.addDecimal(sig);
    head.add(" (");
    head.add(signalName(sig));
    head.add(")\n");
    if (info) {
        head.add("code: ");
        head.addDecimal(info->si_code);
        head.add(" (");
        head.add(codeName(sig, info->si_code));
        head.add(")\n");
        // abort() raises its signal without a memory fault, so there is no fault address to print
        // for SIGABRT.
        if (sig != SIGABRT) {
            head.add("address: ");
            head.addHex(reinterpret_cast<uintptr_t>(info->si_addr));
            head.add("\n");
        }
    }
    if (reason) {
        head.add("reason: ");
        head.add(reason);
        head.add("\n");
    }
    head.add("backtrace:\n");

    void* frames[64];
    const int count = ::backtrace(frames, 64);

    if (fd >= 0) {
        // The head is written before the frames are resolved, so it is already in the file if
        // resolving them crashes.
        writeText(fd, head);
        ::backtrace_symbols_fd(frames, count, fd);
        ::fsync(fd);
        ::close(fd);
    }

    Text note;
    if (fd >= 0) {
        note.add("Crash report written to ");
        note.add(path.data, path.length);
    } else {
        note.add("Crash report could not be written to ");
        note.add(path.data, path.length);
        note.add(" (errno ");
        note.addDecimal(openError);
        note.add(")");
    }
    note.add("\n");
    writeAll(STDERR_FILENO, "\n", 1);
    writeText(STDERR_FILENO, head);
    writeText(STDERR_FILENO, note);
}

void restoreDefault(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

// Only one thread writes a report; a second crashing thread waits for the
// first to end the process.
bool claimReport() {
    const long self = static_cast<long>(::syscall(SYS_gettid));
    long expected = 0;
    // Only one thread can change 0 to its own id. On failure the exchange puts the owner's id into
    // expected, which the next line compares with self.
    if (g_handlingThread.compare_exchange_strong(expected, self)) return true;
    // The handlers' signal masks are empty, so only the signal being handled is blocked. A SIGBUS
    // raised while a SIGSEGV is being reported therefore gets here on the same thread, and waiting
    // would hang it forever.
    if (expected == self) return false;  // crashed while writing its own report: just end
    for (;;) ::pause();
}

// When claimReport returns false, this thread failed inside its own report and goes straight to
// the default action. That action must be restored before raise(), or the pending signal would
// enter this handler again.
void onSignal(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (claimReport()) writeReport(sig, info, nullptr);
    // The default action ends the process with this signal once the handler
    // returns and the signal is unblocked.
    restoreDefault(sig);
    ::raise(sig);
    errno = savedErrno;
}

// The current exception is thrown again here because catching it is how its type and what() text
// are reached. Without a current exception the fixed text is used.
void onTerminate() {
    // Not a signal handler: building the reason text may allocate.
    const char* reason = "std::terminate without an active exception";
    std::string text;
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            text = std::string("std::terminate: uncaught exception: ") + e.what();
        } catch (...) {
            text = "std::terminate: uncaught exception of unknown type";
        }
        reason = text.c_str();
    }
    std::strncpy(g_terminateReason, reason, sizeof g_terminateReason - 1);
    if (claimReport()) writeReport(SIGABRT, nullptr, g_terminateReason);
    // With the default action back in place, abort() ends the process directly instead of passing
    // through onSignal.
    restoreDefault(SIGABRT);
    std::abort();
}

std::string programName() {
    char exe[PATH_MAX];
    // readlink adds no closing zero, so one byte is left free for it. "/usr/bin/viewer" gives
    // "viewer"; if the link cannot be read, glibc's short program name is used.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        const char* slash = std::strrchr(exe, '/');
        return slash ? slash + 1 : exe;
    }
    return program_invocation_short_name;
}

// mkdir -p, new folders with mode 0700.
void makeFolders(const std::string& folder) {
    // Each '/' after the first character, and the end of the string, closes one part: "/a/b" makes
    // "/a" at pos 2 and "/a/b" at pos 4. Starting at 1 avoids an empty part for the leading slash.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/') continue;
        const std::string part = folder.substr(0, pos);
        // EEXIST is also returned for a plain file of that name; for the last part, checkFolder
        // finds that out afterwards.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), "Cannot create crash report folder '" + part + "'");
    }
}

// Runs after makeFolders, because a folder that existed before keeps its old owner and mode. Mode
// 0755 passes, 0775 is refused for its group write bit.
void checkFolder(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "Crash report folder '" + folder + "'");
    if (!S_ISDIR(st.st_mode)) throw std::runtime_error("Crash report folder '" + folder + "' is not a directory");
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        throw std::runtime_error("Crash report folder '" + folder +
                                 "' is not private to this user; no crash handler installed");
}

// A stack overflow leaves no room for a handler on the normal stack, so the handler needs another
// one. Alternate stacks belong to a single thread; this sets the one of the installing thread.
void useAlternateStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;  // the thread has one already
    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&stack, nullptr);
}

}  // namespace

// A relative XDG_STATE_HOME is ignored like a missing one, and HOME is tried next. Throws when
// neither is an absolute path.
std::string defaultCrashFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/Brindlemar/crash";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        throw std::runtime_error("Neither XDG_STATE_HOME nor HOME names a folder for crash reports");
    return std::string(home) + "/.local/state/Brindlemar/crash";
}

// All checks that can throw come before the first global is written and before any handler is set,
// so a failed call leaves g_installed false and can be repeated. The lock makes concurrent callers
// take turns, and the later one returns false.
bool installCrashHandler(const CrashHandlerOptions& options) {
    std::lock_guard lock(g_installLock);
    if (g_installed.load()) return false;

    std::string folder = options.folder.empty() ? defaultCrashFolder() : options.folder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // A relative path would point elsewhere after the process changes its working directory.
    if (folder.empty() || folder[0] != '/')
        throw std::runtime_error("Crash report folder '" + folder + "' is not an absolute path");
    const std::string program = options.programName.empty() ? programName() : options.programName;
    // A '/' would move the report into another folder. The 32 spare bytes leave room in the file
    // name for the dots, a ten-digit time, the pid and ".dmp".
    if (program.empty() || program.find('/') != std::string::npos || program.size() > NAME_MAX - 32)
        throw std::runtime_error("Unusable program name for crash reports: '" + program + "'");

    makeFolders(folder);
    checkFolder(folder);

    const std::string prefix = folder + "/" + program + ".";
    // The 48 bytes cover the longest ending openReport adds, time, pid, dots and ".dmp", plus the
    // closing zero.
    if (prefix.size() + 48 > sizeof g_prefix)
        throw std::runtime_error("Crash report folder path is too long: '" + folder + "'");
    std::memcpy(g_prefix, prefix.data(), prefix.size());
    g_prefix[prefix.size()] = '\0';
    g_prefixLength = prefix.size();
    std::memcpy(g_program, program.data(), program.size());
    g_program[program.size()] = '\0';

    // Loads the unwinder now; the first backtrace() call may allocate.
    void* frames[2];
    ::backtrace(frames, 2);

    useAlternateStack();
    for (int sig : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = onSignal;
        // SA_SIGINFO selects the three-argument handler that receives the fault address;
        // SA_ONSTACK makes it run on the alternate stack where the thread has one.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
    std::set_terminate(onTerminate);
    // Set last, so crashHandlerInstalled, which takes no lock, returns true only after the
    // handlers are in place.
    g_installed.store(true);
    return true;
}

bool crashHandlerInstalled() noexcept { return g_installed.load(); }

}  // namespace brindle::log
