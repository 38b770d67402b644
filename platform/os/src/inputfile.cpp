// Opening the files the program reads: regular files within a size bound, refused otherwise.
#include "brindle/os/inputfile.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle::os {
namespace {

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "not a regular file (a folder)";
    if (S_ISFIFO(mode)) return "not a regular file (a FIFO)";
    if (S_ISSOCK(mode)) return "not a regular file (a socket)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
    return "not a regular file";
}

}  // namespace

InputFile::InputFile(InputFile&& other) noexcept
    : m_fd(other.m_fd),
      m_size(other.m_size),
      m_refusal(std::move(other.m_refusal)),
      m_reason(std::move(other.m_reason)) {
    other.m_fd = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        m_size = other.m_size;
        m_refusal = std::move(other.m_refusal);
        m_reason = std::move(other.m_reason);
        other.m_fd = -1;
    }
    return *this;
}

InputFile::~InputFile() {
    if (m_fd >= 0) ::close(m_fd);
}

int InputFile::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

InputFile openInputFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    InputFile file;
    const auto refuse = [&](std::string reason) {
        if (file.m_fd >= 0) ::close(file.m_fd);
        file.m_fd = -1;
        file.m_reason = std::move(reason);
        file.m_refusal = path.string() + ": " + file.m_reason;
        return std::move(file);
    };
    if (path.empty()) return refuse("no file name");
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    file.m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file.m_fd < 0) {
        const int error = errno;
        // Nothing there, also where a part of the path is a file.
        if (error == ENOENT || error == ENOTDIR) return refuse("not found");
        // A socket cannot be opened at all; say what is there rather than the call's error.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse(kindOf(st.st_mode));
        return refuse(std::strerror(error));
    }
    struct stat st {};
    if (::fstat(file.m_fd, &st) != 0) return refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse(kindOf(st.st_mode));
    file.m_size = static_cast<std::uint64_t>(st.st_size);
    if (file.m_size > maxBytes)
        return refuse("larger than " + std::to_string(maxBytes) + " bytes (" + std::to_string(file.m_size) + " bytes)");
    // Reads of a regular file never wait; the callers expect ordinary blocking reads.
    const int flags = ::fcntl(file.m_fd, F_GETFL);
    if (flags >= 0) ::fcntl(file.m_fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

InputFileRead readInputFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    InputFileRead read;
    InputFile file = openInputFile(path, maxBytes);
    if (!file.isOpen()) {
        read.refusal = file.refusal();
        read.reason = file.reason();
        read.missing = file.reason() == "not found";
        return read;
    }
    // One byte beyond the bound tells a file that grew since the check.
    read.bytes.resize(static_cast<std::size_t>(file.size()) + 1);
    std::size_t got = 0;
    while (got < read.bytes.size()) {
        const ssize_t n = ::read(file.fd(), read.bytes.data() + got, read.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read.reason = std::strerror(errno);
            read.refusal = path.string() + ": " + read.reason;
            read.bytes.clear();
            return read;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got == read.bytes.size() && got <= maxBytes)
            read.bytes.resize(std::min<std::uint64_t>(got * 2, maxBytes + 1));
    }
    if (got > maxBytes) {
        read.reason = "larger than " + std::to_string(maxBytes) + " bytes";
        read.refusal = path.string() + ": " + read.reason;
        read.bytes.clear();
        return read;
    }
    read.bytes.resize(got);
    return read;
}

}  // namespace brindle::os
