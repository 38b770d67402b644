// Shared fixtures of the discovery and opening tests: temporary folder trees
// with copies of the test producer, environment settings, a capture of the
// library's log callback and a few discovery shortcuts.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>
#include <mockproducer/control.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ModuleRegistry.h"
#include "TLDiscovery.h"
#include "vyx/vyx.h"

namespace vyx_test {

namespace fs = std::filesystem;

// A private folder below the temporary folder, removed with everything in it.
class TempTree {
public:
    TempTree() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer. Copying
        // the string's range leaves out its terminator, which is therefore appended by hand.
        std::string pattern = (fs::temp_directory_path() / "vyx-test-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char* made = mkdtemp(buffer.data());
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        m_root = made;
    }
    ~TempTree() {
        // With the error_code overload a failed removal is ignored. The throwing overload would
        // end the program, because destructors are noexcept.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    // A copy would share the folder, and the first of the two destroyed would delete it under the
    // other.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    std::string root() const { return m_root.string(); }
    std::string path(const std::string& relative) const { return (m_root / relative).string(); }
    std::string mkdir(const std::string& relative) const {
        fs::create_directories(m_root / relative);
        return path(relative);
    }
    // Copies a built producer to `relative` (folders made as needed).
    std::string copy(const char* source, const std::string& relative) const {
        // copy_file creates no folders. For "p/mock.cti" this makes "p" below the root; for a bare
        // file name the parent is the root, which already exists.
        fs::create_directories((m_root / relative).parent_path());
        fs::copy_file(source, m_root / relative, fs::copy_options::overwrite_existing);
        return path(relative);
    }
    std::string write(const std::string& relative, const std::string& text) const {
        fs::create_directories((m_root / relative).parent_path());
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before the path is returned. Existing content is replaced.
        std::ofstream(m_root / relative) << text;
        return path(relative);
    }

private:
    fs::path m_root;
};

// Sets an environment variable (nullopt: unsets it) and restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
        // The old value is copied before setenv or unsetenv can invalidate getenv's pointer. An
        // unset variable leaves m_old empty, which the destructor tells apart from one set to an
        // empty string.
        if (const char* old = getenv(m_name.c_str())) m_old = old;
        if (value) {
            setenv(m_name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }
    // Nested instances for one name unwind in reverse order: after "Acme" then "Nadir", the inner
    // one restores "Acme" and the outer one the value from before both.
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Everything the library's log callback received.
class LogCapture {
public:
    // Built on the first call and shared by the whole process, so lines stay from one test to the
    // next until clear().
    static LogCapture& instance() {
        static LogCapture capture;
        return capture;
    }
    // Static, so it can be passed as a plain function pointer; it finds the capture through
    // instance() and ignores the context argument. The message is stored as a copy.
    static void callback(std::uint32_t level, const char* message, void*) {
        std::lock_guard<std::mutex> guard(instance().m_lock);
        instance().m_lines.push_back({level, message});
    }
    void clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.clear();
    }
    // Records whose message starts with `prefix`.
    std::vector<std::pair<std::uint32_t, std::string>> startingWith(const std::string& prefix) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::pair<std::uint32_t, std::string>> found;
        for (const auto& line : m_lines) {
            // Searching backwards from position 0 can match only at the start: "open" finds "open
            // failed" but not "reopen".
            if (line.second.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }
    bool contains(const std::string& text) {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& line : m_lines) {
            if (line.second.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Unlike contains(), this needs the level and the whole message to match.
    std::size_t count(std::uint32_t level, const std::string& message) {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<std::size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const auto& line) {
            return line.first == level && line.second == message;
        }));
    }

private:
    // Not recursive: a method holding it must not call another that locks it.
    std::mutex m_lock;
    std::vector<std::pair<std::uint32_t, std::string>> m_lines;
};

constexpr std::uint32_t kErrorLevel = 1;
constexpr std::uint32_t kWarningLevel = 2;

// Initialised library with verbose logging into the capture, no producer
// loaded, no search settings and no test-producer configuration.
class VyxFixture : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("MOCKPRODUCER_CONFIG");
        vyxInit(16, &LogCapture::callback, nullptr);
        vyxReset();
        VYX::TLDiscovery::getInstance().addProducerPath("", true);
        // Comes last, so that messages from the initialisation and reset above do not count in the
        // test.
        LogCapture::instance().clear();
    }
    void TearDown() override {
        vyxReset();
        VYX::TLDiscovery::getInstance().addProducerPath("", true);
        unsetenv("MOCKPRODUCER_CONFIG");
    }

    LogCapture& log() { return LogCapture::instance(); }

    // Device discovery over exactly these paths (';'-separated).
    std::vector<vyxDeviceInfo> discover(const std::string& paths, vyxErr* result = nullptr) {
        // make_unique zeroes the structure, so numDevices is 0 if the call leaves it unwritten.
        auto info = std::make_unique<vyxDiscoveryInfo>();
        vyxErr r = vyxDiscoverDevices(info.get(), 500, nullptr, paths.c_str(), 1);
        // Passing `result` exposes the code but does not excuse an error: the expectation below
        // still fails the test for a nonzero value, though the list is returned.
        if (result) *result = r;
        EXPECT_EQ(r, 0);
        // The entries are copied into the vector, since `info` is freed on return.
        return {info->devices, info->devices + info->numDevices};
    }
    std::vector<vyxInterfaceInfo> discoverInterfaces(const std::string& paths) {
        auto info = std::make_unique<vyxInterfaceDiscoveryInfo>();
        EXPECT_EQ(vyxDiscoverTLInterfaces(info.get(), 500, nullptr, paths.c_str(), 1), 0);
        return {info->interfaces, info->interfaces + info->numInterfaces};
    }
    vyxHandle open(const vyxDeviceInfo& device, std::int32_t accessMode = 4) {
        // The expectation does not stop the test, so after a failed open the caller gets 0 unless
        // the call wrote something else.
        vyxHandle handle = 0;
        EXPECT_EQ(vyxOpenDevice(device.deviceID, device.interfaceID, &handle, 500, accessMode), 0);
        return handle;
    }
};

// Whether the dynamic loader still has this file loaded.
inline bool isLoaded(const std::string& path) {
    // RTLD_NOLOAD yields a handle only for a library already loaded, so asking never loads it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this the check itself
    // would keep the library loaded.
    dlclose(handle);
    return true;
}

// The control knobs of a loaded copy of the test producer.
class Knobs {
public:
    explicit Knobs(const std::string& path)
        : m_library(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)), control(m_library) {}
    // Until this runs, the object's own reference keeps the producer loaded, so isLoaded() stays
    // true for that path.
    ~Knobs() {
        if (m_library) dlclose(m_library);
    }
    Knobs(const Knobs&) = delete;
    Knobs& operator=(const Knobs&) = delete;
    // Check this before using `control`: the library handle is null when the producer was not
    // loaded at construction.
    bool ok() const { return m_library != nullptr && control.ok(); }

private:
    // Must stay declared before `control`: members are initialised in declaration order, and
    // `control` is built from this handle.
    void* m_library;

public:
    MockControl control;
};

}  // namespace vyx_test
