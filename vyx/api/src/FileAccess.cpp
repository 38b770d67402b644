// The camera side of a file transfer (FileAccessUtils): opening, closing and
// running file operations, and moving a file a FileAccessBuffer chunk at a time
// in either direction with its checksum.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstring>
#include <thread>

#include "FileTransfer.h"
#include "FileTransferDetail.h"
#include "Logger.h"

namespace VYX {
namespace {

// The camera's model name contains `part` in any letter case.
bool isDeviceModel(vyxHandle device, const std::string& part) {
    char name[512] = {};
    std::uint64_t size = sizeof name;
    // Any failure to read the name counts as no match. In LoadFileFromCamera that leaves the
    // checksum test switched on.
    if (vyxGetFeatureString(device, "DeviceModelName", name, &size, kCamera) != Success) return false;
    std::string model(name), wanted(part);
    auto lower = [](std::string& s) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char above 127 can be.
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    lower(model);
    lower(wanted);
    return model.find(wanted) != std::string::npos;
}

}  // namespace

// goOn is set to true first, so a transfer without a progress object runs to its end. With one,
// the listener may set it to false, and the callers that test it stop with Aborted.
void FileAccessUtils::report(std::uint64_t transferred, std::uint32_t state, const char* text, vyxErr code,
                             bool& goOn) {
    goOn = true;
    if (m_progress != nullptr) m_progress->report(transferred, state, text, code, goOn);
}

// Choosing the file and the mode changes nothing by itself; the file is opened by the final
// execute, which runs the operation FileOperationSelector names. All three features must therefore
// be set before it, and the first failure ends the sequence.
vyxErr FileAccessUtils::OpenFileOnCamera(const std::string& selector, const std::string& openMode) {
    const char* tag = "FileAccessUtils::OpenFileOnCamera";
    vyxErr code = vyxSetFeatureString(m_device, "FileSelector", selector.c_str(), kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Failed to select file on camera! File: " << selector << ". Operation mode: " << openMode
                           << ". " << message(code);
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

// Also called with its result ignored, before a file is opened and on error paths, so that a
// failed close does not replace the error that matters. It changes FileOperationSelector, so a
// later read or write must select its operation again.
vyxErr FileAccessUtils::CloseFile() {
    vyxErr code = vyxSetFeatureString(m_device, "FileOperationSelector", "Close", kCamera);
    if (code != Success) {
        VYX_LOG_ERROR("FileAccessUtils::CloseFile")
            << "CloseFile: vyxSetParameterString(FileOperationSelector) -> Close"
            << " - Error: " << message(code);
        return code;
    }
    return FileOperationExecute();
}

// Runs the operation selected before the call and waits until the camera no longer reports the
// command active. Success means only that the command finished; whether the operation worked is
// asked separately with checkOperationResult and GetFileOperationStatus.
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
    // Counts failed polls in a row. The first 20 are each followed by a pause of 200 ms, about 4
    // seconds together, and the 21st gives up with that poll's error.
    int failures = 0;
    // A camera that reports the operation active forever must not hold the caller.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    while (true) {
        code = vyxIsCommandActive(m_device, "FileOperationExecute", &active, kCamera);
        if (code == Success) {
            // A poll that succeeds starts the count again, so scattered failures during a long
            // operation do not add up to the limit.
            failures = 0;
            if (!active) break;
            // A timeout of 0 means no limit. The deadline is tested only after a successful poll
            // that still shows the command active; failing polls are bounded by their count.
            if (m_timeoutMs != 0 && std::chrono::steady_clock::now() >= deadline) {
                VYX_LOG_ERROR(tag) << "The camera still runs the file operation after " << m_timeoutMs << " ms";
                return Timeout;
            }
            continue;
        }
        if (failures >= 20) {
            VYX_LOG_ERROR(tag) << "Error during vyxIsCommandActive(FileOperationExecute)! " << message(code);
            break;
        }
        ++failures;
        VYX_LOG_DEBUG(tag) << "Wait for FileOperationExecute command...\n";
        // Only failed polls wait here. After a successful one the loop asks again at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Reached with Success when the command ended, or with the last poll's error when the failure
    // limit was hit.
    if (code != Success) VYX_LOG_ERROR(tag) << "Failed to execute pending file operation on camera! " << message(code);
    return code;
}

vyxErr FileAccessUtils::GetFileOperationStatus(std::string& status) {
    // Preset so that the text is defined even when the read fails.
    status = "Unknown";
    // Read as an enumeration: the status need not sit in the camera's feature tree.
    auto d = std::make_unique<vyxFeatureParameter>();
    // vyxGetFeatureEnum does not clear the record it fills, so it has to be zeroed here.
    std::memset(d.get(), 0, sizeof(vyxFeatureParameter));
    const vyxErr code = vyxGetFeatureEnum(m_device, "FileOperationStatus", d.get(), kCamera);
    if (code != Success) {
        VYX_LOG_ERROR("FileAccessUtils::GetFileOperationStatus")
            << "Failed to get file operation status: " << message(code);
        return code;
    }
    // The entry's text is what writeChunk, readChunk and writeToCamera compare with names such as
    // "Success" and "FatalError".
    status = d->stringValue;
    return Success;
}

// Gives the sizes for a download: the file's size, the chunk length and a buffer size with room to
// spare. The file must be open already, as LoadFileFromCamera arranges, and the outputs are usable
// only after Success.
vyxErr FileAccessUtils::GetUploadFileSize(std::uint32_t& fileSize, std::uint32_t& paddedSize,
                                          std::uint32_t& chunkLength) {
    const char* tag = "FileAccessUtils::GetUploadFileSize";
    // All three hold the largest 32-bit number until real values are known. A failure while
    // reading FileSize leaves chunkLength already set, so the code must be checked and not the
    // numbers.
    fileSize = paddedSize = chunkLength = 0xFFFFFFFFu;
    std::uint64_t registerLength = 0;
    // A null buffer makes vyxGetFeatureReg return the register's length without reading its
    // content.
    vyxErr code = vyxGetFeatureReg(m_device, "FileAccessBuffer", nullptr, &registerLength, kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Cancel file download. Getting feature FileAccessBuffer failed: " << message(code);
        return code;
    }
    if (registerLength == 0) {
        // A zero-length buffer would never move a byte.
        VYX_LOG_ERROR(tag) << "Cancel file download. FileAccessBuffer has no length.";
        return FileOperationFailure;
    }
    // A register longer than 65535 bytes is used only in part. The limit also bounds the padding
    // added below.
    chunkLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(registerLength, 65535));
    std::int64_t size = 0;
    code = vyxGetFeatureInt(m_device, "FileSize", &size, kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Failed to get file size from camera, vyxGetParameterInt(\"FileSize\") error: "
                           << message(code);
        return code;
    }
    // The upper bound leaves room for one chunk: the largest accepted size is 4294901760, and
    // adding at most 65535 gives 4294967295, which still fits into 32 bits.
    if (size < 0 || size > 0xFFFFFFFFll - 65535) {
        VYX_LOG_ERROR(tag) << "Camera reports an impossible file size: " << size;
        return FileOperationFailure;
    }
    fileSize = static_cast<std::uint32_t>(size);
    // Always adds at least one byte of padding. With chunks of 512, a file of 1000 bytes gives (1
    // + 1) * 512 = 1024, and a file of exactly 1024 gives (2 + 1) * 512 = 1536.
    paddedSize = (fileSize / chunkLength + 1) * chunkLength;
    return Success;
}

// Compares the byte count the camera reports for the last operation with the one requested. A
// short transfer is an error and is not continued from where it stopped. It must be asked before
// another operation is executed.
vyxErr FileAccessUtils::checkOperationResult(const char* tag, std::uint64_t length) {
    std::int64_t result = 0;
    const vyxErr code = vyxGetFeatureInt(m_device, "FileOperationResult", &result, kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "File update error on executing file operation command: " << message(code);
        return code;
    }
    if (result != static_cast<std::int64_t>(length)) {
        VYX_LOG_ERROR(tag) << "FileOperationResult feature returned a size unequal to the expected value: " << result
                           << " != " << length;
        return FileOperationFailure;
    }
    return Success;
}

// Moves one piece: data into the register, then offset and length, then the execute that makes the
// camera take them. The file must be open and FileOperationSelector must stand on "Write", which
// TransmitChunks sets once for all chunks.
vyxErr FileAccessUtils::writeChunk(const std::uint8_t* data, std::uint64_t offset, std::uint64_t length) {
    const char* tag = "FileAccessUtils::TransmitChunks";
    vyxErr code = vyxSetFeatureReg(m_device, "FileAccessBuffer", data, length, kCamera);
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
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "File update error on executing file operation command: " << message(code);
        return code;
    }
    // The byte count is checked before the status, so a short write is reported as
    // FileOperationFailure whatever the status says.
    code = checkOperationResult(tag, length);
    if (code != Success) return code;
    std::string status;
    code = GetFileOperationStatus(status);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "File update error on during reading of file operation status: " << message(code);
        return code;
    }
    if (status == "FatalError") {
        VYX_LOG_ERROR(tag) << "Camera reported a fatal error during file operation (FileOperationStatus=FatalError)! ";
        return Unknown;
    }
    // Anything but "Success" stops the upload. readChunk is less strict and fails only on
    // "Failure" and "FatalError".
    if (status != "Success") {
        VYX_LOG_ERROR(tag) << "Camera reported an error during file operation (FileOperationStatus=" << status << ")";
        return Unknown;
    }
    return Success;
}

