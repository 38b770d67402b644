// Drives the mock producer the way a GenTL consumer does: through its raw C
// functions (dlopen + dlsym), the camera description through the port, the
// GenICam layer on top of the remote port, and the test knobs behind it.
#include <genapi/GenApi.h>
#include <gentl/gentl.h>
#include <mockproducer/control.h>

#include <gtest/gtest.h>
#include <zip.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace GenTL;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The caller keeps ownership of the name: only the pointer is stored, and the destructor uses
    // it again, so it has to stay valid that long. The tests pass string literals.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid once the variable changes.
        if (const char* old = getenv(name)) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    // Restores the state exactly as found. Objects for the same variable have to end in the
    // reverse order of their creation, as nested scopes do, or an outer value would be lost.
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    // Empty means the variable was not set at all, which differs from being set to an empty text:
    // the first is undone with unsetenv, the second with setenv.
    std::optional<std::string> m_old;
};

// The GenTL functions of one loaded copy, resolved by name.
struct Api {
// The function list is expanded twice, here into one null pointer member per function and in the
// constructor into one lookup per member. A function added to the list therefore gets both, and
// the two cannot drift apart.
#define MEMBER(name) P##name name = nullptr;
    GENTL_FOR_EACH_FUNCTION(MEMBER)
#undef MEMBER
    void* lib = nullptr;

    // Loading can fail without an exception: lib and all function pointers then stay null, so the
    // caller has to test lib before using a pointer. Session::open does this first.
    explicit Api(const char* path) {
        // RTLD_LOCAL keeps the symbols of this copy out of the global scope. The copies export the
        // same GenTL names, and each Api must reach only its own.
        lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
// The stringised name is what dlsym looks for. A function that the copy does not export leaves its
// pointer null, so one missing export does not stop the others from being usable.
#define RESOLVE(name) name = reinterpret_cast<P##name>(dlsym(lib, #name));
        GENTL_FOR_EACH_FUNCTION(RESOLVE)
#undef RESOLVE
    }
    // Only unloads the library. Closing an initialised producer with GCCloseLib is the task of the
    // owner and must come first, since the function pointers dangle after dlclose.
    ~Api() {
        if (lib) dlclose(lib);
    }
    // The object owns the dlopen handle; a copy would call dlclose a second time for one load.
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Gives the text of the latest failure, so it has to be called before another failing call
    // replaces it. Needs a loaded library, as it goes through a resolved pointer.
    std::string lastError() const {
        GC_ERROR code = 0;
        // Zeroed so that the result is an empty string, not garbage, if the call below writes
        // nothing.
        char text[1024] = {};
        size_t size = sizeof text;
        GCGetLastError(&code, text, &size);
        return text;
    }
};

// One copy of the producer, initialised, with its first camera open.
class Session {
public:
    // Member order matters here: the environment variable is set before the library is loaded and
    // initialised, and ctl is built from the handle that api has just opened. Nothing is opened
    // yet; that is left to open(), which can report why it failed.
    explicit Session(const char* path, const std::string& config = "")
        : m_env("MOCKPRODUCER_CONFIG", config), api(path), ctl(api.lib) {}
    // Runs before the members are destroyed, so the producer is closed while its library is still
    // loaded; then api unloads it and m_env puts the variable back. The handles are not closed one
    // by one.
    ~Session() {
        if (initialised) api.GCCloseLib();
    }

    // Returns an empty text or the first failure.
    std::string open(uint32_t deviceIndex = 0, DEVICE_ACCESS_FLAGS flags = DEVICE_ACCESS_EXCLUSIVE) {
        // Each step needs the handle of the one before, so the chain stops at the first failure
        // and hands back the name of the step with the producer's own text.
        if (!api.lib) return "cannot load the producer: " + std::string(dlerror());
        if (GC_ERROR r = api.GCInitLib(); r != GC_ERR_SUCCESS)
            return "GCInitLib " + std::to_string(r) + ": " + api.lastError();
        // Set right after the init and not at the end, so that the destructor closes the library
        // even when one of the following steps fails.
        initialised = true;
        bool8_t changed = 0;
        // The list has to be updated before an ID can be asked for: a freshly opened system lists
        // no interfaces. The || operators keep the order and skip the update when the open fails.
        if (api.TLOpen(&tl) != GC_ERR_SUCCESS || api.TLUpdateInterfaceList(tl, &changed, 100) != GC_ERR_SUCCESS)
            return "TLOpen: " + api.lastError();
        char id[256];
        size_t size = sizeof id;
        if (api.TLGetInterfaceID(tl, 0, id, &size) != GC_ERR_SUCCESS ||
            api.TLOpenInterface(tl, id, &itf) != GC_ERR_SUCCESS ||
            api.IFUpdateDeviceList(itf, &changed, 100) != GC_ERR_SUCCESS)
            return "interface: " + api.lastError();
        // The size is both input and output. It now holds the length of the interface ID and must
        // be set back to the full capacity before the device ID is fetched into the same array.
        size = sizeof id;
        if (api.IFGetDeviceID(itf, deviceIndex, id, &size) != GC_ERR_SUCCESS ||
            api.IFOpenDevice(itf, id, flags, &dev) != GC_ERR_SUCCESS || api.DevGetPort(dev, &port) != GC_ERR_SUCCESS)
            return "device: " + api.lastError();
        bool8_t flag = 0;
        size = 1;
        INFO_DATATYPE type;
        // The byte order is asked for once and kept in big; read32 and write32 depend on it, so
        // they are of use only after open() has succeeded.
        if (api.GCGetPortInfo(port, PORT_INFO_BIG_ENDIAN, &type, &flag, &size) != GC_ERR_SUCCESS)
            return "port: " + api.lastError();
        big = flag != 0;
        return {};
    }

    // A 32-bit camera register as a host value, in either port byte order.
    uint32_t read32(uint64_t address) {
        // Starts at 0 because a failed read still returns: it records a test failure that does not
        // end the test, and the caller gets 0.
        uint32_t v = 0;
        size_t size = 4;
        EXPECT_EQ(api.GCReadPort(port, address, &v, &size), GC_ERR_SUCCESS) << api.lastError();
        // The port hands out raw bytes. On a little-endian host a big-endian 128 arrives as 00 00
        // 00 80 and loads as 0x80000000; the swap makes it 128 again.
        return big ? __builtin_bswap32(v) : v;
    }
    // Returns the producer's status instead of checking it, because many tests write values that
    // must be refused and compare the error code.
    GC_ERROR write32(uint64_t address, uint32_t v) {
        size_t size = 4;
        if (big) v = __builtin_bswap32(v);
        return api.GCWritePort(port, address, &v, &size);
    }

    // The first three members must stay in this order: the constructor needs environment, library
    // and control in sequence, and destruction in reverse keeps the variable set until the library
    // is gone.
    ScopedEnv m_env;
    Api api;
    MockControl ctl;
    // True only after a successful GCInitLib; it decides whether the destructor calls GCCloseLib.
    bool initialised = false;
    TL_HANDLE tl = nullptr;
    IF_HANDLE itf = nullptr;
    DEV_HANDLE dev = nullptr;
    PORT_HANDLE port = nullptr;
    bool big = false;
};

// A macro and not a function, because ASSERT_EQ returns only from the function it stands in.
// Expanded in the test body it ends the whole test, so nothing goes on with null handles. The
// do/while makes it one statement, and keeps the name why out of the test's scope.
#define OPEN_OR_FAIL(s, ...)                     \
    do {                                         \
        std::string why = (s).open(__VA_ARGS__); \
        ASSERT_EQ(why, "");                      \
    } while (0)

