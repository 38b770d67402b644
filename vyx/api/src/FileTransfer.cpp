// File transfer to and from the camera over the file access features.
#include "FileTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "ApiFrame.h"
#include "Errors.h"
#include "GlobalState.h"
#include "Logger.h"
#include "ProducerKinds.h"

namespace VYX {
namespace {

constexpr vyxModuleLevel kCamera = VYX_DEVICE_MODULE;
constexpr vyxModuleLevel kLocal = VYX_LOCAL_DEVICE_MODULE;

std::string message(vyxErr code) { return buildErrorMessage(code); }

std::unique_ptr<vyxFeatureParameter> describe(vyxHandle handle, const char* name,
                                              vyxModuleLevel level, vyxErr& code) {
    auto p = std::make_unique<vyxFeatureParameter>();
    std::memset(p.get(), 0, sizeof(vyxFeatureParameter));
    code = vyxGetFeatureParameter(handle, name, p.get(), level);
    return p;
}

bool startsWith(const std::vector<std::uint8_t>& b, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
}

// The camera's model name contains `part` in any letter case.
bool isDeviceModel(vyxHandle device, const std::string& part) {
    char name[512] = {};
    std::uint64_t size = sizeof name;
    if (vyxGetFeatureString(device, "DeviceModelName", name, &size, kCamera) != Success)
        return false;
    std::string model(name), wanted(part);
    auto lower = [](std::string& s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    lower(model);
    lower(wanted);
    return model.find(wanted) != std::string::npos;
}

// Caching off for the time of a transfer, then the caller's setting again.
class ScopedCachingOff {
public:
    ScopedCachingOff() : m_old(GlobalState::getInstance().isFeatureCachingDisabled()) {
        GlobalState::getInstance().setFeatureCachingDisabled(true);
    }
    ~ScopedCachingOff() { GlobalState::getInstance().setFeatureCachingDisabled(m_old); }

private:
    bool m_old;
};

}  // namespace

std::uint32_t calculateChecksum(const std::uint8_t* data, std::size_t size) noexcept {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4 && i + k < size; ++k)
            word |= static_cast<std::uint32_t>(data[i + k]) << (8 * k);
        sum += word;
    }
    return sum;
}

// More than the longest signature detectFileType looks at.
constexpr std::size_t kTypeHeaderBytes = 64;

std::string detectFileType(const std::vector<std::uint8_t>& b,
                           const std::function<bool(const std::string&)>& hasEntry) {
    auto withFallback = [&](const char* name, const char* fallback, const char* note) {
        if (hasEntry(name)) return std::string(name);
        VYX_LOG_DEBUG("VYX::vyxGetUpdateFileType") << note;
        return std::string(fallback);
    };
    std::string type;
    if (startsWith(b, 0, "APPL")) type = "Application";
    else if (startsWith(b, 0, "FPGA")) type = "Bitstream";
    else if (startsWith(b, 0, "HWCA")) type = "HWCalibFile";
    else if (startsWith(b, 0, "BREF"))
        type = withFallback("BrefLut1", "DSNULUT1", "USING File Selector 'DSNULUT1' for >= Kirt 1.0");
    else if (startsWith(b, 0, "SHC"))
        type = withFallback("ShcLut1", "PRNULUT1", "USING File Selector 'PRNULUT1' for >= Kirt 1.0");
    else if (startsWith(b, 0, "KM")) type = "User Defined";
    else if (startsWith(b, 3, "<?xml") || startsWith(b, 0, "XML")) type = "Xml";
    else if (startsWith(b, 0, "UserSetV")) type = "Default";
    else if (startsWith(b, 0, "UserSet"))
        type = withFallback("UserSet1", "UserData", "USING File Selector 'UserDataSet' for >= Kirt 1.0");
    else if (startsWith(b, 0, "DD"))
        type = withFallback("GammaLut", "GammaLUT", "USING File Selector 'GammaLUT' ");
    else if (startsWith(b, 0, "DevicePackage")) type = "PackageDescriptionFile";
    else if (startsWith(b, 0, "SENS")) type = "ZuzaroFile";
    else if (b.size() >= 37 && b[32] == 'V' && b[33] == 0xEF && b[34] == 0xEF && b[35] == 0xEF)
        type = "Firmware";
    if (b.size() >= 14 && b[12] == 0x60 && b[13] == 0x82) type = "ZuzaroFile";
    return type;
}

