#pragma once
// Files in place of the one a reader expects, for table-driven tests of every reader: a
// FIFO (no writer ever comes), a folder, and a sparse file far beyond any bound.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle::testing {

enum class Hostile { Fifo, Folder, Huge };

inline const char* hostileName(Hostile kind) {
    switch (kind) {
        case Hostile::Fifo: return "FIFO";
        case Hostile::Folder: return "folder";
        case Hostile::Huge: return "huge";
    }
    return "?";
}

// 8 GiB without a byte on disk.
inline constexpr std::uint64_t kHugeFileBytes = std::uint64_t{8} << 30;

inline void makeHostile(Hostile kind, const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    switch (kind) {
        case Hostile::Fifo:
            if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
            return;
        case Hostile::Folder:
            if (!std::filesystem::create_directory(path, ec)) throw std::runtime_error("mkdir " + path.string());
            return;
        case Hostile::Huge: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const bool made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(kHugeFileBytes)) == 0;
            if (fd >= 0) ::close(fd);
            if (!made) throw std::runtime_error("sparse file " + path.string());
            return;
        }
    }
}

// Runs `call` on the calling thread (widgets stay on theirs) while a watchdog waits at most
// `limit`. A reader that blocks (on a FIFO, say) cannot be stopped from outside, so the
// watchdog ends the test program there, naming the row; later rows would only wait behind it.
template <class Call>
void runBounded(const std::string& row, Call&& call, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (done.wait_for(lock, limit, [&] { return finished; })) return;
        std::fprintf(stderr, "FAIL: %s did not finish within %lld s\n", row.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    });
    struct Finish {
        std::mutex& mutex;
        std::condition_variable& done;
        bool& finished;
        std::thread& watchdog;
        ~Finish() {
            {
                std::lock_guard lock(mutex);
                finished = true;
            }
            done.notify_all();
            watchdog.join();
        }
    } finish{mutex, done, finished, watchdog};
    call();
}

}  // namespace brindle::testing
