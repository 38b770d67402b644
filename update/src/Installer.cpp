#include "Installer.h"

#include "Download.h"
#include "Index.h"
#include "Registry.h"
#include "Text.h"
#include "brindle/os/process.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pendlecroft {
namespace {

int waitAndRelease(pid_t pid, int timeoutMs) {
    const auto w = brindle::os::waitForProcess(pid, std::chrono::milliseconds(timeoutMs < 0 ? -1 : timeoutMs));
    if (w.outcome == brindle::os::WaitOutcome::TimedOut)
        brindle::os::reapInBackground(pid);  // it goes on running on its own
    return 0;
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Runs the installer only if its content matches the index. What is hashed
// and run is a sealed copy in memory: rewriting the file in place after the
// check cannot change the bytes that run.
int runCheckedInstaller(const char* path, const std::string& expectedMd5, int timeoutMs) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0) return -6;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? -6 : -7;
    FdCloser file{fd};
    struct stat fst {};
    // The copy in memory may always be run: the file's own permission decides.
    if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode) || ::access(path, X_OK) != 0) return -7;
    FdCloser sealed{sealedCopy(fd)};
    if (sealed.fd < 0) return -7;
    std::string md5;
    if (computeFdMd5(sealed.fd, md5) != 0 || expectedMd5.empty() || !equalsIgnoringAsciiCase(md5, expectedMd5))
        return -17;
    brindle::os::SpawnOptions options;
    options.programFd = sealed.fd;
    const auto started = brindle::os::spawnProcess(path, options);
    if (!started) return -7;
    return waitAndRelease(started.pid, timeoutMs);
}

void closeRunningProgram(const SoftwareEntryRecord& record, const Settings& settings) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(settings.closeTimeoutMs);
    while (brindle::os::isProcessRunning(record.exeName)) {
        const auto r = brindle::os::requestProgramClose(record.guiTitle, record.exeName);
        // Closing ourselves: the request is posted, our own program ends
        // when the caller's thread has returned.
        if (r == brindle::os::CloseRequest::SentToSelf) return;
        if (clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(settings.closeRetryMs));
    }
}

}  // namespace

int sealedCopy(int fd) {
    const int mem = ::memfd_create("pendlecroft-installer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (mem < 0) return -1;
    unsigned char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        for (ssize_t done = 0; n > 0 && done < n;) {
            const ssize_t w = ::write(mem, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ::close(mem);
                return -1;
            }
            done += w;
        }
        if (n < 0) {
            ::close(mem);
            return -1;
        }
    }
    if (::fcntl(mem, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0 ||
        ::lseek(mem, 0, SEEK_SET) != 0) {
        ::close(mem);
        return -1;
    }
    return mem;
}

int runProcessAndWait(const char* path, int timeoutMs) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0) return -6;
    const auto started = brindle::os::spawnProcess(path);
    if (!started) return -7;
    return waitAndRelease(started.pid, timeoutMs);
}

int installSoftware(bool& succeeded, int entry, const char* indexPath, const char* installerPath, int timeoutMs) {
    SoftwareEntryRecord record;
    int result = readSoftwareEntry(record, indexPath, entry);
    if (result == 0) result = runCheckedInstaller(installerPath, record.checksumMD5, timeoutMs);
    // Uninstalling or closing the product makes sense only once its installer runs.
    if (result == 0) {
        if (record.needUninstall && record.installedVersion != "0" && !record.uninstallCommand.empty())
            result = runProcessAndWait(record.uninstallCommand.c_str(), -1);
        if (record.needClose) closeRunningProgram(record, Settings::load());
    }
    succeeded = result >= 0;
    return result;
}

}  // namespace pendlecroft
