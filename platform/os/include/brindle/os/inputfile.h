#pragma once
// One way to open a file the program reads: it must be a regular file no larger than the
// reader's bound. A FIFO, a device or a folder in its place is refused without waiting, and
// every refusal names the file and the reason.
#include "brindle/os/export.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace brindle::os {

// An opened regular file; closed when the object goes. `refusal` says why not when it is empty.
class BRINDLE_OS_API InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    ~InputFile();

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    std::uint64_t size() const { return m_size; }
    // "<path>: <reason>" when the file was refused, else empty.
    const std::string& refusal() const { return m_refusal; }
    // Only the reason ("not a regular file (a FIFO)"), without the path.
    const std::string& reason() const { return m_reason; }
    // Hands the descriptor over to a caller that closes it.
    int release();

private:
    friend BRINDLE_OS_API InputFile openInputFile(const std::filesystem::path&, std::uint64_t);
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::string m_refusal;
    std::string m_reason;
};

// Opens `path` for reading without blocking; the kind and size are those of the opened
// descriptor, so the file cannot be swapped after the check. A missing file is refused
// with the reason "not found".
BRINDLE_OS_API InputFile openInputFile(const std::filesystem::path& path, std::uint64_t maxBytes);

struct InputFileRead {
    std::string bytes;
    std::string refusal;  // empty when the whole file was read
    std::string reason;
    bool missing = false;  // refused because nothing is at the path
    bool ok() const { return refusal.empty(); }
};

// The whole file, or a refusal; never more than `maxBytes` are read, even from a file
// that grows while it is read.
BRINDLE_OS_API InputFileRead readInputFile(const std::filesystem::path& path, std::uint64_t maxBytes);

}  // namespace brindle::os
