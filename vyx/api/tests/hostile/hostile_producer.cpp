// A producer that does one bad thing, chosen by HOSTILE_MODE when it is built:
//   hang        GCInitLib never returns
//   exit        GCInitLib ends the process with status 3
//   crash       GCInitLib writes through a null pointer (SIGSEGV)
//   interfaces  a sound start, then 1,000,000 interfaces, each with no camera
// Only the GC, TL and IF functions a discovery calls are exported.
#include <gentl/gentl.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace GenTL;

namespace {

// Implements a small GenTL transport layer whose start-up behaviour is fixed at build time by
// HOSTILE_MODE. GCInitLib either misbehaves or sets the flag that TLOpen requires, so it has to
// run before TLOpen. From there a discovery goes from the interface count to ids and on to
// handles, all computed from an index, so a million interfaces take no storage. String answers go
// through text(), which serves both the size query and the copy. The walk ends at the interfaces,
// because the device count is zero.
constexpr std::uint32_t kInterfaces = 1000000;
bool g_initialised = false;
int g_system = 0;  // its address is the transport layer's handle
// The pointer itself is volatile so that the compiler cannot assume it is still null, and the int
// is volatile so that the store is not dropped. Both are needed for the write in GCInitLib to
// really happen.
volatile int* volatile g_nowhere = nullptr;

std::string ownPath() {
    // The address of a function in this library makes dladdr name the file it was loaded from, so
    // a copied producer reports its actual location. dladdr returns 0 on failure, and the path is
    // then empty.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownPath), &info) != 0 && info.dli_fname != nullptr) return info.dli_fname;
    return {};
}

GC_ERROR text(INFO_DATATYPE* type, void* buffer, size_t* size, const std::string& value) {
    if (size == nullptr) return GC_ERR_INVALID_PARAMETER;
    if (type != nullptr) *type = INFO_DATATYPE_STRING;
    // A caller asks twice: with a null buffer it learns the size, then it passes a buffer of that
    // size. The terminating null counts, so "1.0" needs 4 bytes.
    const size_t needed = value.size() + 1;
    if (buffer != nullptr) {
        // A short buffer is refused before the copy and *size keeps the caller's value, but type
        // has been written by then.
        if (*size < needed) return GC_ERR_BUFFER_TOO_SMALL;
        std::memcpy(buffer, value.c_str(), needed);
    }
    *size = needed;
    return GC_ERR_SUCCESS;
}

// Interface i has the handle i + 1 and the id "hostileif<i>".
std::string interfaceId(std::uint32_t index) { return "hostileif" + std::to_string(index); }

bool interfaceIndex(const char* id, std::uint32_t& index) {
    if (id == nullptr || std::strncmp(id, "hostileif", 9) != 0) return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(id + 9, &end, 10);
    // Refuses an id without digits, one with trailing text such as "hostileif12x", and a number
    // past the last interface. An overflowing number comes back from strtoul as ULONG_MAX and
    // fails the range test too. index is written only on success.
    if (end == id + 9 || *end != '\0' || value >= kInterfaces) return false;
    index = static_cast<std::uint32_t>(value);
    return true;
}

// Shared by TLGetInterfaceInfo, which starts from an id, and IFGetInfo, which starts from a
// handle. Both check their input and reduce it to a zero-based index first, so no range check is
// made here.
GC_ERROR interfaceInfo(std::uint32_t index, INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                       size_t* size) {
    switch (command) {
        case INTERFACE_INFO_ID: return text(type, buffer, size, interfaceId(index));
        case INTERFACE_INFO_DISPLAYNAME: return text(type, buffer, size, "Hostile interface " + std::to_string(index));
        case INTERFACE_INFO_TLTYPE: return text(type, buffer, size, TLTypeGEVName);
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

}  // namespace

extern "C" {

GC_API GCInitLib(void) {
    const std::string mode = HOSTILE_MODE;
    if (mode == "hang") {
        // pause() returns once a signal handler has run, so only the loop keeps the call from ever
        // returning.
        for (;;) ::pause();
    }
    if (mode == "exit") std::exit(3);
    if (mode == "crash") *g_nowhere = 1;
    g_initialised = true;
    return GC_ERR_SUCCESS;
}

GC_API GCCloseLib(void) {
    g_initialised = false;
    return GC_ERR_SUCCESS;
}

GC_API GCGetLastError(GC_ERROR* code, char* textOut, size_t* size) {
    if (code != nullptr) *code = GC_ERR_NOT_IMPLEMENTED;
    return text(nullptr, textOut, size, "not implemented");
}

GC_API GCGetInfo(TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    switch (command) {
        // The literals are joined by the compiler, so HOSTILE_MODE must be a quoted string: "hang"
        // gives "hostile_hang.cti".
        case TL_INFO_ID: return text(type, buffer, size, "hostile_" HOSTILE_MODE ".cti");
        case TL_INFO_VENDOR: return text(type, buffer, size, "Hostile");
        case TL_INFO_MODEL: return text(type, buffer, size, HOSTILE_MODE);
        case TL_INFO_VERSION: return text(type, buffer, size, "1.0");
        case TL_INFO_TLTYPE: return text(type, buffer, size, TLTypeGEVName);
        case TL_INFO_NAME: return text(type, buffer, size, "hostile_" HOSTILE_MODE ".cti");
        case TL_INFO_PATHNAME: return text(type, buffer, size, ownPath());
        case TL_INFO_DISPLAYNAME: return text(type, buffer, size, "Hostile producer (" HOSTILE_MODE ")");
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

GC_API TLOpen(TL_HANDLE* handle) {
    // The state is tested before the argument, so a null handle before GCInitLib still reports the
    // missing initialisation.
    if (!g_initialised) return GC_ERR_NOT_INITIALIZED;
    if (handle == nullptr) return GC_ERR_INVALID_PARAMETER;
    *handle = &g_system;
    return GC_ERR_SUCCESS;
}
GC_API TLClose(TL_HANDLE) { return GC_ERR_SUCCESS; }
GC_API TLGetInfo(TL_HANDLE, TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return GCGetInfo(command, type, buffer, size);
}
GC_API TLUpdateInterfaceList(TL_HANDLE, bool8_t* changed, uint64_t) {
    if (changed != nullptr) *changed = 1;
    return GC_ERR_SUCCESS;
}
GC_API TLGetNumInterfaces(TL_HANDLE, uint32_t* count) {
    if (count == nullptr) return GC_ERR_INVALID_PARAMETER;
    *count = kInterfaces;
    return GC_ERR_SUCCESS;
}
GC_API TLGetInterfaceID(TL_HANDLE, uint32_t index, char* id, size_t* size) {
    if (index >= kInterfaces) return GC_ERR_INVALID_INDEX;
    return text(nullptr, id, size, interfaceId(index));
}
GC_API TLGetInterfaceInfo(TL_HANDLE, const char* id, INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                          size_t* size) {
    std::uint32_t index = 0;
    if (!interfaceIndex(id, index)) return GC_ERR_INVALID_ID;
    return interfaceInfo(index, command, type, buffer, size);
}
// Adding one keeps interface 0 from getting a null handle; the last interface gets 1000000. A
// handle is a number cast to a pointer, so it must not be dereferenced, and IFClose has nothing to
// release.
GC_API TLOpenInterface(TL_HANDLE, const char* id, IF_HANDLE* handle) {
    std::uint32_t index = 0;
    if (!interfaceIndex(id, index)) return GC_ERR_INVALID_ID;
    if (handle == nullptr) return GC_ERR_INVALID_PARAMETER;
    *handle = reinterpret_cast<IF_HANDLE>(static_cast<std::uintptr_t>(index) + 1);
    return GC_ERR_SUCCESS;
}

GC_API IFClose(IF_HANDLE) { return GC_ERR_SUCCESS; }
GC_API IFGetInfo(IF_HANDLE handle, INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    const auto index = reinterpret_cast<std::uintptr_t>(handle);
    // Handles run from 1 to kInterfaces inclusive, hence > here where index checks use >=.
    if (index == 0 || index > kInterfaces) return GC_ERR_INVALID_HANDLE;
    return interfaceInfo(static_cast<std::uint32_t>(index - 1), command, type, buffer, size);
}
GC_API IFUpdateDeviceList(IF_HANDLE, bool8_t* changed, uint64_t) {
    if (changed != nullptr) *changed = 0;
    return GC_ERR_SUCCESS;
}
GC_API IFGetNumDevices(IF_HANDLE, uint32_t* count) {
    if (count == nullptr) return GC_ERR_INVALID_PARAMETER;
    *count = 0;
    return GC_ERR_SUCCESS;
}
GC_API IFGetDeviceID(IF_HANDLE, uint32_t, char*, size_t*) { return GC_ERR_INVALID_INDEX; }
GC_API IFGetDeviceInfo(IF_HANDLE, const char*, DEVICE_INFO_CMD, INFO_DATATYPE*, void*, size_t*) {
    return GC_ERR_INVALID_ID;
}

}  // extern "C"
