// The PC side of a file transfer: the word checksum, whole-file reads and
// writes (through a temporary file), and bounded reads of a regular file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "FileTransfer.h"

namespace VYX {

std::uint32_t FileAccessUtils::CalculateChecksum(const std::uint8_t* data, std::size_t size) noexcept {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4 && i + k < size; ++k) word |= static_cast<std::uint32_t>(data[i + k]) << (8 * k);
        sum += word;
    }
    return sum;
}

// Only regular files: opening a FIFO or a device would wait for a writer, or never end.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (!isRegularFile(path)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        bytes.clear();
        return false;
    }
    return true;
}

FileReader::FileReader(const std::string& path) {
    // Non-blocking open: a FIFO with no writer would otherwise wait here for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_size = static_cast<std::uint64_t>(st.st_size);
}

FileReader::~FileReader() {
    if (m_fd >= 0) ::close(m_fd);
}

bool FileReader::read(std::uint64_t offset, std::uint8_t* out, std::uint64_t length) const {
    while (length > 0) {
        const ssize_t got = ::pread(m_fd, out, static_cast<std::size_t>(length), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // cut short since it was opened
        out += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}

bool FileReader::checksum(std::uint32_t& sum) const {
    // Blocks of whole 32-bit words, so their sums add up to the whole file's.
    constexpr std::uint64_t kBlock = 1u << 16;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(m_size, kBlock)));
    sum = 0;
    for (std::uint64_t offset = 0; offset < m_size; offset += kBlock) {
        const std::uint64_t length = std::min(m_size - offset, kBlock);
        if (!read(offset, block.data(), length)) return false;
        sum += FileAccessUtils::CalculateChecksum(block.data(), static_cast<std::size_t>(length));
    }
    return true;
}

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string temp = path + ".part" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        if (!bytes.empty())
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace VYX
