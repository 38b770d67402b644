// Per-user folders, whole-file replacement, diagnostic dumps and traces.
#include "core.h"

#include "brindle/log/log.h"
#include "brindle/os/registry.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfen {

// Formats in two passes, first to learn the length, then to write. An empty result and a
// formatting error both give an empty string.
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // A va_list cannot be used again after vsnprintf has walked it, so the measuring pass gets a
    // copy.
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text;
    if (size > 0) {
        // One byte more for the terminator vsnprintf writes; the second resize cuts it off again.
        text.resize(size_t(size) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, args);
        text.resize(size_t(size));
    }
    va_end(args);
    return text;
}

void trace(const char* fmt, ...) {
    // Debug traces go to the "quillfen" logger, silent until a host sets it up.
    brindle::log::Logger& log = brindle::log::logger("quillfen");
    // Tested before formatting, so a silent logger costs no allocation. The caller's arguments are
    // evaluated all the same.
    if (!log.accepts(brindle::log::Severity::debug)) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(size > 0 ? size_t(size) + 1 : 1, '\0');
    if (size > 0) {
        std::vsnprintf(text.data(), text.size(), fmt, args);
    }
    va_end(args);
    // Drops the terminator first; otherwise the loop below would see a zero byte at the end and
    // leave the newlines in place.
    text.resize(size > 0 ? size_t(size) : 0);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    log.write(brindle::log::Severity::debug, "quillfen", 0, text);
}

// XDG_DATA_HOME counts only as an absolute path; a relative or empty one is passed over in favour
// of HOME. With neither usable there is no folder.
std::optional<std::string> userDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/share";
    }
    return std::nullopt;
}

// A non-empty setting in the registry store wins over the per-user folder. The folder is not
// created here; createReferenceFile does that.
std::optional<std::string> defaultReferenceFile() {
    try {
        std::string setting;
        const auto store = brindle::os::RegistryStore::openDefault();
        if (store.readString(kReferenceFileKey, kReferenceFileValue, setting) == brindle::os::RegStatus::Ok &&
            !setting.empty()) {
            return setting;
        }
    } catch (const std::exception&) {
        // No settings store: fall back to the per-user default.
    }
    const auto base = userDataFolder();
    if (!base) {
        return std::nullopt;
    }
    return *base + "/Brindlemar/reference.dat";
}

namespace {

// write may take fewer bytes than asked, so the loop goes on from where it stopped. A signal just
// repeats the call, and a result of 0 counts as failure so that the loop cannot spin forever.
bool writeAll(int fd, const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

}  // namespace

// Writes a temporary file beside the target and renames it over the target, so readers find either
// the old content or the complete new one. On failure errno holds the reason, which writeDump
// reports.
bool writeFileAtomically(const std::string& path, const void* bytes, size_t size) {
    // Replace the file a link points to, not the link.
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    // Overwrites the lstat result with that of the target itself. Its mode may be used below just
    // when exists is true.
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe cannot be replaced: write into it.
        const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = writeAll(fd, bytes, size);
        return (::close(fd) == 0) && ok;
    }

    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    // O_EXCL makes a name already taken fail with EEXIST, and the counter then gives the next try
    // a new name. Other errors would not go away, so they end the loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = format("%s.%d-%u.part", target.c_str(), int(getpid()), counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return false;
    }
    bool ok = !exists || ::fchmod(fd, st.st_mode & 07777) == 0;  // keep the old file's mode
    ok = ok && writeAll(fd, bytes, size);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression, so the descriptor is released even after an earlier
    // step has failed.
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        // unlink can change errno, so the first error is kept across it.
        const int err = errno;
        ::unlink(temp.c_str());
        errno = err;
    }
    return ok;
}

// Failures are traced and not returned, so a dump that cannot be written does not stop a build.
void writeDump(const std::string& path, const std::string& text) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
    }
    // Removing the old file first means a link at this path is itself replaced and no old mode is
    // carried over. The trace also appears when there was no file yet.
    if (std::remove(path.c_str()) != 0) {
        trace("File %scannot be removed\n", path.c_str());
    }
    if (!writeFileAtomically(path, text.data(), text.size())) {
        const int err = errno;
        trace("Could not open file, reason 0x%X   %d", unsigned(err), err);
    }
}

}  // namespace quillfen
