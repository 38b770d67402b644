#pragma once
#include <pendlecroft/QDSoftwareManager.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pendlecroft {

struct Settings;

struct TransferRequest {
    std::string url;
    std::string destPath;
    QD_SoftwareManager::ProgressCallback progress = nullptr;
    std::uint64_t maxBytes = 0;              // larger answers are refused
    std::optional<std::string> expectedMd5;  // checked before the file takes the destination's place
    unsigned fileMode = 0600;
};

// One HTTPS transfer into destPath. The received data goes to a temporary
// file beside it and replaces destPath only when complete (and matching
// expectedMd5); an older destPath is kept in destPath + ".origin" meanwhile.
// On failure destPath holds what it held before and no backup remains.
int downloadFile(const TransferRequest& request, const Settings& settings);

// 0 and the MD5 of the file as 32 upper-case hex digits; -6 when it cannot be read.
int computeFileMd5(const std::string& path, std::string& md5);
int computeFdMd5(int fd, std::string& md5);

int downloadSoftwareIndexFile(const char* destPath);
int downloadSoftware(bool& succeeded, int entry, const char* indexPath, const char* destPath,
                     QD_SoftwareManager::ProgressCallback progress);

}  // namespace pendlecroft