bool hasFileSelectorEntry(vyxHandle device, const std::string& selector) {
    vyxErr code = Success;
    auto d = describe(device, "FileSelector", kCamera, code);
    if (code != Success) return false;
    auto entry = std::make_unique<vyxFeatureParameter>();
    for (std::uint32_t i = 0; i < d->enumEntryCount; ++i) {
        std::memset(entry.get(), 0, sizeof(vyxFeatureParameter));
        if (vyxGetFeatureEnumEntryByIndex(device, "FileSelector", static_cast<std::int32_t>(i),
                                          entry.get(), kCamera) != Success)
            continue;
        if (selector == entry->stringValue) return true;
    }
    return false;
}

bool isSupportedFileType(vyxHandle device, const std::string& selector) {
    if (hasFileSelectorEntry(device, selector)) return true;
    static const char* const fixed[] = {"BrefLut1", "ShcLut1",  "User Defined",
                                        "Default",  "GammaLut", "PackageDescriptionFile"};
    return std::any_of(std::begin(fixed), std::end(fixed),
                       [&](const char* name) { return selector == name; });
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
        sum += calculateChecksum(block.data(), static_cast<std::size_t>(length));
    }
    return true;
}

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string temp = path + ".part" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        if (!bytes.empty()) out.write(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<std::streamsize>(bytes.size()));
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

// --- TransferProgress ---------------------------------------------------------

TransferProgress::TransferProgress(vyxHandle handle, vyxTransferCallback callback, void* userData)
    : m_callback(callback), m_userData(userData) {
    m_info.handle = handle;
}

bool TransferProgress::call() { return m_callback == nullptr || m_callback(&m_info, m_userData); }

void TransferProgress::report(std::uint64_t transferred, std::uint32_t state, const char* text,
                              vyxErr code, bool& goOn) {
    m_info.transferredBytes = transferred;
    reportState(state, text, code, goOn);
}

void TransferProgress::reportState(std::uint32_t state, const char* text, vyxErr code, bool& goOn) {
    m_info.state = state;
    m_info.message = text;
    m_info.result = code;
    goOn = call();
}

void TransferProgress::finish(vyxErr code, const char* text) {
    if (code == Success) {
        m_info.transferredBytes = m_info.totalBytes;
        m_info.state = 3;
        m_info.message = "Transfer finished successful";
    } else {
        m_info.transferredBytes = 0;
        m_info.state = 4;
        m_info.message = "Transfer finished with error";
    }
    if (text != nullptr) m_info.message = text;
    m_info.result = code;
    (void)call();
}

// --- ScopedFeatureValue -------------------------------------------------------

namespace {
vyxErr readValue(vyxHandle h, const char* n, std::int64_t& v, vyxModuleLevel l) {
    return vyxGetFeatureInt(h, n, &v, l);
}
vyxErr readValue(vyxHandle h, const char* n, double& v, vyxModuleLevel l) {
    return vyxGetFeatureFloat(h, n, &v, l);
}
vyxErr writeValue(vyxHandle h, const char* n, std::int64_t v, vyxModuleLevel l) {
    return vyxSetFeatureInt(h, n, v, l);
}
vyxErr writeValue(vyxHandle h, const char* n, double v, vyxModuleLevel l) {
    return vyxSetFeatureFloat(h, n, v, l);
}
std::int64_t clampTo(const vyxFeatureParameter& p, std::int64_t v) {
    return p.intMin <= p.intMax ? std::clamp(v, p.intMin, p.intMax) : v;
}
double clampTo(const vyxFeatureParameter& p, double v) {
    return p.floatMin <= p.floatMax ? std::clamp(v, p.floatMin, p.floatMax) : v;
}
}  // namespace

