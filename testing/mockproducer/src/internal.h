// Private to the mock producer: its module objects, the state every GenTL call
// shares under g_mx, and what one concern's file offers the others.
#pragma once

#include "config.h"
#include "registers.h"

#include <gentl/gentl.h>
#include <mockproducer/control.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#define MOCK_EXPORT extern "C" __attribute__((visibility("default")))

namespace mock {

using namespace GenTL;

// ---------------------------------------------------------------- objects

// One module description with its served forms.
struct Blob {
    std::string name;  // file name without extension
    std::string text;
    std::string zip;
    std::string path;  // written copy for file: URLs
};

enum class Kind : uint32_t { System, Interface, Device, RemotePort, Stream, Buffer, Event };

struct Obj {
    explicit Obj(Kind k) : kind(k) {}
    virtual ~Obj() = default;
    Kind kind;
};

struct Event;
struct Stream;
struct Device;
struct Interface;

struct Port {
    std::string portName;
    std::string moduleName;
    std::string id;
    const Blob* blob = nullptr;
    std::vector<uint8_t> mem;
    bool big = false;
};

struct Module : Obj {
    using Obj::Obj;
    Port port;
    bool open = false;
    std::map<EVENT_TYPE, Event*> events;
};

struct Buffer : Obj {
    Buffer() : Obj(Kind::Buffer) {}
    Stream* ds = nullptr;
    uint8_t* base = nullptr;
    size_t size = 0;
    bool owned = false;
    void* user = nullptr;
    bool queued = false;
    bool newData = false;
    bool incomplete = false;
    size_t filled = 0;
    uint64_t frameId = 0;
    uint64_t timestamp = 0;
    uint64_t timestampNs = 0;
    uint32_t width = 0, height = 0, pixelFormat = 0;
};

struct Event : Obj {
    Event() : Obj(Kind::Event) {}
    Module* source = nullptr;
    EVENT_TYPE type = 0;
    std::deque<MockEventData> data;
    uint32_t kills = 0;
    uint64_t fired = 0;
    bool registered = true;
    std::condition_variable cv;
};

struct Stream : Module {
    Stream() : Module(Kind::Stream) {}
    Device* dev = nullptr;
    std::vector<Buffer*> buffers;
    std::deque<Buffer*> input;
    std::deque<Buffer*> output;
    bool started = false;
    bool stopRequest = false;
    std::thread worker;
    std::condition_variable cv;
    uint64_t remaining = 0;
    uint64_t frameCounter = 0;
    uint64_t delivered = 0;
    uint64_t underruns = 0;
    uint32_t triggers = 0;
    uint32_t index = 0;  // "Stream<index>"
};

struct RemotePort : Obj {
    RemotePort() : Obj(Kind::RemotePort) {}
    Device* dev = nullptr;
};

struct Injection {
    uint64_t address = MOCKCTL_ANY_ADDRESS;
    uint32_t count = 0;
    GC_ERROR status = GC_ERR_IO;
};

struct OpenFile {
    bool active = false;
    uint32_t selector = 0;
    uint32_t mode = ModeRead;
    bool checksumWritten = false;
    std::vector<uint8_t> backup;
    bool existed = false;
};

struct Device : Module {
    Device() : Module(Kind::Device) {}
    Interface* parent = nullptr;
    uint32_t index = 0;
    std::string id;
    std::string serial;
    bool readOnly = false;
    // Camera side.
    RemotePort remote;
    Port cam;
    std::vector<uint8_t> fileBuffer;
    std::map<std::string, std::vector<uint8_t>> files;
    OpenFile openFile;
    struct {
        bool pending = false;
        uint32_t skip = 0;
        int64_t result = -1;
        uint32_t status = 0;
    } fileInjection;
    std::vector<uint8_t> userSets[3];
    bool running = false;
    int32_t stopPollsLeft = 0;
    std::map<uint64_t, uint32_t> busyReads;
    GC_ERROR unplugged = GC_ERR_SUCCESS;
    Injection failWrites, failReads;
    MockCounters counters{};
    Stream* stream = nullptr;  // Stream0
    Stream* more[3] = {};      // Stream1..Stream3 with streams=N
};

inline Stream*& streamSlot(Device& d, uint32_t index) { return index == 0 ? d.stream : d.more[index - 1]; }

template <class F>
void forEachStream(Device& d, F&& f) {
    for (uint32_t i = 0; i < 4; ++i)
        if (Stream* ds = streamSlot(d, i)) f(*ds);
}

struct Interface : Module {
    Interface() : Module(Kind::Interface) {}
    uint32_t index = 0;
    std::string id;
    bool listed = false;
    bool changed = false;  // the listed count changed since the last update
    size_t visible = 0;    // cameras listed, the first ones of devices
    std::vector<Device*> devices;
};

struct System : Module {
    System() : Module(Kind::System) {}
    bool listed = false;
};

// ---------------------------------------------------------------- global state (state.cpp)

extern std::mutex g_mx;
extern bool g_initialised;
extern Config g_cfg;
extern System* g_system;
extern std::vector<Interface*> g_interfaces;
extern std::vector<Device*> g_devices;
extern std::unordered_set<const Obj*> g_live;
extern std::map<std::string, std::unique_ptr<Blob>> g_blobs;
extern std::string g_tmpDir;
// mockctl_refuse_close: closes still to refuse, per module kind, and with which status.
extern uint32_t g_refuseIfClose, g_refuseDevClose;
extern GC_ERROR g_refuseCloseStatus;
extern std::vector<std::unique_ptr<Obj>> g_graveyard;

// Keeps an object until the library unloads and hands back the plain pointer.
template <class T>
T* adopt(std::unique_ptr<T> p) {
    T* raw = p.get();
    g_graveyard.push_back(std::move(p));
    return raw;
}

// The live object of kind k behind a handle, or null.
template <class T>
T* lookup(void* h, Kind k) {
    auto* o = static_cast<Obj*>(h);
    if (!o || !g_live.count(o) || o->kind != k) return nullptr;
    return static_cast<T*>(o);
}

void removeTmpDir();

#define CHECK_INIT()                                                                         \
    do {                                                                                     \
        if (!g_initialised) return fail(GC_ERR_NOT_INITIALIZED, "GCInitLib was not called"); \
    } while (0)

// ---------------------------------------------------------------- errors and info answers (answers.cpp)

// Records code and text for GCGetLastError and returns code.
GC_ERROR fail(GC_ERROR code, std::string text);
GC_ERROR answer(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, INFO_DATATYPE type, const void* data, size_t n);
GC_ERROR answerText(INFO_DATATYPE* t, void* b, size_t* s, const std::string& v);
template <class V>
GC_ERROR answerValue(INFO_DATATYPE* t, void* b, size_t* s, INFO_DATATYPE type, V v) {
    return answer(t, b, s, type, &v, sizeof v);
}
GC_ERROR answerBool(INFO_DATATYPE* t, void* b, size_t* s, bool v);
GC_ERROR unknownCommand(int32_t cmd);
GC_ERROR copyId(const std::string& id, char* out, size_t* piSize);

// ---------------------------------------------------------------- port registers (ports.cpp)

uint32_t get32(const Port& p, uint64_t a);
void put32(Port& p, uint64_t a, uint32_t v);
void putDouble(Port& p, uint64_t a, double d);
void putText(Port& p, uint64_t a, size_t field, const std::string& s);
std::string hex(uint64_t v);
// Reads of the description areas, shared by all ports.
bool readDescription(const Port& p, uint64_t a, uint8_t* out, size_t n);
bool inDescription(const Port& p, uint64_t a);

// ---------------------------------------------------------------- camera (camera.cpp, files.cpp)

uint32_t payloadOf(const Device& d);
void resetCameraRegisters(Device& d);
// The registers a user set holds.
std::vector<uint8_t> snapshot(const Device& d);
GC_ERROR camWrite(Device& d, uint64_t a, const uint8_t* in, size_t n, int depth = 0);
GC_ERROR camRead(Device& d, uint64_t a, uint8_t* out, size_t n, int depth = 0);
void notifyStream(Device& d);

uint32_t wordChecksum(const uint8_t* p, size_t n);
// Runs FileOperationExecute on the selected file.
void runFileOperation(Device& d);
// The file FileSelector names, or null when the camera holds none.
const std::vector<uint8_t>* selectedFile(const Device& d);

// ---------------------------------------------------------------- modules

// Builds the descriptions and modules from g_cfg (world.cpp).
GC_ERROR buildWorld();
void initPort(Port& p, const Blob* blob, const char* portName, const char* module, const std::string& id, size_t regs);

// Each close takes what the module holds down with it; lk is released while a
// stream's worker is joined.
void closeStream(std::unique_lock<std::mutex>& lk, Stream& ds);
void closeDevice(std::unique_lock<std::mutex>& lk, Device& d);
void closeInterface(std::unique_lock<std::mutex>& lk, Interface& i);
void unregisterAll(Module& m);
GC_ERROR deviceInfo(Device& d, DEVICE_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s);

// Pixel formats and the worker of a started stream (frames.cpp).
uint32_t bytesPerPixel(uint32_t pf);
void streamLoop(Stream* ds);
// Stops the worker; the lock is released while joining.
void stopWorker(std::unique_lock<std::mutex>& lk, Stream& ds);

}  // namespace mock
