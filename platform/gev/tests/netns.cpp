/*
 * Settles the process's network isolation while static objects are constructed, then offers what
 * tests need inside it: extra loopback addresses and helper processes. The constructor of g_enter
 * leaves its outcome in g_ok and g_problem, which the accessors report and addLoopbackAddress
 * consults before touching an interface. Child starts a program with fork and exec and learns
 * through a pipe whether the exec worked. From then on pid_ is its whole state: a positive value
 * is a process not yet reaped, and alive, kill and stop do nothing without one.
 */
#include "netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

extern char** environ;

namespace gevtest {

namespace {

// Must stay above g_enter: objects in one source file are constructed in order, and Enter's
// constructor assigns to this string.
std::string g_problem;
bool g_ok = false;

bool writeFile(const char* path, const std::string& text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel takes an id map in one write, so a short count is a failure and the rest is not
    // sent in a second call.
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

bool loopbackUp() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq r{};
    std::strcpy(r.ifr_name, "lo");
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &r) == 0;
    if (ok && !(r.ifr_flags & IFF_UP)) {
        r.ifr_flags = short(r.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &r) == 0;
    }
    ::close(fd);
    return ok;
}

// Runs before main and before any thread exists (a user namespace needs that).
struct Enter {
    Enter() {
        // Read before unshare, because inside a new user namespace without a map these calls
        // return the overflow id.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWNET) != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
                g_problem = std::string("unshare: ") + std::strerror(errno);
                return;
            }
            // An unprivileged process may write gid_map only after setgroups is denied. The result
            // is not checked here, as a refusal shows up in the gid_map write.
            writeFile("/proc/self/setgroups", "deny");
            // For uid 1000 the text is "0 1000 1": id 0 inside stands for id 1000 outside, for a
            // range of one id.
            if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
                g_problem = "cannot map the user namespace";
                return;
            }
        }
        if (!loopbackUp()) {
            g_problem = "cannot bring loopback up";
            return;
        }
        g_ok = true;
    }
} g_enter;

}  // namespace

bool privateNetwork() { return g_ok; }
const std::string& networkProblem() { return g_problem; }

bool addLoopbackAddress(uint32_t ip) {
    if (!g_ok) return false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq r{};
    std::snprintf(r.ifr_name, IFNAMSIZ, "lo:%u", ip & 0xFF);
    auto* sin = reinterpret_cast<sockaddr_in*>(&r.ifr_addr);
    sin->sin_family = AF_INET;
    sin->sin_addr.s_addr = htonl(ip);
    // An address that is already present counts as success, so a repeated call does no harm.
    bool ok = ::ioctl(fd, SIOCSIFADDR, &r) == 0 || errno == EEXIST;
    if (ok) {
        // Address and netmask share a union in ifreq, so the same pointer now fills in the mask
        // 255.0.0.0.
        sin->sin_addr.s_addr = htonl(0xFF000000);
        ::ioctl(fd, SIOCSIFNETMASK, &r);
    }
    ::close(fd);
    return ok;
}

Child::Child(const std::vector<std::string>& argv, const std::string& logPath) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A pipe closed by a successful exec: the child writes its errno only when exec fails.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test that crashes or is killed takes its camera with it: nothing of ours is left
        // running on the machine.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal will come, so the child
        // leaves by itself.
        if (::getppid() != parent) ::_exit(127);
        ::close(status[0]);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0) ::dup2(in, 0);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execvp(args[0], args.data());
        const int error = errno;
        (void)!::write(status[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(status[1]);
    if (pid > 0) {
        int error = 0;
        ssize_t n;
        // Zero bytes mean exec closed the child's end and succeeded. This needs the parent's own
        // write end closed first, or the read would not end.
        do n = ::read(status[0], &error, sizeof error);
        while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof error)) {
            int st = 0;
            ::waitpid(pid, &st, 0);
        } else {
            pid_ = pid;
        }
    }
    ::close(status[0]);
}

Child::~Child() { stop(); }

bool Child::alive() {
    if (pid_ <= 0) return false;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        // The process is reaped and its number may be reused, so it is forgotten before kill or
        // stop could signal a stranger.
        pid_ = -1;
        return false;
    }
    return true;
}

void Child::kill(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

void Child::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const bool ended = waitFor([&] { return !alive(); }, std::chrono::milliseconds(2000));
    if (!ended && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

}  // namespace gevtest