template <typename T>
ScopedFeatureValue<T>::ScopedFeatureValue(vyxHandle handle, std::string name, vyxModuleLevel level)
    : m_handle(handle), m_name(std::move(name)), m_level(level) {}

template <typename T>
bool ScopedFeatureValue<T>::change(T value) {
    vyxErr code = Success;
    auto d = describe(m_handle, m_name.c_str(), m_level, code);
    if (code != Success) return false;
    T old{};
    if (readValue(m_handle, m_name.c_str(), old, m_level) != Success) return false;
    if (writeValue(m_handle, m_name.c_str(), clampTo(*d, value), m_level) != Success) return false;
    m_old = old;
    m_changed = true;
    return true;
}

template <typename T>
bool ScopedFeatureValue<T>::changeByProducer(const std::map<std::int32_t, T>& byKind) {
    for (const auto& [kind, value] : byKind)
        if (isUsingSpecialTL(m_handle, kind)) return change(value);
    return false;
}

template <typename T>
ScopedFeatureValue<T>::~ScopedFeatureValue() {
    if (m_changed) (void)writeValue(m_handle, m_name.c_str(), m_old, m_level);
}

template class ScopedFeatureValue<std::int64_t>;
template class ScopedFeatureValue<double>;

// --- FileAccessUtils ----------------------------------------------------------

void FileAccessUtils::report(std::uint64_t transferred, std::uint32_t state, const char* text,
                             vyxErr code, bool& goOn) {
    goOn = true;
    if (m_progress != nullptr) m_progress->report(transferred, state, text, code, goOn);
}

vyxErr FileAccessUtils::OpenFileOnCamera(const std::string& selector, const std::string& openMode) {
    const char* tag = "FileAccessUtils::OpenFileOnCamera";
    vyxErr code = vyxSetFeatureString(m_device, "FileSelector", selector.c_str(), kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Failed to select file on camera! File: " << selector
                           << ". Operation mode: " << openMode << ". " << message(code);
        return code;
    }
    code = vyxSetFeatureString(m_device, "FileOpenMode", openMode.c_str(), kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Failed to set FileOpenMode on camera!" << message(code);
        return code;
    }
    code = vyxSetFeatureString(m_device, "FileOperationSelector", "Open", kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Failed to select file opertion on camera to Open!" << message(code);
        return code;
    }
    return FileOperationExecute();
}

vyxErr FileAccessUtils::CloseFile() {
    vyxErr code = vyxSetFeatureString(m_device, "FileOperationSelector", "Close", kCamera);
    if (code != Success) {
        VYX_LOG_ERROR("FileAccessUtils::CloseFile")
            << "CloseFile: vyxSetParameterString(FileOperationSelector) -> Close" << " - Error: "
            << message(code);
        return code;
    }
    return FileOperationExecute();
}

vyxErr FileAccessUtils::FileOperationExecute() {
    const char* tag = "FileAccessUtils::FileOperationExecute";
    bool active = false;
    vyxErr code = vyxIsCommandActive(m_device, "FileOperationExecute", &active, kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Failed to execute pending file operation on camera! " << message(code);
        return code;
    }
    if (active) return Success;
    code = vyxExecuteCommand(m_device, "FileOperationExecute", kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Failed to execute pending file operation on camera! " << message(code);
        return code;
    }
    int failures = 0;
    // A camera that reports the operation active forever must not hold the caller.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    while (true) {
        code = vyxIsCommandActive(m_device, "FileOperationExecute", &active, kCamera);
        if (code == Success) {
            failures = 0;
            if (!active) break;
            if (m_timeoutMs != 0 && std::chrono::steady_clock::now() >= deadline) {
                VYX_LOG_ERROR(tag) << "The camera still runs the file operation after " << m_timeoutMs << " ms";
                return Timeout;
            }
            continue;
        }
        if (failures >= 20) {
            VYX_LOG_ERROR(tag) << "Error during vyxIsCommandActive(FileOperationExecute)! "
                               << message(code);
            break;
        }
        ++failures;
        VYX_LOG_DEBUG(tag) << "Wait for FileOperationExecute command...\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (code != Success)
        VYX_LOG_ERROR(tag) << "Failed to execute pending file operation on camera! " << message(code);
    return code;
}

