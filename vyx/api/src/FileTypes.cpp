// Which camera file a PC file belongs in, told by its first bytes, and which
// files a camera takes (vyxGetUpdateFileType).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "ApiFrame.h"
#include "FileTransfer.h"
#include "FileTransferDetail.h"
#include "Logger.h"

namespace VYX {
namespace {

// The length test comes first, so a file shorter than at + n bytes is a plain mismatch and memcmp
// never reads past the vector. The bytes need no terminating zero.
bool startsWith(const std::vector<std::uint8_t>& b, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
}

// More than the longest signature detectFileType looks at.
constexpr std::size_t kTypeHeaderBytes = 64;

}  // namespace

// Compares the leading bytes with one signature after another; the first match in the chain names
// the type, and an empty string means that none matched. hasEntry is asked only for signatures
// whose selector name differs between cameras, so the other types are told without touching the
// device.
std::string detectFileType(const std::vector<std::uint8_t>& b,
                           const std::function<bool(const std::string&)>& hasEntry) {
    // Prefers name when the camera lists it and otherwise returns fallback. The fallback itself is
    // not looked up, so a caller can receive a selector that the camera does not list either.
    auto withFallback = [&](const char* name, const char* fallback, const char* note) {
        if (hasEntry(name)) return std::string(name);
        VYX_LOG_DEBUG("VYX::vyxGetUpdateFileType") << note;
        return std::string(fallback);
    };
    std::string type;
    // The order counts where one signature begins another: "UserSetV" is tested before "UserSet",
    // or such a file would come out as "UserSet1" or "UserData" instead of "Default".
    if (startsWith(b, 0, "APPL"))
        type = "Application";
    else if (startsWith(b, 0, "FPGA"))
        type = "Bitstream";
    else if (startsWith(b, 0, "HWCA"))
        type = "HWCalibFile";
    else if (startsWith(b, 0, "BREF"))
        type = withFallback("BrefLut1", "DSNULUT1", "USING File Selector 'DSNULUT1' for >= Kirt 1.0");
    else if (startsWith(b, 0, "SHC"))
        type = withFallback("ShcLut1", "PRNULUT1", "USING File Selector 'PRNULUT1' for >= Kirt 1.0");
    else if (startsWith(b, 0, "KM"))
        type = "User Defined";
    else if (startsWith(b, 3, "<?xml") || startsWith(b, 0, "XML"))
        type = "Xml";
    else if (startsWith(b, 0, "UserSetV"))
        type = "Default";
    else if (startsWith(b, 0, "UserSet"))
        type = withFallback("UserSet1", "UserData", "USING File Selector 'UserDataSet' for >= Kirt 1.0");
    else if (startsWith(b, 0, "DD"))
        type = withFallback("GammaLut", "GammaLUT", "USING File Selector 'GammaLUT' ");
    else if (startsWith(b, 0, "DevicePackage"))
        type = "PackageDescriptionFile";
    else if (startsWith(b, 0, "SENS"))
        type = "ZuzaroFile";
    else if (b.size() >= 37 && b[32] == 'V' && b[33] == 0xEF && b[34] == 0xEF && b[35] == 0xEF)
        type = "Firmware";
    // Stands outside the chain and overrides it: a file that begins with "APPL" but holds 0x60
    // 0x82 at bytes 12 and 13 ends as "ZuzaroFile".
    if (b.size() >= 14 && b[12] == 0x60 && b[13] == 0x82) type = "ZuzaroFile";
    return type;
}

// Walks the entries of the camera's FileSelector on each call; nothing is cached. A selector that
// cannot be described counts as not having the entry.
bool hasFileSelectorEntry(vyxHandle device, const std::string& selector) {
    vyxErr code = Success;
    auto d = describe(device, "FileSelector", kCamera, code);
    if (code != Success) return false;
    auto entry = std::make_unique<vyxFeatureParameter>();
    for (std::uint32_t i = 0; i < d->enumEntryCount; ++i) {
        // Cleared for each index, so that no text from the entry before can match. An entry that
        // cannot be read is skipped and the search goes on.
        std::memset(entry.get(), 0, sizeof(vyxFeatureParameter));
        if (vyxGetFeatureEnumEntryByIndex(device, "FileSelector", static_cast<std::int32_t>(i), entry.get(), kCamera) !=
            Success)
            continue;
        if (selector == entry->stringValue) return true;
    }
    return false;
}

// The fixed names pass even when the camera does not list them or its selector cannot be read.
// Fallback names such as "DSNULUT1" are not among them and need a real entry.
bool isSupportedFileType(vyxHandle device, const std::string& selector) {
    if (hasFileSelectorEntry(device, selector)) return true;
    static const char* const fixed[] = {"BrefLut1", "ShcLut1",  "User Defined",
                                        "Default",  "GammaLut", "PackageDescriptionFile"};
    return std::any_of(std::begin(fixed), std::end(fixed), [&](const char* name) { return selector == name; });
}

}  // namespace VYX

using namespace VYX;

extern "C" {

// Success does not prove that type was written: a missing, unopenable or unrecognised file also
// returns Success and leaves the buffer alone. Callers should put an empty string there first and
// test it afterwards.
vyxErr vyxGetUpdateFileType(vyxHandle device, const char* filePath, char* type, std::uint64_t typeSize) {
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
        // Cut to what was really read, since the size checks in detectFileType rely on it; a
        // 10-byte file must not look like 64 bytes padded with zeros.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        VYX_LOG_DEBUG(tag) << "First 4 bytes: "
                           << std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(4, bytes.size()));
        const std::string found =
            detectFileType(bytes, [&](const std::string& name) { return hasFileSelectorEntry(device, name); });
        VYX_LOG_DEBUG(tag) << "Name of file type: " << found;
        if (found.empty()) return Success;
        // One byte more for the terminating zero: "Xml" needs a buffer of 4. A name that does not
        // fit is refused, not shortened.
        if (found.size() + 1 > typeSize) {
            VYX_LOG_ERROR(tag) << "The buffer of " << typeSize << " bytes cannot hold the type " << found;
            return WrongBufferSize;
        }
        std::memcpy(type, found.c_str(), found.size() + 1);
        return Success;
    });
}

}  // extern "C"