// Expects the file to be open for writing on the camera and leaves it open, on success as well as
// on error; writeToCamera closes it.
vyxErr FileAccessUtils::TransmitChunks(const FileReader& file, std::uint64_t chunkLength) {
    const char* tag = "FileAccessUtils::TransmitChunks";
    vyxErr code = vyxSetFeatureString(m_device, "FileOperationSelector", "Write", kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "vyxSetParameterString: FileOperationSelector(Write) failed" << message(code);
        return code;
    }
    bool goOn = true;
    const std::uint64_t size = file.size();
    // Nothing to send still produces the finishing report, so a listener sees the end of the
    // transfer.
    if (size == 0) {
        report(0, 1, "Data transfer finished successfully!", Success, goOn);
        return Success;
    }
    // One chunk in memory at a time, however large the file.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min(size, chunkLength)));
    // For 2500 bytes and chunks of 1024 the offsets are 0, 1024 and 2048, and the last length is
    // 452. chunkLength must not be 0, or the offset would never advance; writeToCamera makes sure
    // of that.
    for (std::uint64_t offset = 0; offset < size; offset += chunkLength) {
        const std::uint64_t length = std::min(size - offset, chunkLength);
        if (!file.read(offset, chunk.data(), length)) {
            VYX_LOG_ERROR(tag) << "Reading the file failed at offset " << offset;
            return FileOperationFailure;
        }
        code = writeChunk(chunk.data(), offset, length);
        if (code != Success) return code;
        // Reports where the chunk began, so the progress trails by one chunk: after the first one
        // it is still 0. The full size is reported only after the loop.
        report(offset, 1, "Data transfer in progress...", Success, goOn);
        if (!goOn) return Aborted;
    }
    report(size, 1, "Data transfer finished successfully!", Success, goOn);
    return Success;
}