vyxErr FileAccessUtils::GetFileOperationStatus(std::string& status) {
    status = "Unknown";
    // Read as an enumeration: the status need not sit in the camera's feature tree.
    auto d = std::make_unique<vyxFeatureParameter>();
    std::memset(d.get(), 0, sizeof(vyxFeatureParameter));
    const vyxErr code = vyxGetFeatureEnum(m_device, "FileOperationStatus", d.get(), kCamera);
    if (code != Success) {
        VYX_LOG_ERROR("FileAccessUtils::GetFileOperationStatus")
            << "Failed to get file operation status: " << message(code);
        return code;
    }
    status = d->stringValue;
    return Success;
}

vyxErr FileAccessUtils::GetUploadFileSize(std::uint32_t& fileSize, std::uint32_t& paddedSize,
                                          std::uint32_t& chunkLength) {
    const char* tag = "FileAccessUtils::GetUploadFileSize";
    fileSize = paddedSize = chunkLength = 0xFFFFFFFFu;
    std::uint64_t registerLength = 0;
    vyxErr code = vyxGetFeatureReg(m_device, "FileAccessBuffer", nullptr, &registerLength, kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Cancel file download. Getting feature FileAccessBuffer failed: "
                           << message(code);
        return code;
    }
    if (registerLength == 0) {
        // A zero-length buffer would never move a byte.
        VYX_LOG_ERROR(tag) << "Cancel file download. FileAccessBuffer has no length.";
        return FileOperationFailure;
    }
    chunkLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(registerLength, 65535));
    std::int64_t size = 0;
    code = vyxGetFeatureInt(m_device, "FileSize", &size, kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Failed to get file size from camera, vyxGetParameterInt(\"FileSize\") error: "
                           << message(code);
        return code;
    }
    if (size < 0 || size > 0xFFFFFFFFll - 65535) {
        VYX_LOG_ERROR(tag) << "Camera reports an impossible file size: " << size;
        return FileOperationFailure;
    }
    fileSize = static_cast<std::uint32_t>(size);
    paddedSize = (fileSize / chunkLength + 1) * chunkLength;
    return Success;
}

vyxErr FileAccessUtils::TransmitChunks(const FileReader& file, std::uint64_t chunkLength) {
    const char* tag = "FileAccessUtils::TransmitChunks";
    vyxErr code = vyxSetFeatureString(m_device, "FileOperationSelector", "Write", kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "vyxSetParameterString: FileOperationSelector(Write) failed" << message(code);
        return code;
    }
    bool goOn = true;
    const std::uint64_t size = file.size();
    if (size == 0) {
        report(0, 1, "Data transfer finished successfully!", Success, goOn);
        return Success;
    }
    // One chunk in memory at a time, however large the file.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min(size, chunkLength)));
    for (std::uint64_t offset = 0; offset < size; offset += chunkLength) {
        const std::uint64_t length = std::min(size - offset, chunkLength);
        if (!file.read(offset, chunk.data(), length)) {
            VYX_LOG_ERROR(tag) << "Reading the file failed at offset " << offset;
            return FileOperationFailure;
        }
        code = vyxSetFeatureReg(m_device, "FileAccessBuffer", chunk.data(), length, kCamera);
        if (code != Success) {
            VYX_LOG_ERROR(tag) << "File update error on setting register FileAccessBuffer: " << message(code);
            return code;
        }
        code = vyxSetFeatureInt(m_device, "FileAccessOffset", static_cast<std::int64_t>(offset), kCamera);
        if (code != Success) {
            VYX_LOG_ERROR(tag) << "File update error on setting feature FileAccessOffset: " << message(code);
            return code;
        }
        code = vyxSetFeatureInt(m_device, "FileAccessLength", static_cast<std::int64_t>(length), kCamera);
        if (code != Success) {
            VYX_LOG_ERROR(tag) << "File update error on setting feature FileAccessLength: " << message(code);
            return code;
        }
        code = FileOperationExecute();
        std::int64_t result = 0;
        if (code == Success) code = vyxGetFeatureInt(m_device, "FileOperationResult", &result, kCamera);
        if (code != Success) {
            VYX_LOG_ERROR(tag) << "File update error on executing file operation command: " << message(code);
            return code;
        }
        if (result != static_cast<std::int64_t>(length)) {
            VYX_LOG_ERROR(tag) << "FileOperationResult feature returned a size unequal to the expected value: "
                               << result << " != " << length;
            return FileOperationFailure;
        }
        std::string status;
        code = GetFileOperationStatus(status);
        if (code != Success) {
            VYX_LOG_ERROR(tag) << "File update error on during reading of file operation status: "
                               << message(code);
            return code;
        }
        if (status == "FatalError") {
            VYX_LOG_ERROR(tag) << "Camera reported a fatal error during file operation (FileOperationStatus=FatalError)! ";
            return Unknown;
        }
        if (status != "Success") {
            VYX_LOG_ERROR(tag) << "Camera reported an error during file operation (FileOperationStatus="
                               << status << ")";
            return Unknown;
        }
        report(offset, 1, "Data transfer in progress...", Success, goOn);
        if (!goOn) return Aborted;
    }
    report(size, 1, "Data transfer finished successfully!", Success, goOn);
    return Success;
}

