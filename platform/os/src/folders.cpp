/*
 * Works out per-user folders from environment variables, falling back to fixed names below the
 * home folder, and creates, checks and measures folders. The lookup functions return paths without
 * creating them, so a caller that needs the folder on disk goes on to createMissingDirectories or
 * ensurePrivateDirectory. The latter creates first and checks owner and mode afterwards, because
 * folders that already exist keep the mode they had. availableSpace also takes paths that do not
 * exist yet, measuring at the nearest ancestor that does.
 */
#include "brindle/os/folders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace brindle::os {
namespace {

fs::path homeDir() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    // getpwuid_r stores the strings that pw points to in this buffer, so it must live until pw_dir
    // has been copied into the returned path.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* res = nullptr;
    // A user without an entry gives a return of 0 with res still null, so both are tested.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir && res->pw_dir[0] == '/')
        return res->pw_dir;
    throw std::runtime_error("no home folder: HOME is not set and the user has no home entry");
}

// XDG variables holding a relative path are to be ignored.
fs::path fromEnv(const char* name, const char* fallbackBelowHome) {
    if (const char* v = std::getenv(name); v && v[0] == '/') return v;
    return homeDir() / fallbackBelowHome;
}

}  // namespace

fs::path userConfigDir() { return fromEnv("XDG_CONFIG_HOME", ".config"); }
fs::path userDataDir() { return fromEnv("XDG_DATA_HOME", ".local/share"); }
fs::path userCacheDir() { return fromEnv("XDG_CACHE_HOME", ".cache"); }

fs::path userTempDir() {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && v[0] == '/' && isPrivateDirectory(v)) return v;
    return userCacheDir() / "tmp";
}

// stat follows symbolic links, so a link is judged by its target. Read access for others does not
// matter here: 0755 passes, 0775 fails.
bool isPrivateDirectory(const fs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::error_code createMissingDirectories(const fs::path& dir, unsigned mode) {
    if (dir.empty()) return std::make_error_code(std::errc::invalid_argument);
    const fs::path abs = dir.is_absolute() ? dir.lexically_normal() : (fs::current_path() / dir).lexically_normal();
    // Walk down from the root, creating what is missing. Parents that exist
    // are left as they are; only the new ones get `mode`.
    fs::path cur;
    for (const auto& part : abs) {
        if (part.empty()) continue;
        cur /= part;
        struct stat st {};
        if (::stat(cur.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
            continue;
        }
        if (errno != ENOENT) return {errno, std::generic_category()};
        // Another process may create the folder between the stat and the mkdir; EEXIST then counts
        // as success.
        if (::mkdir(cur.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return {errno, std::generic_category()};
    }
    return {};
}

std::error_code ensurePrivateDirectory(const fs::path& dir) {
    if (const std::error_code ec = createMissingDirectories(dir, 0700)) return ec;
    const fs::path abs = dir.is_absolute() ? dir : fs::current_path() / dir;
    if (!isPrivateDirectory(abs)) return std::make_error_code(std::errc::permission_denied);
    return {};
}

fs::path nearestExistingAncestor(const fs::path& path) {
    fs::path p = path.is_absolute() ? path.lexically_normal() : (fs::current_path() / path).lexically_normal();
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return p;
        // Only a missing component moves us up; anything else (a permission
        // problem, a file used as a folder) is answered at this level.
        if (errno != ENOENT && errno != ENOTDIR) return p;
        if (!p.has_relative_path()) return p;
        fs::path parent = p.parent_path();
        if (parent == p) return p;
        // "a/b/" has "a/b" as parent: drop the trailing empty name first.
        p = parent;
    }
}

std::error_code availableSpace(const fs::path& path, std::uint64_t& bytes) {
    if (path.empty()) return std::make_error_code(std::errc::invalid_argument);
    fs::path at;
    try {
        // For a relative path current_path() can throw; callers of this function get an error code
        // instead.
        at = nearestExistingAncestor(path);
    } catch (const fs::filesystem_error& e) {
        return e.code();
    }
    struct statvfs sv {};
    if (::statvfs(at.c_str(), &sv) != 0) return {errno, std::generic_category()};
    // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize: 1000
    // blocks of 4096 give 4096000 bytes.
    bytes = static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
    return {};
}

}  // namespace brindle::os