// What a consumer does with the port's URLs: the first one that yields text.
std::string retrieveXml(Api& api, PORT_HANDLE port, std::vector<std::string>* urlsSeen = nullptr) {
    // A port that cannot tell its number of URLs gives an empty result, the same as a port with
    // none that can be used.
    uint32_t n = 0;
    if (api.GCGetNumPortURLs(port, &n) != GC_ERR_SUCCESS) return {};
    for (uint32_t i = 0; i < n; ++i) {
        char url[2048] = {};
        size_t size = sizeof url;
        INFO_DATATYPE type;
        // One URL that fails is skipped, not fatal: the loop tries the next one, and an empty text
        // comes back only when no URL has delivered.
        if (api.GCGetPortURLInfo(port, i, URL_INFO_URL, &type, url, &size) != GC_ERR_SUCCESS) continue;
        std::string u = url;
        // Recorded before the attempt, so the list also holds URLs that lead nowhere. URLs after
        // the one that delivers are not in it, because the function returns there.
        if (urlsSeen) urlsSeen->push_back(u);
        std::string prefix = u.substr(0, 6);
        // The scheme is compared without regard to case, so "Local:" matches "LOCAL:". The cast to
        // unsigned char is needed because toupper is undefined for negative char values.
        for (char& c : prefix) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        std::string textOut;
        if (prefix == "LOCAL:") {
            // The form is Local:name;address;length with both numbers in hexadecimal. From
            // "Local:mock_camera.xml;10000000;" the name runs from index 6 to the first semicolon,
            // and the address is 0x10000000.
            size_t p1 = u.find(';', 6), p2 = u.find(';', p1 + 1);
            std::string file = u.substr(6, p1 - 6);
            uint64_t address = std::stoull(u.substr(p1 + 1, p2 - p1 - 1), nullptr, 16);
            size_t length = std::stoull(u.substr(p2 + 1), nullptr, 16);
            // One zero byte more than is read, so that a plain description can be taken as a C
            // string even if it has no terminator of its own.
            std::vector<char> data(length + 1, 0);
            size_t got = length;
            if (api.GCReadPort(port, address, data.data(), &got) != GC_ERR_SUCCESS) continue;
            // The file name in the URL decides whether the bytes are an archive; the content
            // itself is not examined.
            if (file.size() > 4 && file.substr(file.size() - 4) == ".zip") {
                zip_error_t err;
                // The 0 says that libzip must not free the memory. It stays with the vector, which
                // lives until the end of this block and so outlasts the archive closed below.
                zip_source_t* src = zip_source_buffer_create(data.data(), length, 0, &err);
                zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
                if (!za) continue;
                zip_stat_t st;
                // The archive is expected to hold the description as its first entry; its
                // uncompressed size gives the length of the string that is filled next.
                zip_stat_index(za, 0, 0, &st);
                std::string out(st.size, '\0');
                zip_file_t* zf = zip_fopen_index(za, 0, 0);
                zip_fread(zf, out.data(), st.size);
                zip_fclose(zf);
                zip_close(za);
                textOut = out;
            } else {
                textOut = data.data();
            }
        } else if (prefix == "FILE:/") {
            std::string encoded = u.substr(5);
            while (encoded.size() > 1 && encoded[1] == '/') encoded.erase(0, 1);
            std::string path;
            for (size_t k = 0; k < encoded.size(); ++k) {
                // The bound asks for two characters after the percent sign. "%20" becomes a space,
                // and k moves on by two here and by one in the loop; a percent sign too near the
                // end is kept as it is.
                if (encoded[k] == '%' && k + 2 < encoded.size()) {
                    path += static_cast<char>(std::stoi(encoded.substr(k + 1, 2), nullptr, 16));
                    k += 2;
                } else {
                    path += encoded[k];
                }
            }
            // A file that cannot be opened leaves the text empty, so the next URL gets its turn.
            std::ifstream f(path, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            textOut = ss.str();
        }
        // Schemes other than the two above also arrive here with an empty text, which is how a
        // leading http URL is passed over in favour of a later local one.
        if (!textOut.empty()) return textOut;
    }
    return {};
}

// The remote port as GenApi sees it.
class RemotePort : public GenApi::IPort {
public:
    // Keeps a reference to the Api and a bare handle and owns neither, so the Session behind them
    // has to outlive this object. A node map connected to it keeps using it as well; the tests
    // therefore declare the port before the map.
    RemotePort(Api& api, PORT_HANDLE port) : m_api(api), m_port(port) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    // Bytes pass through unchanged, whatever the port's byte order: turning them into numbers is
    // left to the GenICam layer and its description. Swapping here would do it twice.
    void Read(void* buffer, int64_t address, int64_t length) override {
        size_t size = static_cast<size_t>(length);
        // GenApi expects trouble as an exception, not as a status. This is what lets tests see a
        // failed register access as a throwing node.
        if (m_api.GCReadPort(m_port, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS)
            throw std::runtime_error("read: " + m_api.lastError());
    }
    // A write that the camera refuses throws out of the SetValue or Execute that caused it; the
    // EXPECT_ANY_THROW checks on refused commands depend on this.
    void Write(const void* buffer, int64_t address, int64_t length) override {
        size_t size = static_cast<size_t>(length);
        if (m_api.GCWritePort(m_port, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS)
            throw std::runtime_error("write: " + m_api.lastError());
    }

private:
    Api& m_api;
    PORT_HANDLE m_port;
};

// Fetches the text through the session's remote port but connects the nodes to the given object,
// so all later feature access runs through that object's Read and Write. The result points to it
// and must not be used after it is gone.
std::unique_ptr<GenApi::INodeMap> nodeMapOf(Session& s, RemotePort& port) {
    std::string xml = retrieveXml(s.api, s.port);
    GenApi::CNodeMapFactory factory(xml);
    std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap("Device"));
    // A map without its port could name features but not read them, so a failed connection gives
    // the same empty pointer as a failed load and callers need just one check.
    if (map && !map->Connect(&port, "Device")) map.reset();
    return map;
}

// ---------------------------------------------------------------- discovery and kinds

TEST(MockProducerDiscovery, ListsInterfacesAndDevicesAsConfigured) {
    struct Case {
        std::string config;
        uint32_t interfaces, devices;
    };
    // 20 devices is the largest number tried here; 21 is refused in the configuration test. With
    // no interfaces the device count of 1 plays no part, since the expected total is 0 * 1 = 0.
    for (const Case& c : {Case{"", 1, 1}, Case{"interfaces=2;devices=3", 2, 3}, Case{"devices=20", 1, 20},
                          Case{"devices=0", 1, 0}, Case{"interfaces=0", 0, 1}}) {
        SCOPED_TRACE(c.config);
        // Declared before the Api so that the variable is set when the copy starts up and is put
        // back only after it has been unloaded.
        ScopedEnv env("MOCKPRODUCER_CONFIG", c.config);
        Api api(MOCKPRODUCER_MOCKPRODUCER_CTI);
        ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS) << api.lastError();
        TL_HANDLE tl;
        ASSERT_EQ(api.TLOpen(&tl), GC_ERR_SUCCESS);
        // Starts at a value that is never expected, so the 0 below proves that the call wrote its
        // result.
        uint32_t n = 99;
        ASSERT_EQ(api.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
        EXPECT_EQ(n, 0u) << "nothing is listed before the first update";
        bool8_t changed = 0;
        ASSERT_EQ(api.TLUpdateInterfaceList(tl, &changed, 100), GC_ERR_SUCCESS);
        // The first update reports a change even for the case without interfaces, where the list
        // stays empty.
        EXPECT_EQ(changed, 1);
        ASSERT_EQ(api.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
        // ASSERT, because the loop below asks for exactly this many IDs.
        ASSERT_EQ(n, c.interfaces);
        std::vector<std::string> serials;
        for (uint32_t i = 0; i < n; ++i) {
            char id[256];
            size_t size = sizeof id;
            ASSERT_EQ(api.TLGetInterfaceID(tl, i, id, &size), GC_ERR_SUCCESS);
            IF_HANDLE itf;
            ASSERT_EQ(api.TLOpenInterface(tl, id, &itf), GC_ERR_SUCCESS);
            ASSERT_EQ(api.IFUpdateDeviceList(itf, &changed, 100), GC_ERR_SUCCESS);
            uint32_t devices = 0;
            ASSERT_EQ(api.IFGetNumDevices(itf, &devices), GC_ERR_SUCCESS);
            ASSERT_EQ(devices, c.devices);
            for (uint32_t j = 0; j < devices; ++j) {
                char dev[256];
                size = sizeof dev;
                ASSERT_EQ(api.IFGetDeviceID(itf, j, dev, &size), GC_ERR_SUCCESS);
                char serial[64] = {};
                size = sizeof serial;
                INFO_DATATYPE type;
                ASSERT_EQ(api.IFGetDeviceInfo(itf, dev, DEVICE_INFO_SERIAL_NUMBER, &type, serial, &size),
                          GC_ERR_SUCCESS);
                // Collected interface by interface, in index order; the check of the numbering
                // below depends on that.
                serials.push_back(serial);
            }
            char none[64];
            size = sizeof none;
            // The index one past the last device, so also index 0 when the interface has none.
            EXPECT_EQ(api.IFGetDeviceID(itf, devices, none, &size), GC_ERR_INVALID_INDEX);
        }
        ASSERT_EQ(serials.size(), size_t(c.interfaces) * c.devices);
        for (size_t k = 0; k < serials.size(); ++k) {
            char want[32];
            // Serials count from 1 and run on across interfaces. With two interfaces of three
            // devices, k = 3 is the first device of the second interface and must be 41040004.
            snprintf(want, sizeof want, "4104%04zu", k + 1);
            EXPECT_EQ(serials[k], want);
        }
        MockControl ctl(api.lib);
        ASSERT_TRUE(ctl.ok());
        // The control counts cameras over all interfaces, 6 for two times three, without needing
        // any of them to be open.
        EXPECT_EQ(ctl.device_count(), static_cast<int32_t>(serials.size()));
        // Called by hand because this test uses Api directly, whose destructor only unloads the
        // library.
        EXPECT_EQ(api.GCCloseLib(), GC_ERR_SUCCESS);
    }
}

TEST(MockProducerDiscovery, DevicesThatComeAndGoShowAtTheNextUpdate) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=3");
    OPEN_OR_FAIL(s);
    auto update = [&] {
        // 2 is neither of the two possible answers, so a call that leaves the flag alone cannot
        // pass for either.
        bool8_t changed = 2;
        EXPECT_EQ(s.api.IFUpdateDeviceList(s.itf, &changed, 100), GC_ERR_SUCCESS);
        uint32_t n = 0;
        EXPECT_EQ(s.api.IFGetNumDevices(s.itf, &n), GC_ERR_SUCCESS);
        return std::pair<int, uint32_t>(changed, n);
    };
    // Session::open has already updated this list, so a further update finds the three devices and
    // no change.
    EXPECT_EQ(update(), (std::pair<int, uint32_t>(0, 3)));
    // The knob alters what the next update finds. That update reports the change once, as (1, 1);
    // the one after it sees the same single device and reports none.
    ASSERT_EQ(s.ctl.set_listed_devices(0, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(update(), (std::pair<int, uint32_t>(1, 1)));
    EXPECT_EQ(update(), (std::pair<int, uint32_t>(0, 1)));
    char id[64];
    size_t size = sizeof id;
    INFO_DATATYPE t;
    // The third device dropped out of the list with the update, so its ID is unknown although the
    // camera was configured.
    EXPECT_EQ(s.api.IFGetDeviceInfo(s.itf, "MockDev_41040003", DEVICE_INFO_VENDOR, &t, id, &size), GC_ERR_INVALID_ID);
    ASSERT_EQ(s.ctl.set_listed_devices(0, 3), GC_ERR_SUCCESS);
    EXPECT_EQ(update(), (std::pair<int, uint32_t>(1, 3)));
    // At most the configured three can be listed. The second refusal is about the interface: index
    // 1 does not exist with the single default interface.
    EXPECT_EQ(s.ctl.set_listed_devices(0, 4), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(s.ctl.set_listed_devices(1, 0), GC_ERR_INVALID_INDEX);
}

TEST(MockProducerDiscovery, DeviceInfoAndAccessStatus) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "vendor=QAR Optics;model=LS 8k;tsfreq=125000000");
    OPEN_OR_FAIL(s);
    char id[256];
    size_t size = sizeof id;
    ASSERT_EQ(s.api.IFGetDeviceID(s.itf, 0, id, &size), GC_ERR_SUCCESS);
    // Reads one text property of the first device. A failed call is recorded and yields an empty
    // string, since the buffer starts zeroed.
    auto info = [&](DEVICE_INFO_CMD cmd) {
        char buf[256] = {};
        size_t n = sizeof buf;
        INFO_DATATYPE t;
        EXPECT_EQ(s.api.IFGetDeviceInfo(s.itf, id, cmd, &t, buf, &n), GC_ERR_SUCCESS);
        return std::string(buf);
    };
    EXPECT_EQ(info(DEVICE_INFO_VENDOR), "QAR Optics");
    EXPECT_EQ(info(DEVICE_INFO_MODEL), "LS 8k");
    EXPECT_EQ(info(DEVICE_INFO_TLTYPE), "GEV");
    int32_t status = 0;
    size = sizeof status;
    INFO_DATATYPE t;
    ASSERT_EQ(s.api.IFGetDeviceInfo(s.itf, id, DEVICE_INFO_ACCESS_STATUS, &t, &status, &size), GC_ERR_SUCCESS);
    // The device is open in this very session, with the exclusive access that open() asks for by
    // default, and that is what the status reflects.
    EXPECT_EQ(status, DEVICE_ACCESS_STATUS_OPEN_READWRITE);
    uint64_t freq = 0;
    size = sizeof freq;
    ASSERT_EQ(s.api.IFGetDeviceInfo(s.itf, id, DEVICE_INFO_TIMESTAMP_FREQUENCY, &t, &freq, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(freq, 125000000u);
    // Four bytes cannot hold "QAR Optics", which needs ten characters and a terminator. The call
    // must fail and still report 11, so that a consumer can come back with a large enough buffer.
    char small[4];
    size = sizeof small;
    EXPECT_EQ(s.api.IFGetDeviceInfo(s.itf, id, DEVICE_INFO_VENDOR, &t, small, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, std::strlen("QAR Optics") + 1) << "the needed size comes back";
    EXPECT_EQ(s.api.IFGetDeviceInfo(s.itf, "nosuchdevice", DEVICE_INFO_VENDOR, &t, small, &size), GC_ERR_INVALID_ID);

    // The camera's own texts say the same.
    RemotePort port(s.api, s.port);
    // The same vendor and serial are now read from the camera's registers through its description,
    // a different path from the device list used above.
    auto map = nodeMapOf(s, port);
    ASSERT_TRUE(map);
    EXPECT_EQ(GenApi::CStringPtr(map->GetNode("DeviceVendorName"))->GetValue(), "QAR Optics");
    EXPECT_EQ(GenApi::CStringPtr(map->GetNode("DeviceSerialNumber"))->GetValue(), "41040001");
}

TEST(MockProducerVariants, EachCopyReportsItsProducerKind) {
    struct Case {
        const char* path;
        const char* config;
        const char* id;
    };
    // The first four rows show the ID that each copy has by itself. The last one shows that the id
    // key replaces it on an otherwise plain copy, upper case included.
    for (const Case& c : {Case{MOCKPRODUCER_MOCKPRODUCER_CTI, "", "mockproducer.cti"},
                          Case{MOCKPRODUCER_GEVTLS2I_CTI, "", "gevtls2i.cti"},
                          Case{MOCKPRODUCER_MOCK_KITHARA_CTI, "", "mock_kithara_producer.cti"},
                          Case{MOCKPRODUCER_TAVRIN_PRODUCER_CTI, "", "tavrin_producer.cti"},
                          Case{MOCKPRODUCER_MOCKPRODUCER_CTI, "id=GEVTLS2I.CTI", "GEVTLS2I.CTI"}}) {
        SCOPED_TRACE(c.path);
        Session s(c.path, c.config);
        OPEN_OR_FAIL(s);
        char id[256] = {};
        size_t size = sizeof id;
        INFO_DATATYPE t;
        // The size was set to the buffer's capacity before the call; it is reset again for the
        // path, because the call writes the length of its answer into it.
        ASSERT_EQ(s.api.GCGetInfo(TL_INFO_ID, &t, id, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(id, c.id);
        EXPECT_EQ(t, INFO_DATATYPE_STRING);
        char path[1024] = {};
        size = sizeof path;
        ASSERT_EQ(s.api.GCGetInfo(TL_INFO_PATHNAME, &t, path, &size), GC_ERR_SUCCESS);
        // The reported path is the one given to dlopen, also in the row where the ID has been
        // replaced.
        EXPECT_STREQ(path, c.path);
    }
}

TEST(MockProducerVariants, MissingExportsAreMissing) {
    struct Case {
        const char* path;
        const char* symbol;
        bool present;
    };
    // Most copies appear with both a missing and a present symbol. The present one shows that a
    // gap is a single left-out function and not a library that exports nothing.
    for (const Case& c : {Case{MOCKPRODUCER_MOCK_NOINIT_CTI, "GCInitLib", false},
                          Case{MOCKPRODUCER_MOCK_NOINIT_CTI, "GCCloseLib", true},
                          Case{MOCKPRODUCER_MOCK_NOEVENTDATA_CTI, "EventGetData", false},
                          Case{MOCKPRODUCER_MOCK_NOEVENTDATA_CTI, "EventKill", true},
                          Case{MOCKPRODUCER_MOCKPRODUCER_CTI, "tavrinStartRecording", false},
                          Case{MOCKPRODUCER_TAVRIN_PRODUCER_CTI, "tavrinIsRecordingAvailable", true},
                          Case{MOCKPRODUCER_TAVRIN_PRODUCER_CTI, "tavrinSetFrameRate", true},
                          Case{MOCKPRODUCER_TAVRIN_PARTIAL_CTI, "tavrinIsRecordingAvailable", false},
                          Case{MOCKPRODUCER_TAVRIN_PARTIAL_CTI, "tavrinSetFrameRate", false},
                          Case{MOCKPRODUCER_TAVRIN_PARTIAL_CTI, "tavrinStartRecording", true}}) {
        SCOPED_TRACE(std::string(c.path) + " " + c.symbol);
        // Opened directly, since the rows also name functions outside GenTL and only need dlsym to
        // say whether a symbol exists. Nothing is initialised, so closing the handle is all the
        // cleanup there is.
        void* lib = dlopen(c.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        EXPECT_EQ(dlsym(lib, c.symbol) != nullptr, c.present);
        dlclose(lib);
    }
    // Without GCInitLib nothing else can be used.
    Api api(MOCKPRODUCER_MOCK_NOINIT_CTI);
    TL_HANDLE tl;
    // GCInitLib is a null pointer in this Api and must not be called. The remaining functions do
    // resolve, and TLOpen has to answer with an error.
    EXPECT_EQ(api.TLOpen(&tl), GC_ERR_NOT_INITIALIZED);
}

TEST(MockProducerVariants, TavrinFunctionsRecordTheirCallsAndAnswerTheStatusKnob) {
    Session s(MOCKPRODUCER_TAVRIN_PRODUCER_CTI);
    OPEN_OR_FAIL(s);
    // Returns an untyped address. The aliases below have to match the real signatures, because
    // nothing checks the casts.
    auto fn = [&](const char* name) { return dlsym(s.api.lib, name); };
    using Status0 = int32_t (*)();
    using StatusU32 = int32_t (*)(uint32_t);
    using StatusIdxP = int32_t (*)(uint32_t, uint64_t);
    using ReadP = uint64_t (*)(uint64_t);
    using Avail = bool (*)();
    // The log is compared as a whole at the end, so it has to start out empty.
    s.ctl.tavrin_clear_log();
    EXPECT_EQ(reinterpret_cast<Status0>(fn("tavrinStartRecording"))(), 0);
    // Three answers in one call: 5 comes back from the status functions, the 0 makes the
    // availability query false, and the last value is what a read returns. The start above ran
    // before this and still gave 0.
    s.ctl.tavrin_set(5, 0, 0xABCDEF0123ull);
    EXPECT_EQ(reinterpret_cast<StatusU32>(fn("tavrinSetFrameRate"))(30), 5);
    EXPECT_EQ(reinterpret_cast<StatusIdxP>(fn("tavrinGetRecordingData"))(2, 0x10), 5);
    EXPECT_EQ(reinterpret_cast<ReadP>(fn("tavrinReadRecording"))(0x20), 0xABCDEF0123ull);
    EXPECT_FALSE(reinterpret_cast<Avail>(fn("tavrinIsRecordingAvailable"))());
    char log[512];
    // The returned length does not count the terminator. The log holds one line per call in call
    // order, with the 64-bit arguments in hexadecimal (0x10) and the 32-bit ones in decimal (30).
    size_t n = s.ctl.tavrin_log(log, sizeof log);
    EXPECT_EQ(n, std::strlen(log));
    EXPECT_STREQ(log,
                 "tavrinStartRecording()\n"
                 "tavrinSetFrameRate(30)\n"
                 "tavrinGetRecordingData(2,0x10)\n"
                 "tavrinReadRecording(0x20)\n"
                 "tavrinIsRecordingAvailable()\n");
}

TEST(MockProducerVariants, BadConfigurationIsRefusedWithTheKeyNamed) {
    struct Case {
        const char* config;
        const char* mention;
    };
    // The rows cover a value out of range, an unknown word, an unknown key, an entry without "=",
    // and lists with an empty item such as "A++B" or "2.0+". The error text has to contain the
    // second string, so that a mistyped configuration can be found from the message alone.
    for (const Case& c :
         {Case{"devices=21", "devices"}, Case{"endian=middle", "endian"}, Case{"colour=blue", "unknown key 'colour'"},
          Case{"url=ftp", "url"}, Case{"width=100", "width"}, Case{"devices", "not key=value"},
          Case{"without=Acquisition Abort", "without"}, Case{"without=A++B", "without"}, Case{"maintpw=1", "maintpw"},
          Case{"maintpw=123456789", "maintpw"}, Case{"maintpw=xyz", "maintpw"}, Case{"firmware=2.0+", "firmware"}}) {
        SCOPED_TRACE(c.config);
        ScopedEnv env("MOCKPRODUCER_CONFIG", c.config);
        Api api(MOCKPRODUCER_MOCKPRODUCER_CTI);
        // A refused configuration leaves the copy uninitialised. TLOpen confirms it below, and
        // there is nothing for GCCloseLib to close.
        EXPECT_EQ(api.GCInitLib(), GC_ERR_INVALID_PARAMETER);
        EXPECT_NE(api.lastError().find(c.mention), std::string::npos) << api.lastError();
        TL_HANDLE tl;
        EXPECT_EQ(api.TLOpen(&tl), GC_ERR_NOT_INITIALIZED);
    }
    // The copy's own variable is read after the common one and wins.
    ScopedEnv common("MOCKPRODUCER_CONFIG", "devices=2");
    // Both variables name the same key with different values, so the device count of 3 shows which
    // one took effect; 2 would mean the common one had won.
    ScopedEnv own("MOCKPRODUCER_CONFIG_TAVRIN", "devices=3");
    Api api(MOCKPRODUCER_TAVRIN_PRODUCER_CTI);
    ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(MockControl(api.lib).device_count(), 3);
    // Must come before the end of the scope, where the Api unloads the library.
    api.GCCloseLib();
}

// ---------------------------------------------------------------- descriptions

TEST(MockProducerDescription, EveryUrlKindServesTheCameraDescription) {
    struct Case {
        const char* config;
        const char* firstUrlStart;
        bool served;
    };
    // The unserved row lists only an http URL, which retrieveXml does not follow. In the last row
    // a local URL comes second, and reaching it shows that the first does not end the search.
    for (const Case& c : {Case{"url=local", "Local:mock_camera.xml;10000000;", true},
                          Case{"url=zip", "Local:mock_camera.zip;18000000;", true}, Case{"url=file", "file:///", true},
                          Case{"url=other", "http://", false}, Case{"url=other+local", "http://", true}}) {
        SCOPED_TRACE(c.config);
        Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, c.config);
        OPEN_OR_FAIL(s);
        std::vector<std::string> urls;
        std::string xml = retrieveXml(s.api, s.port, &urls);
        ASSERT_FALSE(urls.empty());
        // rfind with start position 0 can match only at the beginning, so a result of 0 means that
        // the URL starts with the expected text.
        EXPECT_EQ(urls[0].rfind(c.firstUrlStart, 0), 0u) << urls[0];
        if (!c.served) {
            EXPECT_EQ(xml, "");
            // An empty text cannot be parsed, so the rest of the checks are left out for this row.
            continue;
        }
        EXPECT_NE(xml.find("<RegisterDescription"), std::string::npos);
        EXPECT_EQ(xml.find('@'), std::string::npos) << "every placeholder is filled in";
        // The description is one the GenICam layer accepts, with the features
        // the consumers rely on.
        GenApi::CNodeMapFactory factory(xml);
        std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap("Device"));
        ASSERT_TRUE(map);
        // Only the presence of the nodes is checked; the map is not connected to a port, so no
        // register is read here.
        for (const char* name : {"Width",
                                 "Height",
                                 "PixelFormat",
                                 "PayloadSize",
                                 "AcquisitionStart",
                                 "AcquisitionStop",
                                 "TLParamsLocked",
                                 "DeviceSerialNumber",
                                 "DeviceVendorName",
                                 "DeviceModelName",
                                 "ExposureTime",
                                 "GevSCPSPacketSize",
                                 "RegionSelector",
                                 "RegionMode",
                                 "OffsetX",
                                 "ImageCalibrationMode",
                                 "LUTSelector",
                                 "LUTEnable",
                                 "UserSetSelector",
                                 "UserSetLoad",
                                 "FileSelector",
                                 "FileOperationSelector",
                                 "FileOpenMode",
                                 "FileAccessOffset",
                                 "FileAccessLength",
                                 "FileAccessBuffer",
                                 "FileOperationExecute",
                                 "FileOperationResult",
                                 "FileOperationStatus",
                                 "FileSize",
                                 "FileChecksum",
                                 "DeviceHealthCounter",
                                 "DeviceLinkHeartbeatTimeout"})
            EXPECT_NE(map->GetNode(name), nullptr) << name;
    }
}

TEST(MockProducerDescription, LocalModulesServeTheirOwnDescriptions) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "url=zip");
    OPEN_OR_FAIL(s);
    DS_HANDLE ds;
    // The stream module has a port of its own that exists only while a stream is open, hence this
    // call before the table that uses ds.
    ASSERT_EQ(s.api.DevOpenDataStream(s.dev, "Stream0", &ds), GC_ERR_SUCCESS);
    struct Case {
        void* port;
        const char* portName;
        const char* feature;
    };
    // GenTL handles are all plain void pointers, so system, interface, device, stream and remote
    // camera fit one column and go through the same port functions. Each row names a feature to
    // look for in that module's description.
    for (const Case& c : {Case{s.tl, "TLPort", "EnableKitharaIncreasedInterruptInterval"},
                          Case{s.itf, "InterfacePort", "InterfaceID"}, Case{s.dev, "DevicePort", "GVCPAckTimeout"},
                          Case{ds, "StreamPort", "PaketLoss"}, Case{s.port, "Device", "Width"}}) {
        SCOPED_TRACE(c.portName);
        char name[64] = {};
        size_t size = sizeof name;
        INFO_DATATYPE t;
        ASSERT_EQ(s.api.GCGetPortInfo(c.port, PORT_INFO_PORTNAME, &t, name, &size), GC_ERR_SUCCESS);
        // The name matters beyond this check: it is the one a consumer passes to Connect for this
        // module, as done for "StreamPort" below.
        EXPECT_STREQ(name, c.portName);
        std::string xml = retrieveXml(s.api, c.port);
        GenApi::CNodeMapFactory factory(xml);
        std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap("Device"));
        ASSERT_TRUE(map);
        EXPECT_NE(map->GetNode(c.feature), nullptr);
    }
    // Local module features are live registers too.
    std::string xml = retrieveXml(s.api, ds);
    GenApi::CNodeMapFactory factory(xml);
    std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap("Device"));
    // The same adapter that serves the camera works for the stream, because it only needs an Api
    // and a handle that acts as a port.
    RemotePort port(s.api, ds);
    ASSERT_TRUE(map->Connect(&port, "StreamPort"));
    EXPECT_EQ(GenApi::CStringPtr(map->GetNode("StreamID"))->GetValue(), "Stream0");
    GenApi::CBooleanPtr filter = map->GetNode("EnableFilterDriver");
    filter->SetValue(true);
    // IgnoreCache is true, so the answer comes from the stream's register and shows that the write
    // arrived there.
    EXPECT_TRUE(filter->GetValue(false, true));
}

// ---------------------------------------------------------------- camera registers

TEST(MockProducerCamera, WidthThroughTheGenICamLayerOnEitherByteOrder) {
    for (const char* config : {"endian=little", "endian=big"}) {
        SCOPED_TRACE(config);
        Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, config);
        OPEN_OR_FAIL(s);
        bool big = std::string(config) == "endian=big";
        // Neither 0 nor 1, so the comparison below can hold only if the call has filled the flag
        // in.
        bool8_t flag = 2;
        size_t size = 1;
        INFO_DATATYPE t;
        ASSERT_EQ(s.api.GCGetPortInfo(s.port, PORT_INFO_BIG_ENDIAN, &t, &flag, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(flag, big ? 1 : 0);

        RemotePort port(s.api, s.port);
        auto map = nodeMapOf(s, port);
        ASSERT_TRUE(map);
        GenApi::CIntegerPtr width = map->GetNode("Width");
        GenApi::CIntegerPtr payload = map->GetNode("PayloadSize");
        EXPECT_EQ(width->GetValue(), 64);
        width->SetValue(128);
        uint32_t reg = 0;
        // The control reads the register past the port and gives a host value, so no byte order
        // comes into it. The same register is then read raw through the port for comparison.
        ASSERT_EQ(s.ctl.reg_get(0, 0x100, &reg), GC_ERR_SUCCESS);
        EXPECT_EQ(reg, 128u) << "the camera register holds what the node wrote";
        uint8_t raw[4];
        size = 4;
        ASSERT_EQ(s.api.GCReadPort(s.port, 0x100, raw, &size), GC_ERR_SUCCESS);
        // 128 fits one byte. Big-endian it is 00 00 00 80, with the value in raw[3] and a zero
        // beside it in raw[2]; little-endian it is 80 00 00 00, with the value in raw[0] and the
        // zero in raw[1].
        EXPECT_EQ(raw[big ? 2 : 1], 0) << "bytes in the port's own order";
        EXPECT_EQ(raw[big ? 3 : 0], 128);
        EXPECT_EQ(width->GetValue(false, true), 128);
        // 128 pixels by 4 lines at one byte give 512. Changing to Mono16 has to double this to
        // 1024, although only the format was written and not the payload size itself.
        EXPECT_EQ(payload->GetValue(), 128 * 4);
        GenApi::CEnumerationPtr(map->GetNode("PixelFormat"))->FromString("Mono16");
        EXPECT_EQ(payload->GetValue(), 128 * 4 * 2);
        GenApi::CFloatPtr exposure = map->GetNode("ExposureTime");
        exposure->SetValue(2500.5);
        EXPECT_DOUBLE_EQ(exposure->GetValue(false, true), 2500.5);

        // The camera itself refuses what the description would not offer.
        EXPECT_EQ(s.write32(0x100, 100), GC_ERR_INVALID_VALUE);
        GenApi::CIntegerPtr(map->GetNode("TLParamsLocked"))->SetValue(1);
        // 256 is a width the camera accepts elsewhere, so it is the lock that makes this throw.
        // The register must still hold 128 afterwards.
        EXPECT_ANY_THROW(width->SetValue(256));
        EXPECT_EQ(width->GetValue(false, true), 128);
    }
}

TEST(MockProducerCamera, SelectorsAddressTheirOwnRegisters) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI);
    OPEN_OR_FAIL(s);
    RemotePort port(s.api, s.port);
    auto map = nodeMapOf(s, port);
    ASSERT_TRUE(map);
    GenApi::CEnumerationPtr region = map->GetNode("RegionSelector");
    GenApi::CIntegerPtr offset = map->GetNode("OffsetX");
    // Region1 is written first and Region0 second. If the selector had no effect, both writes
    // would land in one register and the 64 would be lost.
    region->FromString("Region1");
    offset->SetValue(64);
    region->FromString("Region0");
    offset->SetValue(16);
    uint32_t r0 = 0, r1 = 0;
    s.ctl.reg_get(0, 0x160, &r0);
    // The regions' registers lie four bytes apart: 0x160 for Region0 and 0x164 for Region1.
    // Reading them through the control leaves the selector out of the check.
    s.ctl.reg_get(0, 0x164, &r1);
    EXPECT_EQ(r0, 16u);
    EXPECT_EQ(r1, 64u);

    GenApi::CEnumerationPtr lut = map->GetNode("LUTSelector");
    GenApi::CBooleanPtr enable = map->GetNode("LUTEnable");
    lut->FromString("PhotoResponseNonUniformityLUT2");
    enable->SetValue(true);
    lut->FromString("DarkSignalNonUniformityLUT1");
    // The flag was set for another table, so after the change of selector the same node must read
    // false.
    EXPECT_FALSE(enable->GetValue());
    uint32_t prnu2 = 0;
    // Each table has its own 32-bit register. Index 3 gives 0x180 + 12 = 0x18C, which must hold
    // the 1 written while PhotoResponseNonUniformityLUT2 was selected.
    s.ctl.reg_get(0, 0x180 + 4 * 3, &prnu2);
    EXPECT_EQ(prnu2, 1u);
    GenApi::CEnumerationPtr(map->GetNode("ImageCalibrationMode"))->FromString("Off");

    // A user set keeps what was saved and the Default set cannot be overwritten.
    GenApi::CIntegerPtr width = map->GetNode("Width");
    GenApi::CEnumerationPtr set = map->GetNode("UserSetSelector");
    set->FromString("UserSet1");
    // 256 is what gets saved. The 512 that follows makes a load that does nothing visible, since
    // the width would then stay at 512.
    width->SetValue(256);
    GenApi::CCommandPtr(map->GetNode("UserSetSave"))->Execute();
    width->SetValue(512);
    GenApi::CCommandPtr load = map->GetNode("UserSetLoad");
    load->Execute();
    EXPECT_TRUE(load->IsDone());
    // Read past the cache, because the load changes the register inside the camera and not through
    // this node.
    EXPECT_EQ(width->GetValue(false, true), 256);
    set->FromString("Default");
    EXPECT_ANY_THROW(GenApi::CCommandPtr(map->GetNode("UserSetSave"))->Execute());
}

TEST(MockProducerDescription, FeaturesLeftOutOfTheCamera) {
    // The plus sign separates the features to leave out; both must be gone from the map.
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "without=AcquisitionAbort+InfoBlockMode");
    OPEN_OR_FAIL(s);
    RemotePort port(s.api, s.port);
    auto map = nodeMapOf(s, port);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->GetNode("AcquisitionAbort"), nullptr);
    EXPECT_EQ(map->GetNode("InfoBlockMode"), nullptr);
    // Neighbours in the description and their categories are untouched.
    EXPECT_NE(map->GetNode("AcquisitionAbortReg"), nullptr);
    EXPECT_NE(map->GetNode("AcquisitionStop"), nullptr);
    EXPECT_NE(map->GetNode("DeviceErrorMessage"), nullptr);
    GenApi::CCategoryPtr category = map->GetNode("AcquisitionControl");
    ASSERT_TRUE(category);
    GenApi::FeatureList_t features;
    category->GetFeatures(features);
    // The category must not refer to the removed feature either; its own node list is walked
    // because GetNode above would not show a leftover link.
    for (GenApi::IValue* feature : features) EXPECT_NE(feature->GetNode()->GetName(), "AcquisitionAbort");
}