vyxErr FileAccessUtils::StandardUpdateProcedure(const std::string& path, const std::string& selector,
                                                const std::string& expectedStatus) {
    const char* tag = "FileAccessUtils::StandardUpdateProcedure";
    vyxErr code = Success;
    auto ack = describe(m_localDevice, "GVCPAckTimeout", kLocal, code);
    const bool ackKnown = code == Success;
    double heartbeatTarget = 0.0;
    if (ackKnown) {
        heartbeatTarget = static_cast<double>(ack->intMax) * 3.0 * 1000.0;
    } else {
        (void)vyxGetFeatureFloat(m_device, "DeviceLinkHeartbeatTimeout", &heartbeatTarget, kCamera);
    }
    ScopedFeatureValue<double> heartbeat(m_device, "DeviceLinkHeartbeatTimeout", kCamera);
    heartbeat.change(heartbeatTarget);
    // Declared after the heartbeat so that it is restored first.
    ScopedFeatureValue<std::int64_t> ackTimeout(m_localDevice, "GVCPAckTimeout", kLocal);
    if (ackKnown) ackTimeout.change(ack->intMax);

    FileReader file(path);
    if (!file.isOpen() || file.size() == 0) {
        VYX_LOG_ERROR(tag) << "The file is empty or cannot be read: " << path;
        return NotFound;
    }
    if (file.size() > kLargestCameraFile) {
        VYX_LOG_ERROR(tag) << "The file of " << file.size() << " bytes is larger than a camera file can be: "
                           << path;
        return InvalidParameter;
    }
    if (m_progress != nullptr) m_progress->setTotalBytes(file.size());
    std::uint32_t checksum = 0;
    if (!file.checksum(checksum)) {
        VYX_LOG_ERROR(tag) << "The file cannot be read: " << path;
        return NotFound;
    }

    (void)CloseFile();
    code = OpenFileOnCamera(selector, "Write");
    if (code != Success) return code;

    std::uint64_t chunkLength = 0;
    code = vyxGetFeatureReg(m_device, "FileAccessBuffer", nullptr, &chunkLength, kCamera);
    if (code != Success) return code;
    if (chunkLength == 0) {
        VYX_LOG_ERROR(tag) << "FileAccessBuffer has no length; the file cannot be written.";
        (void)CloseFile();
        return FileOperationFailure;
    }
    code = TransmitChunks(file, chunkLength);
    if (code != Success) {
        (void)CloseFile();
        return code;
    }
    bool goOn = true;
    if (m_progress != nullptr)
        m_progress->reportState(2, "Waiting for device to finish the update...", Success, goOn);
    if (!goOn) return Aborted;
    code = vyxSetFeatureInt(m_device, "FileChecksum", checksum, kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Failed to set feature FileCheckSum on camera: " << message(code);
        (void)CloseFile();
        return code;
    }
    code = CloseFile();
    if (code != Success) return code;
    std::string status;
    code = GetFileOperationStatus(status);
    if (code != Success) return code;
    return status == expectedStatus ? Success : FileOperationFailure;
}

