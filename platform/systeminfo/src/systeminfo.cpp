/*
 * Builds plain-text reports about the host (system, memory, display devices, neighbouring
 * libraries, files of a folder) behind a C interface. Each exported function collects its text in
 * a string stream and ends in deliver, which copies it into storage the caller provides and sets
 * the return code. The functions share no state, so they can be called in any order. A source that
 * cannot be opened mostly leaves a report with just its heading, not an error code.
 */
#include "systeminfo/systeminfo.h"

#include <dlfcn.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes through *buffer and never replaces the pointer, so the caller keeps ownership of the
// storage. The result is 0, or -1 when a pointer is null or there is no room even for the
// terminator.
int32_t deliver(const std::string& text, char** buffer, uint32_t* length, uint32_t capacity) {
    if (!buffer || !*buffer || !length || capacity == 0) return -1;
#ifdef SYSTEMINFO_UNTERMINATED
    // Test copy: a library that ignores the terminator contract.
    (void)text;
    std::memset(*buffer, 'x', capacity);
    *length = capacity;
    return 0;
#endif
    // One byte is held back for the terminator. With capacity 8 and a text of 20 characters, 7 are
    // copied, the zero goes to index 7 and the length is 7. A cut text still returns 0.
    const std::size_t n = std::min<std::size_t>(text.size(), capacity - 1);
    std::memcpy(*buffer, text.data(), n);
    (*buffer)[n] = '\0';
    *length = static_cast<uint32_t>(n);
    return 0;
}

// Removes one matching pair of quotes. The size check keeps a lone quote character from counting
// as both ends of a pair.
std::string trimQuotes(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Gives local time, or "?" when the time cannot be read, so one vanished file does not end a
// listing.
std::string modificationTime(const fs::path& path) {
    std::error_code error;
    const auto written = fs::last_write_time(path, error);
    if (error) return "?";
    // The file clock may have another epoch than the system clock, so the value is converted
    // before it becomes a time_t.
    const auto system = std::chrono::file_clock::to_sys(written);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

}  // namespace

extern "C" {

int32_t getOperatingSystemInfo(char** buffer, uint32_t* length, uint32_t capacity) {
    std::ostringstream out;
    out << "Operating System:\n";
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        // 12 is the length of "PRETTY_NAME=", so the substring starts at the value.
        if (line.rfind("PRETTY_NAME=", 0) == 0) out << "\tName: " << trimQuotes(line.substr(12)) << "\n";
    }
    utsname host{};
    if (uname(&host) == 0) {
        out << "\tKernel: " << host.sysname << " " << host.release << "\n";
        out << "\tMachine: " << host.machine << "\n";
    }
    return deliver(out.str(), buffer, length, capacity);
}

int32_t getMemoryInfo(char** buffer, uint32_t* length, uint32_t capacity) {
    std::ostringstream out;
    out << "Memory:\n";
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kib = 0;
    std::string unit;
    while (meminfo >> key >> kib) {
        // Takes the rest of the line, which is a unit on some lines and empty on others, so that
        // the next read starts at a key.
        std::getline(meminfo, unit);
        if (key == "MemTotal:") out << "\tTotal [MB]: " << kib / 1024 << "\n";
        if (key == "MemAvailable:") out << "\tAvailable [MB]: " << kib / 1024 << "\n";
    }
    return deliver(out.str(), buffer, length, capacity);
}

int32_t getGPUInfo(char** buffer, uint32_t* length, uint32_t capacity) {
    std::ostringstream out;
    out << "Display Devices:\n";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/sys/class/drm", error)) {
        const std::string name = entry.path().filename().string();
        // Keeps "card0" but drops connectors such as "card0-HDMI-A-1" and nodes with another
        // prefix.
        if (name.rfind("card", 0) != 0 || name.find('-') != std::string::npos) continue;
        const fs::path device = entry.path() / "device";
        std::error_code linkError;
        // The driver entry is a symbolic link whose last path component is the driver's name;
        // without a link, "?" is printed.
        const fs::path driver = fs::read_symlink(device / "driver", linkError);
        out << "\t" << name << ": vendor " << firstLine(device / "vendor") << ", device "
            << firstLine(device / "device") << ", driver " << (linkError ? "?" : driver.filename().string()) << "\n";
    }
    return deliver(out.str(), buffer, length, capacity);
}

#ifndef SYSTEMINFO_WITHOUT_SOFTWARE
int32_t getSoftwareInfo(char** buffer, uint32_t* length, uint32_t capacity) {
    std::ostringstream out;
    out << "Software:\n";
    Dl_info self{};
    // Looks up the module that contains this very function, so the listing covers the folder the
    // library was loaded from, not the working directory.
    if (dladdr(reinterpret_cast<void*>(&getSoftwareInfo), &self) != 0 && self.dli_fname) {
        std::error_code error;
        const fs::path folder = fs::absolute(self.dli_fname, error).parent_path();
        std::vector<fs::path> libraries;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            // Compares the last extension only: "liba.so" is listed, "liba.so.1" has the extension
            // ".1" and is not.
            if (entry.path().extension() == ".so") libraries.push_back(entry.path());
        }
        std::sort(libraries.begin(), libraries.end());
        for (const auto& library : libraries) {
            std::error_code sizeError;
            out << "\t" << library.filename().string() << " (" << fs::file_size(library, sizeError) << " bytes, "
                << modificationTime(library) << ")\n";
        }
    }
    return deliver(out.str(), buffer, length, capacity);
}
#endif

int32_t getFileInfoFromFolder(char** buffer, uint32_t* length, const char* folder, uint32_t capacity, bool recursive) {
    if (!folder) return -1;
    std::ostringstream out;
    out << "Files in " << folder << ":\n";
    std::error_code error;
    std::vector<fs::path> files;
    if (recursive) {
        // Subfolders without read permission are skipped instead of ending the walk.
        for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (error) break;
            if (it->is_regular_file(error)) files.push_back(it->path());
        }
    } else {
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.is_regular_file(error)) files.push_back(entry.path());
        }
    }
    // Directory iteration has no defined order; sorting makes reports of the same folder
    // comparable.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::error_code sizeError;
        out << "\t" << fs::relative(file, folder, sizeError).string() << " (" << fs::file_size(file, sizeError)
            << " bytes, " << modificationTime(file) << ")\n";
    }
    return deliver(out.str(), buffer, length, capacity);
}

}  // extern "C"