// With maintpw the register follows the camera's rule; the written values are kept at 0xA3E8.
TEST(MockProducerCamera, MaintenanceRuleAndFirmwarePerCamera) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=3;maintpw=C0FFEE;firmware=2.9.1+3.0.0");
    OPEN_OR_FAIL(s);
    struct Step {
        uint32_t written;
        uint32_t mode;
    };
    // A wrong value leaves the mode as it is: off in the first step and on in the fourth. Only the
    // configured value turns it on, and 1 turns it off again.
    for (const Step& step : {Step{0xBAD, 0}, Step{1, 0}, Step{0xC0FFEE, 1}, Step{0xBAD, 1}, Step{1, 0}}) {
        SCOPED_TRACE(step.written);
        // The write succeeds for a wrong value too, so its status says nothing about the mode.
        // Only reading the register back does, while 0xA3E8 returns the written value itself.
        ASSERT_EQ(s.write32(0xA3E4, step.written), GC_ERR_SUCCESS);
        EXPECT_EQ(s.read32(0xA3E4), step.mode);
        EXPECT_EQ(s.read32(0xA3E8), step.written);
    }
    // Two versions for three cameras: the list goes by camera index, and the last entry also
    // serves the cameras after it.
    const char* expected[] = {"2.9.1", "3.0.0", "3.0.0"};
    for (uint32_t camera = 0; camera < 3; ++camera) {
        char text[8] = {};
        for (uint32_t word = 0; word < 2; ++word) {
            uint32_t v = 0;
            // The text is spread over two 32-bit words at 0x460 and 0x464. The control gives them
            // as numbers, and copying their bytes in order puts the characters back together, as
            // in "2.9.1".
            ASSERT_EQ(s.ctl.reg_get(camera, 0x0460 + 4 * word, &v), GC_ERR_SUCCESS);
            std::memcpy(text + 4 * word, &v, 4);
        }
        // Ends the string even if both words were full of characters; EXPECT_STREQ would otherwise
        // read past the array.
        text[7] = '\0';
        EXPECT_STREQ(text, expected[camera]) << camera;
    }
}