vyxErr FileAccessUtils::DoLoadFileFromCamera(std::uint32_t fileSize, std::uint32_t chunkLength,
                                             std::vector<std::uint8_t>& buffer,
                                             std::int64_t& checksum) {
    const char* tag = "FileAccessUtils::DoLoadFileFromCamera";
    vyxErr code = vyxSetFeatureString(m_device, "FileOperationSelector", "Read", kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "LoadFileFromCamera vyxSetParameterString:FileOperationSelector(\"Read\") "
                           << message(code);
        return code;
    }
    bool goOn = true;
    for (std::uint64_t offset = 0; offset < fileSize; offset += chunkLength) {
        const std::uint64_t length = std::min<std::uint64_t>(fileSize - offset, chunkLength);
        code = vyxSetFeatureInt(m_device, "FileAccessOffset", static_cast<std::int64_t>(offset), kCamera);
        if (code != Success) {
            VYX_LOG_ERROR(tag) << "LoadFileFromCamera vyxSetParameterInt(FileAccessOffset) failed. Error: "
                               << message(code);
            return code;
        }
        code = vyxSetFeatureInt(m_device, "FileAccessLength", static_cast<std::int64_t>(length), kCamera);
        if (code != Success) {
            VYX_LOG_ERROR(tag) << "LoadFileFromCamera vyxSetParameterInt(FileAccessLength) failed. Error: "
                               << message(code);
            return code;
        }
        code = FileOperationExecute();
        if (code != Success) {
            VYX_LOG_ERROR(tag) << "LoadFileFromCamera fileOperationExecute: FileOperationExecute(1) failed. Error: "
                               << message(code);
            return code;
        }
        // The buffer is padded by a whole chunk, so this read stays inside it.
        std::uint64_t got = length;
        code = vyxGetFeatureReg(m_device, "FileAccessBuffer", buffer.data() + offset, &got, kCamera);
        if (code != Success) {
            VYX_LOG_WARNING(tag) << "LoadFileFromCamera vyxGetFeatureReg: FileAccessBuffer failed. Error: "
                                 << message(code);
            return code;
        }
        std::int64_t result = 0;
        code = vyxGetFeatureInt(m_device, "FileOperationResult", &result, kCamera);
        if (code != Success) {
            VYX_LOG_ERROR(tag) << "File update error on executing file operation command: " << message(code);
            return code;
        }
        if (result != static_cast<std::int64_t>(length)) {
            VYX_LOG_ERROR(tag) << "FileOperationResult feature returned a size unequal to the expected value: "
                               << result << " != " << length;
            return FileOperationFailure;
        }
        std::string status;
        code = GetFileOperationStatus(status);
        if (code != Success || status == "Failure") {
            VYX_LOG_ERROR(tag) << "LoadFileFromCamera GetFileOperationStatus: FileOperationStatus failed. Error: "
                               << message(code);
            return code != Success ? code : FileOperationFailure;
        }
        if (status == "FatalError") {
            VYX_LOG_ERROR(tag) << "LoadFileFromCamera GetFileOperationStatus: FileOperationStatus returns \"FatalError\". Error: "
                               << message(Success);
            return FileOperationFatalError;
        }
        report(offset, 1, "Data transfer in progress..", Success, goOn);
        if (!goOn) return Aborted;
    }
    code = vyxGetFeatureInt(m_device, "FileChecksum", &checksum, kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Failed to get feature FileCheckSum from camera: " << message(code);
        report(0, 5, "Checksum request from camera failed!", code, goOn);
        buffer.clear();
        return code;
    }
    buffer.resize(fileSize);
    return CloseFile();
}