// Tests the local file before anything is sent to the camera and computes its checksum by the way.
// Missing, empty and unreadable files give NotFound, one that is too large InvalidParameter.
vyxErr FileAccessUtils::checkLocalFile(const FileReader& file, const std::string& path, std::uint32_t& checksum) {
    const char* tag = "FileAccessUtils::StandardUpdateProcedure";
    if (!file.isOpen() || file.size() == 0) {
        VYX_LOG_ERROR(tag) << "The file is empty or cannot be read: " << path;
        return NotFound;
    }
    if (file.size() > kLargestCameraFile) {
        VYX_LOG_ERROR(tag) << "The file of " << file.size() << " bytes is larger than a camera file can be: " << path;
        return InvalidParameter;
    }
    // The total is set only for a file that passed the size tests, and before any chunk is
    // reported.
    if (m_progress != nullptr) m_progress->setTotalBytes(file.size());
    if (!file.checksum(checksum)) {
        VYX_LOG_ERROR(tag) << "The file cannot be read: " << path;
        return NotFound;
    }
    return Success;
}

// The camera side of an upload: close whatever may be open, open for writing, send the chunks,
// hand over the checksum, close, then judge the final status. The checksum must belong to the same
// file contents, which checkLocalFile computed earlier.
vyxErr FileAccessUtils::writeToCamera(const FileReader& file, const std::string& selector, std::uint32_t checksum,
                                      const std::string& expectedStatus) {
    const char* tag = "FileAccessUtils::StandardUpdateProcedure";
    (void)CloseFile();
    vyxErr code = OpenFileOnCamera(selector, "Write");
    if (code != Success) return code;

    std::uint64_t chunkLength = 0;
    code = vyxGetFeatureReg(m_device, "FileAccessBuffer", nullptr, &chunkLength, kCamera);
    if (code != Success) return code;
    // A length of 0 would keep the loop in TransmitChunks from advancing, so it is stopped here.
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
    if (m_progress != nullptr) m_progress->reportState(2, "Waiting for device to finish the update...", Success, goOn);
    if (!goOn) return Aborted;
    // Set while the file is still open, so the camera has the checksum before it is told to close.
    code = vyxSetFeatureInt(m_device, "FileChecksum", checksum, kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Failed to set feature FileCheckSum on camera: " << message(code);
        (void)CloseFile();
        return code;
    }
    code = CloseFile();
    if (code != Success) return code;
    std::string status;
    // Asked after the close, so it tells how the closing went and not the last chunk.
    code = GetFileOperationStatus(status);
    if (code != Success) return code;
    // The caller decides which status counts as done; any other text, even "Success" when
    // something else was expected, is a failure.
    return status == expectedStatus ? Success : FileOperationFailure;
}

