// Test support for the consumer tests: one copy of the mock producer driven through its raw
// GenTL functions, its camera description and the GenICam layer over its remote port.
#pragma once

#include <genapi/GenApi.h>
#include <gentl/gentl.h>
#include <mockproducer/control.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mockconsumer {

using namespace GenTL;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = getenv(name)) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// The GenTL functions of one loaded copy, resolved by name.
struct Api {
#define MEMBER(name) P##name name = nullptr;
    GENTL_FOR_EACH_FUNCTION(MEMBER)
#undef MEMBER
    void* lib = nullptr;

    explicit Api(const char* path) {
        lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
#define RESOLVE(name) name = reinterpret_cast<P##name>(dlsym(lib, #name));
        GENTL_FOR_EACH_FUNCTION(RESOLVE)
#undef RESOLVE
    }
    ~Api() {
        if (lib) dlclose(lib);
    }
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    std::string lastError() const {
        GC_ERROR code = 0;
        char text[1024] = {};
        size_t size = sizeof text;
        GCGetLastError(&code, text, &size);
        return text;
    }
};

// One copy of the producer, initialised, with its first camera open.
class Session {
public:
    explicit Session(const char* path, const std::string& config = "")
        : m_env("MOCKPRODUCER_CONFIG", config), api(path), ctl(api.lib) {}
    ~Session() {
        if (initialised) api.GCCloseLib();
    }

    // Returns an empty text or the first failure.
    std::string open(uint32_t deviceIndex = 0, DEVICE_ACCESS_FLAGS flags = DEVICE_ACCESS_EXCLUSIVE) {
        if (!api.lib) return "cannot load the producer: " + std::string(dlerror());
        if (GC_ERROR r = api.GCInitLib(); r != GC_ERR_SUCCESS)
            return "GCInitLib " + std::to_string(r) + ": " + api.lastError();
        initialised = true;
        bool8_t changed = 0;
        if (api.TLOpen(&tl) != GC_ERR_SUCCESS || api.TLUpdateInterfaceList(tl, &changed, 100) != GC_ERR_SUCCESS)
            return "TLOpen: " + api.lastError();
        char id[256];
        size_t size = sizeof id;
        if (api.TLGetInterfaceID(tl, 0, id, &size) != GC_ERR_SUCCESS ||
            api.TLOpenInterface(tl, id, &itf) != GC_ERR_SUCCESS ||
            api.IFUpdateDeviceList(itf, &changed, 100) != GC_ERR_SUCCESS)
            return "interface: " + api.lastError();
        size = sizeof id;
        if (api.IFGetDeviceID(itf, deviceIndex, id, &size) != GC_ERR_SUCCESS ||
            api.IFOpenDevice(itf, id, flags, &dev) != GC_ERR_SUCCESS || api.DevGetPort(dev, &port) != GC_ERR_SUCCESS)
            return "device: " + api.lastError();
        bool8_t flag = 0;
        size = 1;
        INFO_DATATYPE type;
        if (api.GCGetPortInfo(port, PORT_INFO_BIG_ENDIAN, &type, &flag, &size) != GC_ERR_SUCCESS)
            return "port: " + api.lastError();
        big = flag != 0;
        return {};
    }

    // A 32-bit camera register as a host value, in either port byte order.
    uint32_t read32(uint64_t address) {
        uint32_t v = 0;
        size_t size = 4;
        EXPECT_EQ(api.GCReadPort(port, address, &v, &size), GC_ERR_SUCCESS) << api.lastError();
        return big ? __builtin_bswap32(v) : v;
    }
    GC_ERROR write32(uint64_t address, uint32_t v) {
        size_t size = 4;
        if (big) v = __builtin_bswap32(v);
        return api.GCWritePort(port, address, &v, &size);
    }

    ScopedEnv m_env;
    Api api;
    MockControl ctl;
    bool initialised = false;
    TL_HANDLE tl = nullptr;
    IF_HANDLE itf = nullptr;
    DEV_HANDLE dev = nullptr;
    PORT_HANDLE port = nullptr;
    bool big = false;
};

#define OPEN_OR_FAIL(s, ...)                     \
    do {                                         \
        std::string why = (s).open(__VA_ARGS__); \
        ASSERT_EQ(why, "");                      \
    } while (0)

// What a consumer does with the port's URLs: the first one that yields text.
std::string retrieveXml(Api& api, PORT_HANDLE port, std::vector<std::string>* urlsSeen = nullptr);

// The remote port as GenApi sees it.
class RemotePort : public GenApi::IPort {
public:
    RemotePort(Api& api, PORT_HANDLE port) : m_api(api), m_port(port) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override {
        size_t size = static_cast<size_t>(length);
        if (m_api.GCReadPort(m_port, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS)
            throw std::runtime_error("read: " + m_api.lastError());
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        size_t size = static_cast<size_t>(length);
        if (m_api.GCWritePort(m_port, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS)
            throw std::runtime_error("write: " + m_api.lastError());
    }

private:
    Api& m_api;
    PORT_HANDLE m_port;
};

// The camera's description as a node map on `port`; empty when it does not load or connect.
std::unique_ptr<GenApi::INodeMap> nodeMapOf(Session& s, RemotePort& port);

// A data stream with its new-buffer event and the buffers announced to it.
struct StreamSetup {
    DS_HANDLE ds = nullptr;
    EVENT_HANDLE ev = nullptr;
    std::vector<BUFFER_HANDLE> buffers;
};

// Opens Stream0 with `count` buffers of the payload size, queued if asked.
void openStream(Session& s, StreamSetup& st, size_t count, bool queue);

template <class T>
T bufferInfo(Session& s, DS_HANDLE ds, BUFFER_HANDLE b, BUFFER_INFO_CMD cmd) {
    T v{};
    size_t size = sizeof v;
    INFO_DATATYPE t;
    EXPECT_EQ(s.api.DSGetBufferInfo(ds, b, cmd, &t, &v, &size), GC_ERR_SUCCESS) << cmd;
    return v;
}

uint64_t streamInfo(Session& s, DS_HANDLE ds, STREAM_INFO_CMD cmd);

}  // namespace mockconsumer