vyxErr FileAccessUtils::LoadFileFromCamera(const vyxFileTransferInfo& info) {
    const char* tag = "FileAccessUtils::LoadFileFromCamera";
    (void)CloseFile();
    std::uint32_t fileSize = 0, paddedSize = 0, chunkLength = 0;
    std::vector<std::uint8_t> buffer;
    std::int64_t cameraChecksum = 0;
    vyxErr code = OpenFileOnCamera(info.fileSelector, "Read");
    if (code == Success) {
        code = GetUploadFileSize(fileSize, paddedSize, chunkLength);
        if (code != Success) {
            (void)CloseFile();
        } else {
            buffer.assign(paddedSize, 0);
            if (m_progress != nullptr) m_progress->setTotalBytes(fileSize);
            code = DoLoadFileFromCamera(fileSize, chunkLength, buffer, cameraChecksum);
            if (code != Success) (void)CloseFile();
        }
    }
    bool goOn = true;
    if (code != Success) {
        report(0, 5, nullptr, code, goOn);
        return code;
    }
    if (!isDeviceModel(m_device, "SWIR") && (info.options & 1u) == 0) {
        const std::uint32_t sum = calculateChecksum(buffer.data(), buffer.size());
        if (static_cast<std::int64_t>(sum) != cameraChecksum) {
            VYX_LOG_ERROR(tag) << "Checksum does not match! Computed " << sum << ", camera "
                               << cameraChecksum;
            report(0, 5, "Checksum does not match!", FileOperationFailure, goOn);
            return FileOperationFailure;
        }
    }
    if (!writeWholeFile(info.filePath, buffer)) {
        VYX_LOG_ERROR(tag) << "Failed to write the received file to " << info.filePath;
        report(0, 5, "Writing the file failed!", FileOperationFailure, goOn);
        return FileOperationFailure;
    }
    return Success;
}

// --- Exports ------------------------------------------------------------------

namespace {

vyxErr runTransfer(bool download, vyxHandle device, vyxHandle localDevice,
                   const vyxFileTransferInfo* info, std::uint64_t heartbeatTimeoutMs,
                   vyxTransferCallback callback, void* userData) {
    const char* function = download ? "vyxFileDownloadToDeviceEx" : "vyxFileUploadFromDeviceEx";
    if (!isInitialized()) return NotInitialized;
    ScopedCachingOff caching;
    const std::string tag = std::string("VYX::") + function;
    return guardExport(tag, download ? "Error result after file update process finished: "
                                     : "Error result after file upload process finished: ",
                       [&]() -> vyxErr {
        if (info == nullptr || info->filePath == nullptr || info->fileSelector == nullptr)
            return InvalidParameter;
        if (!isSupportedFileType(device, info->fileSelector)) {
            VYX_LOG_ERROR(tag) << "The camera has no file " << info->fileSelector;
            return InvalidParameter;
        }
        VYX_LOG_DEBUG(tag) << (download ? "Start of vyxFileDownloadToDevice()"
                                        : "Start of vyxFileUploadFromDevice()");
        VYX_LOG_DEBUG(tag) << "File: " << info->filePath << ", type: " << info->fileSelector;

        ScopedFeatureValue<std::int64_t> ack(localDevice, "GVCPAckTimeout", kLocal);
        ack.changeByProducer({{S2iProducer, 2000}, {KitharaProducer, 5000}});
        ScopedFeatureValue<std::int64_t> heartbeat(localDevice, "HeartbeatTimeout", kLocal);
        heartbeat.changeByProducer({{S2iProducer, static_cast<std::int64_t>(heartbeatTimeoutMs)}});

        TransferProgress progress(device, callback, userData);
        // The caller's time-out bounds each file operation; none given, ten seconds do.
        FileAccessUtils utils(device, localDevice, &progress, heartbeatTimeoutMs ? heartbeatTimeoutMs : 10000);
        bool goOn = true;
        progress.report(0, 0, download ? "File download to device is starting"
                                       : "File upload from device is starting",
                        Success, goOn);
        if (!goOn) {
            progress.finish(Aborted);
            return Aborted;
        }
        const vyxErr code = download
            ? utils.StandardUpdateProcedure(info->filePath, info->fileSelector, "Success")
            : utils.LoadFileFromCamera(*info);
        progress.finish(code);
        if (code != Success)
            VYX_LOG_ERROR(tag) << (download ? "Error result after file update process finished: "
                                            : "Error result after file upload process finished: ")
                               << message(code);
        return code;
    });
}

}  // namespace
}  // namespace VYX

