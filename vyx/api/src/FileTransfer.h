// Moving whole files between the PC and a camera over the GenICam file access
// features, and telling which camera file a PC file belongs in. Implemented by
// concern: FileTransfer.cpp (exports, progress, scoped values), FileAccess.cpp
// (FileAccessUtils), LocalFiles.cpp (the PC's files), FileTypes.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vyx/vyx.h"

namespace VYX {

// Camera file for a PC file, from its first bytes; empty when none matches.
// `hasEntry` tells whether the camera's FileSelector lists a name.
std::string detectFileType(const std::vector<std::uint8_t>& bytes,
                           const std::function<bool(const std::string&)>& hasEntry);

bool hasFileSelectorEntry(vyxHandle device, const std::string& selector);
// A FileSelector entry of the camera, or one of the names accepted anyway.
bool isSupportedFileType(vyxHandle device, const std::string& selector);

// Progress of one transfer, handed to the caller's callback.
class TransferProgress {
public:
    TransferProgress(vyxHandle handle, vyxTransferCallback callback, void* userData);
    void report(std::uint64_t transferred, std::uint32_t state, const char* text, vyxErr code, bool& goOn);
    void reportState(std::uint32_t state, const char* text, vyxErr code, bool& goOn);
    void finish(vyxErr code, const char* text = nullptr);
    void setTotalBytes(std::uint64_t total) { m_info.totalBytes = total; }
    const vyxMemTransferInfo& info() const { return m_info; }

private:
    bool call();
    vyxTransferCallback m_callback;
    void* m_userData;
    vyxMemTransferInfo m_info{};
};

// A feature changed for the time of a transfer and written back at the end.
template <typename T>
class ScopedFeatureValue {
public:
    ScopedFeatureValue(vyxHandle handle, std::string name, vyxModuleLevel level);
    // Saves the current value and writes `value` clamped to the feature's range.
    bool change(T value);
    // Only for the producer kind that comes first (ascending) and is in use.
    bool changeByProducer(const std::map<std::int32_t, T>& byKind);
    ~ScopedFeatureValue();
    ScopedFeatureValue(const ScopedFeatureValue&) = delete;
    ScopedFeatureValue& operator=(const ScopedFeatureValue&) = delete;

private:
    vyxHandle m_handle;
    std::string m_name;
    vyxModuleLevel m_level;
    T m_old{};
    bool m_changed = false;
};

// The largest file a camera's file access can hold: its sizes are 32-bit.
constexpr std::uint64_t kLargestCameraFile = 0xFFFFFFFFull - 65535;

// A regular file opened for bounded reads at any offset; a FIFO, device or folder is
// never opened (isOpen() false).
class FileReader {
public:
    explicit FileReader(const std::string& path);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    std::uint64_t size() const { return m_size; }
    // Exactly `length` bytes from `offset`; false when the file ends before or cannot be read.
    bool read(std::uint64_t offset, std::uint8_t* out, std::uint64_t length) const;
    // FileAccessUtils::CalculateChecksum of the whole file, read a block at a time.
    bool checksum(std::uint32_t& sum) const;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// Runs one transfer against one camera.
class FileAccessUtils {
public:
    // timeoutMs bounds the wait for one file operation the camera keeps active (0: none).
    FileAccessUtils(vyxHandle device, vyxHandle localDevice, TransferProgress* progress, std::uint64_t timeoutMs = 0)
        : m_device(device), m_localDevice(localDevice), m_progress(progress), m_timeoutMs(timeoutMs) {}

    // Sum modulo 2^32 of the data as 32-bit little-endian words; a final group of
    // one to three bytes is padded with zero upper bytes.
    static std::uint32_t CalculateChecksum(const std::uint8_t* data, std::size_t size) noexcept;

    vyxErr OpenFileOnCamera(const std::string& selector, const std::string& openMode);
    vyxErr CloseFile();
    vyxErr FileOperationExecute();
    vyxErr GetFileOperationStatus(std::string& status);
    vyxErr GetUploadFileSize(std::uint32_t& fileSize, std::uint32_t& paddedSize, std::uint32_t& chunkLength);
    vyxErr TransmitChunks(const FileReader& file, std::uint64_t chunkLength);
    vyxErr DoLoadFileFromCamera(std::uint32_t fileSize, std::uint32_t chunkLength, std::vector<std::uint8_t>& buffer,
                                std::int64_t& checksum);
    vyxErr StandardUpdateProcedure(const std::string& path, const std::string& selector,
                                   const std::string& expectedStatus);
    vyxErr LoadFileFromCamera(const vyxFileTransferInfo& info);

private:
    void report(std::uint64_t transferred, std::uint32_t state, const char* text, vyxErr code, bool& goOn);
    // FileOperationResult must be the chunk's length.
    vyxErr checkOperationResult(const char* tag, std::uint64_t length);
    vyxErr writeChunk(const std::uint8_t* data, std::uint64_t offset, std::uint64_t length);
    vyxErr readChunk(std::uint8_t* out, std::uint64_t offset, std::uint64_t length);
    // The file can go to a camera; its size is the transfer's total, checksum its sum.
    vyxErr checkLocalFile(const FileReader& file, const std::string& path, std::uint32_t& checksum);
    vyxErr writeToCamera(const FileReader& file, const std::string& selector, std::uint32_t checksum,
                         const std::string& expectedStatus);
    vyxHandle m_device;
    vyxHandle m_localDevice;
    TransferProgress* m_progress;
    std::uint64_t m_timeoutMs;
};

// Whole file in binary; false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);
// True for a regular file; FIFOs, devices and folders are never opened for reading.
bool isRegularFile(const std::string& path);
// Writes through a temporary file beside the target, so that a failure leaves
// any earlier file as it was and no partial file behind.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace VYX
