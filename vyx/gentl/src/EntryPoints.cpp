/*
 * Fills the tables of function pointers through which the wrapper calls a producer, looking up
 * each listed name in the loaded library. A missing name leaves a null pointer and a warning, so
 * binding itself does not fail on it.
 */
#include "vyx/gentl/EntryPoints.h"

#include "vyx/gentl/Utils.h"

#include <brindle/log/log.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace GenTLCpp {

namespace {

// A null library takes the same path as a missing symbol: a warning and a null result.
void* lookUp(void* library, const char* name) {
    void* symbol = library ? dlsym(library, name) : nullptr;
    if (!symbol) {
        // Long-standing spelling of this one warning; log readers search for it.
        const char* shown = std::strcmp(name, "EventGetData") == 0 ? "GEventGetData" : name;
        BLOG_WARNING_TO_TAG(getLogCategory("TLProxy"), "TLProxy") << shown << " not exported.";
    }
    return symbol;
}

}  // namespace

// One name serves three times: GCInitLib gives the field GCInitLib, the pointer type
// GenTL::PGCInitLib and the looked-up text "GCInitLib".
#define GENTLCPP_BIND_ONE(name) table->name = reinterpret_cast<GenTL::P##name>(lookUp(library, #name));
// The table only borrows the library handle. Its pointers are valid until the owner of the library
// unloads it.
#define GENTLCPP_DEFINE_BIND(Table, LIST)               \
    std::unique_ptr<Table> Table::bind(void* library) { \
        auto table = std::make_unique<Table>();         \
        LIST(GENTLCPP_BIND_ONE)                         \
        table->libraryHandle = library;                 \
        return table;                                   \
    }

GENTLCPP_DEFINE_BIND(CoreFunctions, GENTLCPP_CORE_FUNCTIONS)
GENTLCPP_DEFINE_BIND(TransportLayerFunctions, GENTLCPP_TRANSPORT_LAYER_FUNCTIONS)
GENTLCPP_DEFINE_BIND(InterfaceFunctions, GENTLCPP_INTERFACE_FUNCTIONS)
GENTLCPP_DEFINE_BIND(DeviceFunctions, GENTLCPP_DEVICE_FUNCTIONS)
GENTLCPP_DEFINE_BIND(DataStreamFunctions, GENTLCPP_DATA_STREAM_FUNCTIONS)
GENTLCPP_DEFINE_BIND(EventFunctions, GENTLCPP_EVENT_FUNCTIONS)
GENTLCPP_DEFINE_BIND(PortFunctions, GENTLCPP_PORT_FUNCTIONS)

}  // namespace GenTLCpp