TEST(MockProducerCamera, RegisterWindowsMaintenanceAndStopStatus) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "stop_polls=2;cmd_busy_reads=1");
    OPEN_OR_FAIL(s);
    // Write window: address, then value, lands in the named register.
    ASSERT_EQ(s.write32(0xA184, 0x0100), GC_ERR_SUCCESS);
    ASSERT_EQ(s.write32(0xA188, 256), GC_ERR_SUCCESS);
    uint32_t width = 0;
    s.ctl.reg_get(0, 0x100, &width);
    EXPECT_EQ(width, 256u);
    // Read window.
    ASSERT_EQ(s.write32(0xA18C, 0x0104), GC_ERR_SUCCESS);
    // Address 0x104 was chosen through 0xA18C, and its default of 4 now shows at 0xA190.
    EXPECT_EQ(s.read32(0xA190), 4u);
    // Points the read window at its own data register. Choosing it is accepted, but the read has
    // to fail with an address error instead of following itself without end.
    ASSERT_EQ(s.write32(0xA18C, 0xA190), GC_ERR_SUCCESS);
    uint32_t v;
    size_t size = 4;
    EXPECT_EQ(s.api.GCReadPort(s.port, 0xA190, &v, &size), GC_ERR_INVALID_ADDRESS);

    // Maintenance mode: two refused writes, then the third is taken.
    ASSERT_EQ(s.ctl.fail_writes(0, 0xA3E4, 2, GC_ERR_TIMEOUT), GC_ERR_SUCCESS);
    EXPECT_EQ(s.write32(0xA3E4, 0xCAFE), GC_ERR_TIMEOUT);
    EXPECT_EQ(s.write32(0x0140, 1500), GC_ERR_SUCCESS) << "other registers are not affected";
    EXPECT_EQ(s.write32(0xA3E4, 0xCAFE), GC_ERR_TIMEOUT);
    EXPECT_EQ(s.write32(0xA3E4, 0xCAFE), GC_ERR_SUCCESS);
    EXPECT_EQ(s.read32(0xA3E4), 0xCAFEu);

    // After AcquisitionStop the stop status reads 1 twice, then 0.
    EXPECT_EQ(s.read32(0xAA00), 0u);
    ASSERT_EQ(s.write32(0x0134, 1), GC_ERR_SUCCESS);
    // cmd_busy_reads=1 keeps the command register at 1 for one read. This is counted apart from
    // stop_polls: after both reads here, 0xAA00 still gives its full two ones.
    EXPECT_EQ(s.read32(0x0134), 1u) << "the command is still busy for one read";
    EXPECT_EQ(s.read32(0x0134), 0u);
    EXPECT_EQ(s.read32(0xAA00), 1u);
    EXPECT_EQ(s.read32(0xAA00), 1u);
    EXPECT_EQ(s.read32(0xAA00), 0u);
    // The stop status can only be read; a consumer cannot clear it by writing 0.
    EXPECT_EQ(s.write32(0xAA00, 0), GC_ERR_ACCESS_DENIED);

    // Unplugged: every port call fails until plugged back.
    ASSERT_EQ(s.ctl.unplug(0, GC_ERR_IO), GC_ERR_SUCCESS);
    size = 16;
    char serial[16];
    EXPECT_EQ(s.api.GCReadPort(s.port, 0xD8, serial, &size), GC_ERR_IO);
    EXPECT_EQ(s.write32(0xA3E4, 0), GC_ERR_IO);
    size = 4;
    EXPECT_EQ(s.api.GCReadPort(s.dev, 0x100, &v, &size), GC_ERR_IO) << "the local device port too";
    s.ctl.unplug(0, 0);
    // The size is set anew before each read, since the same variable has served the four-byte read
    // in between.
    size = 16;
    EXPECT_EQ(s.api.GCReadPort(s.port, 0xD8, serial, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(serial, "41040001");
}

TEST(MockProducerCamera, OpenAccessRules) {
    {
        // The block ends this session before the next one starts, so the library is closed and the
        // variable restored before "reopen=1" is put in place.
        Session s(MOCKPRODUCER_MOCKPRODUCER_CTI);
        OPEN_OR_FAIL(s);
        char id[256];
        size_t size = sizeof id;
        ASSERT_EQ(s.api.IFGetDeviceID(s.itf, 0, id, &size), GC_ERR_SUCCESS);
        DEV_HANDLE second;
        // The session already holds the camera, and without the reopen key a second open must be
        // turned down.
        EXPECT_EQ(s.api.IFOpenDevice(s.itf, id, DEVICE_ACCESS_EXCLUSIVE, &second), GC_ERR_RESOURCE_IN_USE);
        ASSERT_EQ(s.api.DevClose(s.dev), GC_ERR_SUCCESS);
        EXPECT_EQ(s.api.IFOpenDevice(s.itf, id, DEVICE_ACCESS_NONE, &second), GC_ERR_INVALID_PARAMETER);
        MockCounters c{};
        s.ctl.counters(0, &c);
        // The flags are recorded for refused attempts too, while deviceOpens counts only
        // successful ones: still 1, from the session's own open.
        EXPECT_EQ(c.lastOpenFlags, uint64_t{DEVICE_ACCESS_NONE}) << "a refused open still shows its flags";
        EXPECT_EQ(c.deviceOpens, 1u);
        EXPECT_EQ(s.write32(0x100, 128), GC_ERR_INVALID_HANDLE) << "the port went with its device";
        // The camera can be opened again once it has been closed. Under read-only access the same
        // register refuses a write and allows a read, and a new port handle is needed because the
        // old one went with the device.
        ASSERT_EQ(s.api.IFOpenDevice(s.itf, id, DEVICE_ACCESS_READONLY, &second), GC_ERR_SUCCESS);
        PORT_HANDLE port;
        ASSERT_EQ(s.api.DevGetPort(second, &port), GC_ERR_SUCCESS);
        uint32_t v = 128;
        size = 4;
        EXPECT_EQ(s.api.GCWritePort(port, 0x100, &v, &size), GC_ERR_ACCESS_DENIED);
        EXPECT_EQ(s.api.GCReadPort(port, 0x100, &v, &size), GC_ERR_SUCCESS);
    }
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "reopen=1");
    OPEN_OR_FAIL(s);
    char id[256];
    size_t size = sizeof id;
    ASSERT_EQ(s.api.IFGetDeviceID(s.itf, 0, id, &size), GC_ERR_SUCCESS);
    DEV_HANDLE second;
    EXPECT_EQ(s.api.IFOpenDevice(s.itf, id, DEVICE_ACCESS_EXCLUSIVE, &second), GC_ERR_SUCCESS);
    // With reopen=1 the second open succeeds by returning the handle that is already there, not a
    // new one.
    EXPECT_EQ(second, s.dev);
}