// Raises two timeouts for the length of the update, checks the local file and then writes it. The
// timeouts belong to scoped objects, so each return path restores them without further code.
vyxErr FileAccessUtils::StandardUpdateProcedure(const std::string& path, const std::string& selector,
                                                const std::string& expectedStatus) {
    vyxErr code = Success;
    auto ack = describe(m_localDevice, "GVCPAckTimeout", kLocal, code);
    // ack is dereferenced only when this is true. Otherwise the heartbeat target is read from the
    // camera and the acknowledge timeout is left alone.
    const bool ackKnown = code == Success;
    double heartbeatTarget = 0.0;
    if (ackKnown) {
        // The target follows the largest acknowledge timeout: an intMax of 5000 gives 5000 * 3 *
        // 1000 = 15000000. The heartbeat is changed before the acknowledge timeout is raised to
        // that maximum.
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
    std::uint32_t checksum = 0;
    // Done before writeToCamera, so an unusable local file ends the update without a file
    // operation on the camera.
    code = checkLocalFile(file, path, checksum);
    if (code != Success) return code;
    return writeToCamera(file, selector, checksum, expectedStatus);
}

// The counterpart of writeChunk with the order turned round: offset and length first, then the
// execute, and only then is the register read, since the operation is what fills it. out needs
// room for length bytes, and "Read" must already be selected.
vyxErr FileAccessUtils::readChunk(std::uint8_t* out, std::uint64_t offset, std::uint64_t length) {
    const char* tag = "FileAccessUtils::DoLoadFileFromCamera";
    vyxErr code = vyxSetFeatureInt(m_device, "FileAccessOffset", static_cast<std::int64_t>(offset), kCamera);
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
    code = vyxGetFeatureReg(m_device, "FileAccessBuffer", out, &got, kCamera);
    if (code != Success) {
        VYX_LOG_WARNING(tag) << "LoadFileFromCamera vyxGetFeatureReg: FileAccessBuffer failed. Error: "
                             << message(code);
        return code;
    }
    // length is the number of bytes asked for, so the shorter last chunk is compared with its own
    // size and not with the full chunk length.
    code = checkOperationResult(tag, length);
    if (code != Success) return code;
    std::string status;
    code = GetFileOperationStatus(status);
    // Two failures share this branch: a status that could not be read returns its own code, and a
    // readable "Failure" becomes FileOperationFailure.
    if (code != Success || status == "Failure") {
        VYX_LOG_ERROR(tag) << "LoadFileFromCamera GetFileOperationStatus: FileOperationStatus failed. Error: "
                           << message(code);
        return code != Success ? code : FileOperationFailure;
    }
    if (status == "FatalError") {
        VYX_LOG_ERROR(tag)
            << "LoadFileFromCamera GetFileOperationStatus: FileOperationStatus returns \"FatalError\". Error: "
            << message(Success);
        // A fatal error keeps a code of its own on the download path, while writeChunk returns
        // Unknown for it.
        return FileOperationFatalError;
    }
    return Success;
}

// Needs the file open for reading and a buffer of the padded size. On success the buffer is cut to
// the file's bytes, the checksum is set and the file is closed; on a failure the caller closes it.
vyxErr FileAccessUtils::DoLoadFileFromCamera(std::uint32_t fileSize, std::uint32_t chunkLength,
                                             std::vector<std::uint8_t>& buffer, std::int64_t& checksum) {
    const char* tag = "FileAccessUtils::DoLoadFileFromCamera";
    vyxErr code = vyxSetFeatureString(m_device, "FileOperationSelector", "Read", kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "LoadFileFromCamera vyxSetParameterString:FileOperationSelector(\"Read\") "
                           << message(code);
        return code;
    }
    bool goOn = true;
    // The offset is 64 bits wide, so adding a chunk near the 32-bit limit cannot wrap round. A
    // file of 0 bytes skips the loop and goes straight to the checksum.
    for (std::uint64_t offset = 0; offset < fileSize; offset += chunkLength) {
        const std::uint64_t length = std::min<std::uint64_t>(fileSize - offset, chunkLength);
        code = readChunk(buffer.data() + offset, offset, length);
        if (code != Success) return code;
        report(offset, 1, "Data transfer in progress..", Success, goOn);
        if (!goOn) return Aborted;
    }
    // Read after the last chunk and before the file is closed.
    code = vyxGetFeatureInt(m_device, "FileChecksum", &checksum, kCamera);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Failed to get feature FileCheckSum from camera: " << message(code);
        report(0, 5, "Checksum request from camera failed!", code, goOn);
        buffer.clear();
        return code;
    }
    // Drops the padding, for example from 1536 to 1024 bytes. Without this the checksum in
    // LoadFileFromCamera would include the zeros, and they would be written to the local file too.
    buffer.resize(fileSize);
    // The result of closing is the result of the whole read, so a failed close makes the download
    // fail although all bytes arrived.
    return CloseFile();
}