using namespace VYX;

extern "C" {

vyxErr vyxFileDownloadToDeviceEx(vyxHandle device, vyxHandle localDevice,
                                 const vyxFileTransferInfo* info, std::uint64_t heartbeatTimeoutMs,
                                 vyxTransferCallback callback, void* userData) {
    return runTransfer(true, device, localDevice, info, heartbeatTimeoutMs, callback, userData);
}

vyxErr vyxFileUploadFromDeviceEx(vyxHandle device, vyxHandle localDevice,
                                 const vyxFileTransferInfo* info, std::uint64_t heartbeatTimeoutMs,
                                 vyxTransferCallback callback, void* userData) {
    return runTransfer(false, device, localDevice, info, heartbeatTimeoutMs, callback, userData);
}

vyxErr vyxFileDownloadToDevice(vyxHandle device, vyxHandle localDevice, const char* filePath,
                               const char* fileSelector, std::uint64_t heartbeatTimeoutMs,
                               vyxTransferCallback callback, void* userData) {
    const vyxFileTransferInfo info{filePath, fileSelector, 0};
    return vyxFileDownloadToDeviceEx(device, localDevice, &info, heartbeatTimeoutMs, callback, userData);
}

vyxErr vyxFileUploadFromDevice(vyxHandle device, vyxHandle localDevice, const char* filePath,
                               const char* fileSelector, std::uint64_t heartbeatTimeoutMs,
                               vyxTransferCallback callback, void* userData) {
    const vyxFileTransferInfo info{filePath, fileSelector, 0};
    return vyxFileUploadFromDeviceEx(device, localDevice, &info, heartbeatTimeoutMs, callback, userData);
}

vyxErr vyxGetUpdateFileType(vyxHandle device, const char* filePath, char* type,
                            std::uint64_t typeSize) {
    const char* tag = "VYX::vyxGetUpdateFileType";
    if (!hasText(filePath) || type == nullptr || typeSize == 0) return InvalidParameter;
    return guardExport(std::string(tag), "Failed to tell the file type: ", [&]() -> vyxErr {
        VYX_LOG_DEBUG(tag) << "Start of vyxGetFileType(...), fileName: " << filePath;
        // The type is in the first bytes; the file may be large (or no file at all).
        struct stat st {};
        if (::stat(filePath, &st) != 0) return Success;  // nothing to tell
        if (!S_ISREG(st.st_mode)) {
            VYX_LOG_ERROR(tag) << "Not a regular file: " << filePath;
            return InvalidParameter;
        }
        std::vector<std::uint8_t> bytes(kTypeHeaderBytes);
        std::ifstream in(filePath, std::ios::binary);
        if (!in) return Success;
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        VYX_LOG_DEBUG(tag) << "First 4 bytes: "
                           << std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(4, bytes.size()));
        const std::string found = detectFileType(
            bytes, [&](const std::string& name) { return hasFileSelectorEntry(device, name); });
        VYX_LOG_DEBUG(tag) << "Name of file type: " << found;
        if (found.empty()) return Success;
        if (found.size() + 1 > typeSize) {
            VYX_LOG_ERROR(tag) << "The buffer of " << typeSize << " bytes cannot hold the type " << found;
            return WrongBufferSize;
        }
        std::memcpy(type, found.c_str(), found.size() + 1);
        return Success;
    });
}

}  // extern "C"