// ---------------------------------------------------------------- streaming

struct StreamSetup {
    // The handle belongs to the device it was opened on and becomes invalid when that device is
    // closed, and so does the event. Nothing here closes them.
    DS_HANDLE ds = nullptr;
    EVENT_HANDLE ev = nullptr;
    // In the order of announcing, so index i belongs to the buffer whose user pointer is i + 100.
    std::vector<BUFFER_HANDLE> buffers;
};

// Fills the struct by reference because ASSERT needs a function that returns void. A failed ASSERT
// leaves only this function. Settings that change the image size have to be made before the call,
// since the buffers get the payload size of this moment, and acquisition is started by the caller
// afterwards.
void openStream(Session& s, StreamSetup& st, size_t count, bool queue) {
    ASSERT_EQ(s.api.DevOpenDataStream(s.dev, "Stream0", &st.ds), GC_ERR_SUCCESS);
    size_t payload = 0, size = sizeof payload;
    INFO_DATATYPE t;
    ASSERT_EQ(s.api.DSGetInfo(st.ds, STREAM_INFO_PAYLOAD_SIZE, &t, &payload, &size), GC_ERR_SUCCESS);
    for (size_t i = 0; i < count; ++i) {
        BUFFER_HANDLE b;
        // The producer allocates the memory. The user pointer is no real address but a mark, 100
        // for the first buffer and 101 for the second, by which a test can tell which buffer came
        // back.
        ASSERT_EQ(s.api.DSAllocAndAnnounceBuffer(st.ds, payload, reinterpret_cast<void*>(i + 100), &b), GC_ERR_SUCCESS);
        if (queue) {
            ASSERT_EQ(s.api.DSQueueBuffer(st.ds, b), GC_ERR_SUCCESS);
        }
        st.buffers.push_back(b);
    }
    // Registered before the caller starts acquisition, so the first frame already finds its event.
    ASSERT_EQ(s.api.GCRegisterEvent(st.ds, EVENT_NEW_BUFFER, &st.ev), GC_ERR_SUCCESS);
}

