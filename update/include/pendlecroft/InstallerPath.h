#pragma once
// Where a downloaded installer goes: its file name comes from the download
// address and must not lead out of the download folder.
#include <filesystem>
#include <string>
#include <string_view>

namespace QD_SoftwareManager {

// True for a plain file name: not empty, not "." or "..", no folder
// separator and no control character.
inline bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// The installer's file name: the part of the address after its last '/' or
// '\'. Empty when that part is not a plain file name.
inline std::string installerFileName(std::string_view downloadUrl) {
    const auto cut = downloadUrl.find_last_of("/\\");
    const std::string_view name = cut == std::string_view::npos ? downloadUrl : downloadUrl.substr(cut + 1);
    return isPlainFileName(name) ? std::string(name) : std::string();
}

// folder/name, or empty when name is not a plain file name or the joined path
// would not lie directly inside folder.
inline std::string installerPathInFolder(const std::string& folder, std::string_view name) {
    if (folder.empty() || !isPlainFileName(name)) return {};
    const std::filesystem::path base = std::filesystem::path(folder).lexically_normal();
    const std::filesystem::path joined = (base / std::string(name)).lexically_normal();
    std::filesystem::path parent = joined.parent_path();
    std::filesystem::path expected = base;
    if (!expected.has_filename()) expected = expected.parent_path();  // "dir/" -> "dir"
    if (parent != expected || joined.filename() != std::filesystem::path(std::string(name))) return {};
    return joined.string();
}

inline std::string installerPathForUrl(const std::string& folder, std::string_view downloadUrl) {
    const std::string name = installerFileName(downloadUrl);
    return name.empty() ? std::string() : installerPathInFolder(folder, name);
}

}  // namespace QD_SoftwareManager
