#include "Installer.h"

#include "Download.h"
#include "Index.h"
#include "Registry.h"
#include "Text.h"
#include "brindle/os/process.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pendlecroft {
namespace {

int waitAndRelease(pid_t pid, int timeoutMs)
{
    const auto w = brindle::os::waitForProcess(pid, std::chrono::milliseconds(timeoutMs < 0 ? -1 : timeoutMs));
    if (w.outcome == brindle::os::WaitOutcome::TimedOut)
        brindle::os::reapInBackground(pid); // it goes on running on its own
    return 0;
}

// Runs the installer only if its content matches the index: the descriptor
// that was hashed is the one that is executed.
int runCheckedInstaller(const char* path, const std::string& expectedMd5, int timeoutMs)
{
    struct stat st{};
    if (!path || ::stat(path, &st) != 0)
        return -6;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? -6 : -7;
    struct stat fst{};
    if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
        ::close(fd);
        return -7;
    }
    std::string md5;
    if (computeFdMd5(fd, md5) != 0 || expectedMd5.empty() || !equalsIgnoringAsciiCase(md5, expectedMd5)) {
        ::close(fd);
        return -17;
    }
    brindle::os::SpawnOptions options;
    options.programFd = fd;
    const auto started = brindle::os::spawnProcess(path, options);
    ::close(fd);
    if (!started)
        return -7;
    return waitAndRelease(started.pid, timeoutMs);
}

void closeRunningProgram(const SoftwareEntryRecord& record, const Settings& settings)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(settings.closeTimeoutMs);
    while (brindle::os::isProcessRunning(record.exeName)) {
        const auto r = brindle::os::requestProgramClose(record.guiTitle, record.exeName);
        // Closing ourselves: the request is posted, our own program ends
        // when the caller's thread has returned.
        if (r == brindle::os::CloseRequest::SentToSelf)
            return;
        if (clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(settings.closeRetryMs));
    }
}

} // namespace

int runProcessAndWait(const char* path, int timeoutMs)
{
    struct stat st{};
    if (!path || ::stat(path, &st) != 0)
        return -6;
    const auto started = brindle::os::spawnProcess(path);
    if (!started)
        return -7;
    return waitAndRelease(started.pid, timeoutMs);
}

int installSoftware(bool& succeeded, int entry, const char* indexPath, const char* installerPath, int timeoutMs)
{
    SoftwareEntryRecord record;
    int result = readSoftwareEntry(record, indexPath, entry);
    if (result == 0)
        result = runCheckedInstaller(installerPath, record.checksumMD5, timeoutMs);
    // Uninstalling or closing the product makes sense only once its installer runs.
    if (result == 0) {
        if (record.needUninstall && record.installedVersion != "0" && !record.uninstallCommand.empty())
            result = runProcessAndWait(record.uninstallCommand.c_str(), -1);
        if (record.needClose)
            closeRunningProgram(record, Settings::load());
    }
    succeeded = result >= 0;
    return result;
}

} // namespace pendlecroft
