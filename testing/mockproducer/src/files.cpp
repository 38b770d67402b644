// The emulated camera's file store: FileOperationExecute's open, close, read,
// write and delete through FileAccessBuffer, checksums, and failures tests
// inject (mockctl_file_inject).
#include "internal.h"

#include <algorithm>
#include <cstring>

namespace mock {
namespace {

// A device has a single openFile, so at most one file is open at a time and the selector must name
// that one.
bool isOpen(const Device& d, uint32_t sel) { return d.openFile.active && d.openFile.selector == sel; }

// The caller has checked sel against kFileCount, which the index into kFileNames depends on. The
// mode is taken from the FileOpenMode register.
bool openFile(Device& d, uint32_t sel) {
    OpenFile& of = d.openFile;
    std::string name = kFileNames[sel];
    auto it = d.files.find(name);
    bool exists = it != d.files.end();
    uint32_t mode = get32(d.cam, reg::FileOpenMode);
    // Refused while another file is open, for an unknown mode, and for reading a file that does
    // not exist. The write modes create a missing file instead.
    if (of.active || mode > ModeReadWrite || (mode == ModeRead && !exists)) return false;
    of = OpenFile{};
    of.active = true;
    of.selector = sel;
    of.mode = mode;
    of.existed = exists;
    // Kept so that closeFile can undo the writes if the checksum turns out wrong.
    if (exists) of.backup = it->second;
    // ModeWrite starts from an empty file, while ModeReadWrite keeps what is there. The bare
    // d.files[name] below creates an empty entry.
    if (mode == ModeWrite)
        d.files[name].clear();
    else if (!exists)
        d.files[name];
    return true;
}

// False means either that this file was not open or that its checksum did not match. In the second
// case the file is closed all the same, with its old contents back, or removed if opening had
// created it.
bool closeFile(Device& d, uint32_t sel) {
    if (!isOpen(d, sel)) return false;
    OpenFile& of = d.openFile;
    std::string name = kFileNames[sel];
    bool taken = true;
    // The check applies to a file opened for writing and just when checksumWritten is set;
    // otherwise the new contents are kept unchecked.
    if (of.mode != ModeRead && of.checksumWritten) {
        const auto& data = d.files[name];
        if (wordChecksum(data.data(), data.size()) != get32(d.cam, reg::FileChecksum)) {
            // A file whose checksum does not match is not taken.
            if (of.existed)
                d.files[name] = of.backup;
            else
                d.files.erase(name);
            taken = false;
        }
    }
    of = OpenFile{};
    return taken;
}

// A read or write: which file, and FileOperationOffset and FileOperationLength.
struct Transfer {
    uint32_t sel, off, len;
};

// It needs the file open in a mode that allows it, and no more than the buffer holds.
bool allowed(const Device& d, const Transfer& t, uint32_t refusedMode) {
    // refusedMode is the one mode that forbids the transfer: reads pass ModeWrite and writes pass
    // ModeRead, so ModeReadWrite allows both.
    return isOpen(d, t.sel) && d.openFile.mode != refusedMode && t.len <= d.fileBuffer.size();
}

bool readFile(Device& d, const Transfer& t, uint32_t& result) {
    if (!allowed(d, t, ModeWrite)) return false;
    // The entry must exist: openFile creates or requires it, and deleteFile refuses a file that is
    // open.
    const auto& data = d.files.find(kFileNames[t.sel])->second;
    // A read past the end is shortened, not failed. In a 100-byte file, offset 90 with length 32
    // gives 10 bytes, and offset 100 gives 0 with success.
    size_t n = t.off >= data.size() ? 0 : std::min<size_t>(t.len, data.size() - t.off);
    std::memcpy(d.fileBuffer.data(), data.data() + t.off, n);
    result = static_cast<uint32_t>(n);
    return true;
}

bool writeFile(Device& d, const Transfer& t, uint32_t& result) {
    if (!allowed(d, t, ModeRead)) return false;
    auto& data = d.files[kFileNames[t.sel]];
    // Widening to size_t keeps the sum from wrapping at 32 bits. The file grows when needed and a
    // gap is filled with zeros: writing 4 bytes at offset 16 of a 10-byte file makes it 20 bytes
    // long.
    if (data.size() < size_t(t.off) + t.len) data.resize(size_t(t.off) + t.len);
    std::memcpy(data.data() + t.off, d.fileBuffer.data(), t.len);
    result = t.len;
    return true;
}

bool deleteFile(Device& d, uint32_t sel) {
    auto it = d.files.find(kFileNames[sel]);
    if (isOpen(d, sel) || it == d.files.end()) return false;
    d.files.erase(it);
    return true;
}

// A pending mockctl_file_inject takes the place of a read's or write's outcome.
void applyInjection(Device& d, uint32_t& status, uint32_t& result) {
    auto& inj = d.fileInjection;
    if (!inj.pending) return;
    // With skip at 2, two reads or writes keep their own outcome and the third is replaced. The
    // operation has already run by then, so a write reported as failed may still have changed the
    // file.
    if (inj.skip > 0) {
        --inj.skip;
        return;
    }
    inj.pending = false;
    // A negative injected result keeps the real byte count and replaces just the status.
    if (inj.result >= 0) result = static_cast<uint32_t>(inj.result);
    status = inj.status;
}

}  // namespace

// Adds the data as little-endian 32-bit words, wrapping on overflow. A short last word counts as
// if padded with zeros: bytes 1, 2, 3, 4, 5 give 0x04030201 + 0x05 = 0x04030206. Empty data gives
// 0.
uint32_t wordChecksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; i += 4) {
        uint32_t w = 0;
        for (size_t k = 0; k < 4 && i + k < n; ++k) w |= static_cast<uint32_t>(p[i + k]) << (8 * k);
        sum += w;
    }
    return sum;
}

// Null stands for both an out-of-range selector and a missing file. The result points into
// d.files, so it must not be kept across a delete.
const std::vector<uint8_t>* selectedFile(const Device& d) {
    uint32_t sel = get32(d.cam, reg::FileSelector);
    auto it = sel < kFileCount ? d.files.find(kFileNames[sel]) : d.files.end();
    return it == d.files.end() ? nullptr : &it->second;
}

// Runs the operation the registers describe and leaves its outcome in FileStatus and FileResult.
// An unknown operation or selector is still counted and reports failure.
void runFileOperation(Device& d) {
    Port& c = d.cam;
    ++d.counters.fileOperations;
    uint32_t sel = get32(c, reg::FileSelector);
    uint32_t op = get32(c, reg::FileOperation);
    Transfer t{sel, get32(c, reg::FileOffset), get32(c, reg::FileLength)};
    uint32_t result = 0;
    bool done = false;
    if (sel < kFileCount) {
        switch (op) {
            case OpOpen: done = openFile(d, sel); break;
            case OpClose: done = closeFile(d, sel); break;
            case OpRead: done = readFile(d, t, result); break;
            case OpWrite: done = writeFile(d, t, result); break;
            case OpDelete: done = deleteFile(d, sel); break;
            default: break;
        }
    }
    uint32_t status = done ? MOCKCTL_FILE_SUCCESS : MOCKCTL_FILE_FAILURE;
    if (sel < kFileCount && (op == OpRead || op == OpWrite)) applyInjection(d, status, result);
    put32(c, reg::FileStatus, status);
    put32(c, reg::FileResult, result);
}

}  // namespace mock