// Downloads one file: close, open for reading, ask the sizes, read into memory, compare checksums,
// and only then write the local file. The whole file is held in memory, unlike the upload, which
// keeps a single chunk.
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
            // Sized with the padding, because readChunk writes directly to addresses inside this
            // buffer.
            buffer.assign(paddedSize, 0);
            if (m_progress != nullptr) m_progress->setTotalBytes(fileSize);
            code = DoLoadFileFromCamera(fileSize, chunkLength, buffer, cameraChecksum);
            if (code != Success) (void)CloseFile();
        }
    }
    bool goOn = true;
    if (code != Success) {
        // The common report for a failure in any of the steps above: state 5, no text and the code
        // of the step that failed.
        report(0, 5, nullptr, code, goOn);
        return code;
    }
    // The comparison is left out for models with "SWIR" in their name and when bit 0 of options is
    // set: options 1 and 3 skip it, 0 and 2 do not.
    if (!isDeviceModel(m_device, "SWIR") && (info.options & 1u) == 0) {
        const std::uint32_t sum = FileAccessUtils::CalculateChecksum(buffer.data(), buffer.size());
        // The sum is widened as an unsigned number, so 0xFFFFFFFF is compared as 4294967295 and
        // not as -1.
        if (static_cast<std::int64_t>(sum) != cameraChecksum) {
            VYX_LOG_ERROR(tag) << "Checksum does not match! Computed " << sum << ", camera " << cameraChecksum;
            report(0, 5, "Checksum does not match!", FileOperationFailure, goOn);
            return FileOperationFailure;
        }
    }
    // Comes after the checksum test, so a mismatch leaves the target path untouched.
    if (!writeWholeFile(info.filePath, buffer)) {
        VYX_LOG_ERROR(tag) << "Failed to write the received file to " << info.filePath;
        report(0, 5, "Writing the file failed!", FileOperationFailure, goOn);
        return FileOperationFailure;
    }
    return Success;
}

}  // namespace VYX