template <class T>
T bufferInfo(Session& s, DS_HANDLE ds, BUFFER_HANDLE b, BUFFER_INFO_CMD cmd) {
    // What the caller gets when the query fails: 0, or a null pointer when T is a pointer. T must
    // be the type that GenTL uses for the command, such as size_t for the width and uint64_t for
    // the frame ID, because its size is passed as the capacity.
    T v{};
    size_t size = sizeof v;
    INFO_DATATYPE t;
    EXPECT_EQ(s.api.DSGetBufferInfo(ds, b, cmd, &t, &v, &size), GC_ERR_SUCCESS) << cmd;
    return v;
}

uint64_t streamInfo(Session& s, DS_HANDLE ds, STREAM_INFO_CMD cmd) {
    // The stream counters queried this way are 64 bits wide. A failed query is recorded as a test
    // failure and returns 0.
    uint64_t v = 0;
    size_t size = sizeof v;
    INFO_DATATYPE t;
    EXPECT_EQ(s.api.DSGetInfo(ds, cmd, &t, &v, &size), GC_ERR_SUCCESS);
    return v;
}

TEST(MockProducerCamera, RefusedStartSetsTheErrorFeaturesAndFramesAreCounted) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "period_us=0");
    OPEN_OR_FAIL(s);
    RemotePort port(s.api, s.port);
    auto map = nodeMapOf(s, port);
    ASSERT_TRUE(map);
    GenApi::CIntegerPtr code = map->GetNode("DeviceErrorCode");
    GenApi::CEnumerationPtr message = map->GetNode("DeviceErrorMessage");
    GenApi::CCommandPtr start = map->GetNode("AcquisitionStart");
    GenApi::CIntegerPtr frames = map->GetNode("FrameCount");
    // CIntegerPtr and its kin are empty when the node is missing or has another interface, so this
    // one check covers both before any of them is used.
    ASSERT_TRUE(code && message && start && frames);
    EXPECT_EQ(code->GetValue(), 0);
    EXPECT_EQ(message->GetCurrentEntry()->GetSymbolic(), "NoError");

    // Sets the reason for a refusal past the port. The start has to throw, and both error features
    // must then show it, as the number 42 and as its name.
    ASSERT_EQ(s.ctl.reg_set(0, 0x01F4, 42), GC_ERR_SUCCESS);
    EXPECT_ANY_THROW(start->Execute());
    EXPECT_EQ(code->GetValue(), 42);
    EXPECT_EQ(message->GetCurrentEntry()->GetSymbolic(), "SensorTemperature");

    // Once the camera takes the start again, frames are counted anew.
    ASSERT_EQ(s.ctl.reg_set(0, 0x01E8, 99), GC_ERR_SUCCESS);
    // With the 42 gone the start is accepted. FrameCount must then read 0, although 99 was put
    // into a register just before, so the start itself has to reset the count.
    ASSERT_EQ(s.ctl.reg_set(0, 0x01F4, 0), GC_ERR_SUCCESS);
    start->Execute();
    EXPECT_EQ(frames->GetValue(), 0);
    StreamSetup st;
    openStream(s, st, 4, true);
    ASSERT_EQ(s.api.DSStartAcquisition(st.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    // Nothing is produced without this call when period_us is 0, so exactly three frames exist and
    // three of the four queued buffers are used.
    ASSERT_EQ(s.ctl.trigger(0, 3), GC_ERR_SUCCESS);
    for (int frame = 1; frame <= 3; ++frame) {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        ASSERT_EQ(s.api.EventGetData(st.ev, &data, &size, 5000), GC_ERR_SUCCESS) << "frame " << frame;
    }
    EXPECT_EQ(frames->GetValue(), 3);

    GenApi::CIntegerPtr burst = map->GetNode("AcquisitionBurstFrameCount");
    GenApi::CEnumerationPtr infoBlock = map->GetNode("InfoBlockMode");
    ASSERT_TRUE(burst && infoBlock);
    burst->SetValue(7);
    EXPECT_EQ(burst->GetValue(false, true), 7);
    infoBlock->FromString("Eachline");
    // As with the burst count, the entry is read past the cache, so it is the camera that confirms
    // the new setting.
    EXPECT_EQ(infoBlock->GetCurrentEntry(false, true)->GetSymbolic(), "Eachline");
}

TEST(MockProducerStream, TenFramesOfTheRampPattern) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "width=32;height=3");
    OPEN_OR_FAIL(s);
    StreamSetup st;
    openStream(s, st, 16, true);
    // Asks for ten frames while sixteen buffers are queued. The surplus shows that the stream
    // stops because of the count and not for lack of buffers.
    ASSERT_EQ(s.api.DSStartAcquisition(st.ds, ACQ_START_FLAGS_DEFAULT, 10), GC_ERR_SUCCESS);
    for (uint64_t frame = 1; frame <= 10; ++frame) {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        ASSERT_EQ(s.api.EventGetData(st.ev, &data, &size, 5000), GC_ERR_SUCCESS) << "frame " << frame;
        EXPECT_EQ(data.pUserPointer, reinterpret_cast<void*>(frame - 1 + 100)) << "buffers come in queue order";
        EXPECT_EQ((bufferInfo<uint64_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_FRAMEID)), frame);
        // The time stamps are a function of the frame number and not of the clock: frame 3 always
        // carries 3,000,000 ns, so they can be compared exactly.
        EXPECT_EQ((bufferInfo<uint64_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_TIMESTAMP_NS)), frame * 1000000);
        EXPECT_EQ((bufferInfo<size_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_WIDTH)), 32u);
        EXPECT_EQ((bufferInfo<size_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_SIZE_FILLED)), 96u);
        EXPECT_EQ((bufferInfo<uint64_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_PIXELFORMAT)), 0x01080001u);
        uint64_t numId = 0;
        size = sizeof numId;
        INFO_DATATYPE t;
        // The event record is handed back to the producer to be interpreted; the number it gives
        // for a new-buffer event is the frame ID.
        ASSERT_EQ(s.api.EventGetDataInfo(st.ev, &data, sizeof data, EVENT_DATA_NUMID, &t, &numId, &size),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(numId, frame);
        auto* px = bufferInfo<uint8_t*>(s, st.ds, data.BufferHandle, BUFFER_INFO_BASE);
        // bufferInfo returns a null pointer after a failed query, and the loops below would read
        // through it.
        ASSERT_NE(px, nullptr);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                ASSERT_EQ(px[y * 32 + x], static_cast<uint8_t>(x + y + frame)) << "x " << x << " y " << y;
    }
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    EXPECT_EQ(s.api.EventGetData(st.ev, &data, &size, 50), GC_ERR_TIMEOUT) << "ten frames were asked for";
    EXPECT_EQ(streamInfo(s, st.ds, STREAM_INFO_NUM_DELIVERED), 10u);
    EXPECT_EQ(streamInfo(s, st.ds, STREAM_INFO_NUM_UNDERRUN), 0u);
    ASSERT_EQ(s.api.DSStopAcquisition(st.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    MockCounters c{};
    ASSERT_EQ(s.ctl.counters(0, &c), GC_ERR_SUCCESS);
    EXPECT_EQ(c.framesDelivered, 10u);
    EXPECT_EQ(c.buffersAnnounced, 16u);
    // Equal to the number announced, because the test gives no buffer back after use.
    EXPECT_EQ(c.buffersQueued, 16u);
}

TEST(MockProducerStream, UnderrunWithoutQueuedBuffersAndFrameIdsThatCountOn) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "period_us=0");
    OPEN_OR_FAIL(s);
    StreamSetup st;
    openStream(s, st, 2, false);
    ASSERT_EQ(s.api.DSStartAcquisition(st.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    ASSERT_EQ(s.ctl.trigger(0, 3), GC_ERR_SUCCESS);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // trigger is not taken to mean that the frames are done, so the test waits for the count to
    // reach 3 or for five seconds to pass. The exact comparison follows after the loop.
    while (streamInfo(s, st.ds, STREAM_INFO_NUM_UNDERRUN) < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(streamInfo(s, st.ds, STREAM_INFO_NUM_UNDERRUN), 3u);
    EXPECT_EQ(streamInfo(s, st.ds, STREAM_INFO_NUM_DELIVERED), 0u);

    ASSERT_EQ(s.api.DSQueueBuffer(st.ds, st.buffers[1]), GC_ERR_SUCCESS);
    EXPECT_EQ(s.api.DSQueueBuffer(st.ds, st.buffers[1]), GC_ERR_RESOURCE_IN_USE);
    ASSERT_EQ(s.ctl.trigger(0, 1), GC_ERR_SUCCESS);
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    ASSERT_EQ(s.api.EventGetData(st.ev, &data, &size, 5000), GC_ERR_SUCCESS);
    // Only this buffer was queued, so it must be the one that is filled. The other one has been
    // announced but takes no part.
    EXPECT_EQ(data.BufferHandle, st.buffers[1]);
    // The three lost frames took the IDs 1 to 3, so a consumer can see the gap from the first
    // frame it does receive.
    EXPECT_EQ((bufferInfo<uint64_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_FRAMEID)), 4u)
        << "lost frames still take their IDs";
    // The kithara-kind statistics feature follows the counter.
    uint32_t frameLoss = 0;
    size = 4;
    ASSERT_EQ(s.api.GCReadPort(st.ds, 0x108, &frameLoss, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(frameLoss, 3u);
    MockCounters c{};
    s.ctl.counters(0, &c);
    EXPECT_EQ(c.underruns, 3u);
}

TEST(MockProducerStream, EventKillEndsAWaitingThread) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "period_us=0");
    OPEN_OR_FAIL(s);
    StreamSetup st;
    openStream(s, st, 1, true);
    GC_ERROR waited = GC_ERR_SUCCESS;
    std::thread waiter([&] {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        waited = s.api.EventGetData(st.ev, &data, &size, 10000);
    });
    // Kill only once the waiter is inside the wait; a kill before the wait
    // would end it just the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(s.api.EventKill(st.ev), GC_ERR_SUCCESS);
    waiter.join();
    // Read after the join, which makes the waiter's write visible here. The start value is
    // GC_ERR_SUCCESS, so the abort code can only come from the wait itself.
    EXPECT_EQ(waited, GC_ERR_ABORT);
    // One kill ends one wait.
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    // The kill has been used up by the waiter. If it were still pending, this call would return an
    // abort instead of running into its 10 ms limit.
    EXPECT_EQ(s.api.EventGetData(st.ev, &data, &size, 10), GC_ERR_TIMEOUT);
    MockCounters c{};
    s.ctl.counters(0, &c);
    EXPECT_EQ(c.eventKills, 1u);

    // Module events carry the knob's record.
    EVENT_HANDLE moduleEvent;
    ASSERT_EQ(s.api.GCRegisterEvent(s.dev, EVENT_MODULE, &moduleEvent), GC_ERR_SUCCESS);
    // Posts an event to the device module with the number 77 and a text; both are checked below,
    // the number directly in the record and the text through EventGetDataInfo.
    ASSERT_EQ(s.ctl.post_event(0, MOCKCTL_MODULE_DEVICE, EVENT_MODULE, 77, "link lost"), GC_ERR_SUCCESS);
    MockEventData record{};
    size = sizeof record;
    ASSERT_EQ(s.api.EventGetData(moduleEvent, &record, &size, 1000), GC_ERR_SUCCESS);
    char value[128] = {};
    size_t valueSize = 0;
    INFO_DATATYPE t;
    // Asks for the size first, as a consumer does that cannot know the length of the text: nine
    // characters and the terminator give 10, which is then the capacity for the second call.
    ASSERT_EQ(s.api.EventGetDataInfo(moduleEvent, &record, sizeof record, EVENT_DATA_VALUE, &t, nullptr, &valueSize),
              GC_ERR_SUCCESS);
    EXPECT_EQ(valueSize, 10u);
    ASSERT_EQ(s.api.EventGetDataInfo(moduleEvent, &record, sizeof record, EVENT_DATA_VALUE, &t, value, &valueSize),
              GC_ERR_SUCCESS);
    EXPECT_STREQ(value, "link lost");
    EXPECT_EQ(record.numericId, 77u);
    EXPECT_EQ(s.api.DevClose(s.dev), GC_ERR_SUCCESS);
    EXPECT_EQ(s.api.EventKill(st.ev), GC_ERR_INVALID_HANDLE) << "events go with their module";
}

TEST(MockProducerStream, PixelLayoutsAndInfoBlocks) {
    // Frame 1 of a 16-pixel-wide, 2-line image; each case names bytes that
    // must hold a value.
    struct Case {
        const char* config;
        uint32_t pixelFormat;
        std::vector<std::pair<size_t, uint8_t>> bytes;
    };
    const size_t line8 = 16, line16 = 32, line24 = 48;
    for (const Case& c : {
             // Two-byte pixels have the low byte first: pixel 15 holds 16, so byte 30 is 16 and
             // byte 31 is 0. In the three-byte format the ramp value fills all three bytes of a
             // pixel, and pixel 1 starts at byte 3 with 2.
             Case{"", 0x01080001, {{0, 1}, {15, 16}, {line8, 2}, {line8 + 15, 17}}},
             Case{"", 0x01100007, {{0, 1}, {1, 0}, {30, 16}, {31, 0}, {line16, 2}}},
             Case{"", 0x02180014, {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {line24, 2}}},
             Case{"", 0x01080009, {{0, 1}, {15, 16}, {line8, 2}}},
             // First-line block (24 pixels wide): pixel i at byte 3i; major 1,
             // minor 2, frame 1, line time 1000.
             Case{"infoblock=first;width=24",
                  0x02180014,
                  {{3 * 2, 1}, {3 * 4, 2}, {3 * 7, 1}, {3 * 13, 0xE8}, {3 * 17, 1}}},
             // Per-line mono block: count f*height+y, then 100, then f.
             Case{"infoblock=line", 0x01080001, {{2, 2}, {4, 100}, {7, 1}, {line8 + 2, 3}, {line8 + 7, 1}}},
             // Per-line colour block: 24-bit values count, y, line time, f.
             Case{"infoblock=line", 0x02180014, {{2, 2}, {line24 + 5, 1}, {7, 0x03}, {8, 0xE8}, {11, 1}}},
         }) {
        SCOPED_TRACE(std::string(c.config) + " format " + std::to_string(c.pixelFormat));
        // The fixed part sets up the small image, and the row's own keys come after it, so they
        // can replace a value. The first-line row needs that: its pixel 17 starts at byte 51,
        // beyond the 48 bytes of a line of 16 pixels.
        Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, std::string("period_us=0;width=16;height=2;") + c.config);
        OPEN_OR_FAIL(s);
        ASSERT_EQ(s.write32(0x108, c.pixelFormat), GC_ERR_SUCCESS);
        StreamSetup st;
        openStream(s, st, 1, true);
        ASSERT_EQ(s.api.DSStartAcquisition(st.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
        ASSERT_EQ(s.ctl.trigger(0, 1), GC_ERR_SUCCESS);
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        ASSERT_EQ(s.api.EventGetData(st.ev, &data, &size, 5000), GC_ERR_SUCCESS);
        auto* px = bufferInfo<uint8_t*>(s, st.ds, data.BufferHandle, BUFFER_INFO_BASE);
        EXPECT_EQ((bufferInfo<uint64_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_PIXELFORMAT)), c.pixelFormat);
        // For the per-line mono row the count is 1 * 2 + 0 = 2 at byte 2 and 1 * 2 + 1 = 3 at byte
        // 18. In the colour row the line time 1000 is 0x3E8, so byte 7 is 0x03 and byte 8 is 0xE8.
        for (auto [offset, value] : c.bytes) EXPECT_EQ(px[offset], value) << "byte " << offset;
    }
}

TEST(MockProducerErrors, BadInputGetsAClearError) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI);
    OPEN_OR_FAIL(s);
    StreamSetup st;
    openStream(s, st, 1, false);
    int bogus = 0;
    uint32_t v = 0;
    size_t four = 4;
    struct Case {
        const char* what;
        GC_ERROR result;
        GC_ERROR expected;
        const char* mention;
    };
    // The calls run while the table is being built, from top to bottom, as a braced list is
    // evaluated in order. Later rows still use the stream handle, although an earlier row passes
    // its address to an open that must fail. A new row at the end also changes which error text is
    // checked after the loop.
    const Case cases[] = {
        {"port read on a non-handle", s.api.GCReadPort(&bogus, 0, &v, &four), GC_ERR_INVALID_HANDLE, "port handle"},
        {"read beyond the registers", s.api.GCReadPort(s.port, 0x20000, &v, &four), GC_ERR_INVALID_ADDRESS, "0x20000"},
        {"write into the description", s.api.GCWritePort(s.port, 0x10000000, &v, &four), GC_ERR_ACCESS_DENIED,
         "read-only"},
        {"null size", s.api.GCReadPort(s.port, 0, &v, nullptr), GC_ERR_INVALID_PARAMETER, "null"},
        {"buffer of another kind", s.api.DSQueueBuffer(st.ds, s.dev), GC_ERR_INVALID_HANDLE, "buffer"},
        {"stream handle as device", s.api.DevGetPort(st.ds, nullptr), GC_ERR_INVALID_HANDLE, "device"},
        {"unknown stream ID", s.api.DevOpenDataStream(s.dev, "Stream1", &st.ds), GC_ERR_INVALID_ID, "Stream1"},
        {"second new-buffer event", s.api.GCRegisterEvent(st.ds, EVENT_NEW_BUFFER, &st.ev), GC_ERR_RESOURCE_IN_USE,
         "already"},
        {"new-buffer event on a device", s.api.GCRegisterEvent(s.dev, EVENT_NEW_BUFFER, &st.ev), GC_ERR_NOT_IMPLEMENTED,
         "not offered"},
        {"stop before start", s.api.DSStopAcquisition(st.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE,
         "does not run"},
        {"width off the step", s.write32(0x100, 12), GC_ERR_INVALID_VALUE, "Width 12"},
        {"user set past the three, written wide",
         [&] {
             // Eight bytes go to the selector's address with 7 in the first word, in the port's
             // byte order. The result of this write is not looked at: the row is about the command
             // at 0x148, which must refuse the selector value it finds.
             uint32_t wide[2] = {s.big ? __builtin_bswap32(7u) : 7u, 0};
             size_t eight = sizeof wide;
             s.api.GCWritePort(s.port, 0x144, wide, &eight);
             return s.write32(0x148, 1);
         }(),
         GC_ERR_INVALID_VALUE, "UserSetSelector 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, c.expected);
    }
    // The last failure's text is there for the asking.
    EXPECT_NE(s.api.lastError().find(cases[std::size(cases) - 1].mention), std::string::npos) << s.api.lastError();
    // Two earlier failures are repeated because each failure replaces the text of the one before;
    // their messages can be read only straight after the call.
    EXPECT_EQ(s.api.GCReadPort(&bogus, 0, &v, &four), GC_ERR_INVALID_HANDLE);
    EXPECT_NE(s.api.lastError().find("port handle"), std::string::npos);
    EXPECT_EQ(s.api.GCReadPort(s.port, 0x20000, &v, &four), GC_ERR_INVALID_ADDRESS);
    EXPECT_NE(s.api.lastError().find("0x20000"), std::string::npos) << s.api.lastError();
}

// ---------------------------------------------------------------- file access

// The camera's file access, driven register by register as a consumer does.
class FileAccess {
public:
    // Keeps a reference, so the session must outlive this object. The registers hold the state
    // between calls: open selects the file that the following write, read and close work on.
    explicit FileAccess(Session& s) : m_s(s) {}
    uint32_t select(const char* name) {
        // The position in this list is the number written to the FileSelector register, so the
        // order must not change. With 14 names the valid numbers are 0 to 13.
        static const char* const names[] = {"UserSet1",    "UserSet2", "UserData",   "DSNULUT1",    "DSNULUT2",
                                            "PRNULUT1",    "PRNULUT2", "GammaLUT",   "Application", "Bitstream",
                                            "HWCalibFile", "Xml",      "ZuzaroFile", "Firmware"};
        for (uint32_t i = 0; i < 14; ++i)
            if (std::strcmp(names[i], name) == 0) return i;
        // The 0 returned after this is also the number of UserSet1; the recorded failure is what
        // tells an unknown name from that file.
        ADD_FAILURE() << name;
        return 0;
    }
    // Runs one operation; returns FileOperationStatus.
    uint32_t run(uint32_t op) {
        // The operation is chosen first and then started by writing 1 to 0x224; the status is read
        // only after that. The callers use 0 for open, 1 for close, 2 for read and 3 for write.
        EXPECT_EQ(m_s.write32(0x204, op), GC_ERR_SUCCESS);
        EXPECT_EQ(m_s.write32(0x224, 1), GC_ERR_SUCCESS);
        return m_s.read32(0x214);
    }
    // The file and the mode have to be in place before the open runs. Mode 0 is used for reading
    // and 1 for writing. The result is a file status, 0 for success, and not a GenTL error.
    uint32_t open(const char* file, uint32_t mode) {
        EXPECT_EQ(m_s.write32(0x200, select(file)), GC_ERR_SUCCESS);
        EXPECT_EQ(m_s.write32(0x208, mode), GC_ERR_SUCCESS);
        return run(0);
    }
    // Closing is more than cleanup: after a write the camera compares the checksum at this point,
    // so the status has to be looked at.
    uint32_t close() { return run(1); }
    // Writes in chunks; returns the first non-success status (or 0).
    uint32_t write(const std::vector<uint8_t>& data, uint32_t chunk, std::vector<uint32_t>* results = nullptr) {
        // Ten bytes in chunks of 4 go out as 4, 4 and 2 at offsets 0, 4 and 8. The chunk must be
        // above 0, or the loop would not advance, and must fit the camera's file buffer. Empty
        // data runs nothing and returns 0.
        for (size_t off = 0; off < data.size(); off += chunk) {
            size_t len = std::min<size_t>(chunk, data.size() - off);
            size_t size = len;
            // The data goes into the transfer buffer first, then offset and length are set, and
            // only then does the operation run and take the bytes from there.
            EXPECT_EQ(m_s.api.GCWritePort(m_s.port, 0x100000, data.data() + off, &size), GC_ERR_SUCCESS);
            m_s.write32(0x20C, static_cast<uint32_t>(off));
            m_s.write32(0x210, static_cast<uint32_t>(len));
            uint32_t status = run(3);
            // The camera's count of accepted bytes is stored before the status is judged, so a
            // failing chunk is in the list too. A short count does not stop the loop and is not
            // sent again; the caller has to look at the list.
            if (results) results->push_back(m_s.read32(0x218));
            if (status != 0) return status;
        }
        return 0;
    }
    std::vector<uint8_t> read(uint32_t chunk) {
        // The size comes from the camera, so the file must have been opened before; a size of 0
        // gives an empty vector.
        uint32_t total = m_s.read32(0x21C);
        std::vector<uint8_t> out(total);
        for (uint32_t off = 0; off < total; off += chunk) {
            uint32_t len = std::min(chunk, total - off);
            m_s.write32(0x20C, off);
            m_s.write32(0x210, len);
            // The reverse of writing: the operation fills the transfer buffer, and the bytes are
            // fetched from it afterwards. Fetching first would return the content of the previous
            // chunk.
            EXPECT_EQ(run(2), 0u);
            EXPECT_EQ(m_s.read32(0x218), len);
            size_t size = len;
            EXPECT_EQ(m_s.api.GCReadPort(m_s.port, 0x100000, out.data() + off, &size), GC_ERR_SUCCESS);
        }
        return out;
    }

private:
    Session& m_s;
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    // Gives 3, 10, 17 and so on, wrapping at 256. Neighbouring bytes differ, so shifted or swapped
    // data is noticed. The sequence does not depend on n: a shorter pattern is the beginning of a
    // longer one.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

TEST(MockProducerFiles, WriteAndReadBackWithChecksum) {
    struct Case {
        const char* config;
        uint32_t chunk;
        size_t size;
    };
    // The sizes make the last chunk a partial one. The big-endian row shows that file bytes are
    // passed on in their own order and not swapped like register values.
    for (const Case& c : {Case{"filebuf=4", 4, 10}, Case{"", 256, 1000}, Case{"endian=big", 256, 3},
                          Case{"filebuf=65536", 65536, 70000}}) {
        SCOPED_TRACE(std::string(c.config) + " size " + std::to_string(c.size));
        Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, c.config);
        OPEN_OR_FAIL(s);
        FileAccess fa(s);
        std::vector<uint8_t> data = pattern(c.size);
        uint32_t sum = s.ctl.checksum(data.data(), data.size());
        ASSERT_EQ(fa.open("DSNULUT1", 1), 0u);
        std::vector<uint32_t> results;
        ASSERT_EQ(fa.write(data, c.chunk, &results), 0u);
        // The size of the last chunk: for 10 bytes in chunks of 4 it is 10 - 9 / 4 * 4 = 2. Using
        // size - 1 makes an exact multiple give a full chunk instead of 0.
        EXPECT_EQ(results.back(), c.size - (c.size - 1) / c.chunk * c.chunk);
        // Has to be written between the last chunk and the close, which is when the camera checks
        // it.
        ASSERT_EQ(s.write32(0x220, sum), GC_ERR_SUCCESS);
        ASSERT_EQ(fa.close(), 0u);

        std::vector<uint8_t> stored(c.size);
        // Looks at the stored file through the control, so that a fault in writing cannot be
        // hidden by a matching fault in reading back.
        EXPECT_EQ(s.ctl.file_get(0, "DSNULUT1", stored.data(), stored.size()), static_cast<int64_t>(c.size));
        EXPECT_EQ(stored, data);

        ASSERT_EQ(fa.open("DSNULUT1", 0), 0u);
        EXPECT_EQ(fa.read(c.chunk), data);
        // After opening for reading, the same register offers the checksum of the stored file, so
        // a consumer can check what it has received.
        EXPECT_EQ(s.read32(0x220), sum);
        EXPECT_EQ(fa.close(), 0u);
    }
}

TEST(MockProducerFiles, FaultsTheConsumerMustNotice) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "filebuf=4");
    OPEN_OR_FAIL(s);
    FileAccess fa(s);
    // Both patterns begin with the same bytes, so it is the length of 6 that shows which file is
    // stored later on.
    std::vector<uint8_t> old = pattern(6), data = pattern(10);
    ASSERT_EQ(s.ctl.file_put(0, "PRNULUT1", old.data(), old.size()), GC_ERR_SUCCESS);

    // A wrong checksum: the camera refuses the file and keeps the old one.
    ASSERT_EQ(fa.open("PRNULUT1", 1), 0u);
    ASSERT_EQ(fa.write(data, 4), 0u);
    // One more than the right sum. All chunks were accepted by then, so the close is the only
    // place where this can be noticed.
    s.write32(0x220, s.ctl.checksum(data.data(), data.size()) + 1);
    EXPECT_EQ(fa.close(), 1u) << "Failure";
    // Larger than the old file, so that the returned size of 6 is the file's and not the buffer's;
    // the unused rest is cut off before the comparison.
    std::vector<uint8_t> kept(16);
    EXPECT_EQ(s.ctl.file_get(0, "PRNULUT1", kept.data(), kept.size()), 6);
    kept.resize(6);
    EXPECT_EQ(kept, old);

    // Injected: a short result on the second chunk, then a fatal error.
    ASSERT_EQ(s.ctl.file_inject(0, 1, 3, MOCKCTL_FILE_SUCCESS), GC_ERR_SUCCESS);
    ASSERT_EQ(fa.open("PRNULUT1", 1), 0u);
    std::vector<uint32_t> results;
    ASSERT_EQ(fa.write(data, 4, &results), 0u);
    EXPECT_EQ(results, (std::vector<uint32_t>{4, 3, 2}));
    // Index 0 now hits the very next chunk, because the count begins anew with each injection.
    // write() must stop there and return the fatal status 2.
    ASSERT_EQ(s.ctl.file_inject(0, 0, -1, MOCKCTL_FILE_FATAL), GC_ERR_SUCCESS);
    EXPECT_EQ(fa.write(data, 4), 2u);
    EXPECT_EQ(fa.close(), 0u) << "no checksum was written";

    // Reading a file that does not exist fails at the open.
    EXPECT_EQ(fa.open("Firmware", 0), 1u);
    // One past the 14 known files. The register write itself is refused here, so the error is a
    // GenTL code and not a file status.
    EXPECT_EQ(s.write32(0x200, 14), GC_ERR_INVALID_VALUE) << "no such FileSelector entry";
    // The control checks its own input as well: 7 is not a status that it can inject.
    EXPECT_EQ(s.ctl.file_inject(0, 0, 0, 7), GC_ERR_INVALID_PARAMETER);
}

}  // namespace
