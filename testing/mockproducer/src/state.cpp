// The state every GenTL call of the producer shares, and its end at unload.
// The unload guard stays below the state it stops: within one file, objects
// are destroyed in the reverse order of their definitions.
#include "internal.h"

#include <filesystem>

namespace mock {

std::mutex g_mx;
bool g_initialised = false;
Config g_cfg;
System* g_system = nullptr;
std::vector<Interface*> g_interfaces;
std::vector<Device*> g_devices;
std::unordered_set<const Obj*> g_live;
std::map<std::string, std::unique_ptr<Blob>> g_blobs;
std::string g_tmpDir;
uint32_t g_refuseIfClose = 0, g_refuseDevClose = 0;
GC_ERROR g_refuseCloseStatus = GC_ERR_BUSY;

// Objects are never freed before the library unloads: a thread still
// blocked in EventGetData on a closed module must not touch freed memory.
std::vector<std::unique_ptr<Obj>> g_graveyard;

void removeTmpDir() {
    if (!g_tmpDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(g_tmpDir, ec);
        g_tmpDir.clear();
    }
}

namespace {

// At unload: no stream thread may outlive the code it runs.
struct UnloadGuard {
    ~UnloadGuard() {
        std::unique_lock<std::mutex> lk(g_mx);
        for (Device* d : g_devices)
            for (uint32_t i = 0; i < 4; ++i)
                if (Stream* ds = streamSlot(*d, i)) stopWorker(lk, *ds);
        removeTmpDir();
    }
} g_unloadGuard;

}  // namespace
}  // namespace mock
