#pragma once
// Per-user folders (XDG) and file-system helpers that stand in for the
// Windows known folders and disk-space queries.
#include "brindle/os/export.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace brindle::os {

// Base folders of the calling user. Each follows its XDG variable when that is
// set to an absolute path and falls back to the usual place under the home
// folder. They throw std::runtime_error when no home folder can be found.
BRINDLE_OS_API std::filesystem::path userConfigDir();  // $XDG_CONFIG_HOME or ~/.config
BRINDLE_OS_API std::filesystem::path userDataDir();    // $XDG_DATA_HOME or ~/.local/share
BRINDLE_OS_API std::filesystem::path userCacheDir();   // $XDG_CACHE_HOME or ~/.cache
// $XDG_RUNTIME_DIR when it is a private folder of this user, else ~/.cache/tmp.
BRINDLE_OS_API std::filesystem::path userTempDir();

// The suite's own folder below one of the base folders ("<base>/Brindlemar").
inline constexpr const char* kSuiteFolderName = "Brindlemar";

// Creates every missing folder of `dir` with `mode`; existing ones stay as they are.
BRINDLE_OS_API std::error_code createMissingDirectories(const std::filesystem::path& dir, unsigned mode);

// Creates `dir` and every missing parent, new folders with mode 0700. The
// folder itself must end up as a directory owned by the caller that neither
// group nor others can write; otherwise an error is returned and nothing is
// changed on an existing folder.
BRINDLE_OS_API std::error_code ensurePrivateDirectory(const std::filesystem::path& dir);

// Whether `dir` is an existing folder owned by the caller that group and
// others cannot write.
BRINDLE_OS_API bool isPrivateDirectory(const std::filesystem::path& dir);

// The path itself when it exists, else its closest existing parent. An
// empty or relative path is taken relative to the current folder.
BRINDLE_OS_API std::filesystem::path nearestExistingAncestor(const std::filesystem::path& path);

// Bytes available to the calling user on the volume that will hold `path`
// (which need not exist yet): asked of its nearest existing ancestor.
BRINDLE_OS_API std::error_code availableSpace(const std::filesystem::path& path, std::uint64_t& bytes);

}  // namespace brindle::os
