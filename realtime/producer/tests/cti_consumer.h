// rookwell.cti as a GenTL consumer sees it: the library loaded by path with every GenTL
// function looked up by name, and its remote port as a node map's port.
#pragma once

#include <dlfcn.h>
#include <genapi/GenApi.h>
#include <gentl/gentl.h>

#include <string>

struct CtiProducer {
    void* library = nullptr;
#define CTI_DECLARE_FN(name) GenTL::P##name name = nullptr;
    GENTL_FOR_EACH_FUNCTION(CTI_DECLARE_FN)
#undef CTI_DECLARE_FN

    CtiProducer()
    {
        library = dlopen(ROOKWELL_CTI_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
#define CTI_LOAD_FN(name) name = reinterpret_cast<GenTL::P##name>(dlsym(library, #name));
        GENTL_FOR_EACH_FUNCTION(CTI_LOAD_FN)
#undef CTI_LOAD_FN
    }
};

// Every node-map access becomes a GCReadPort / GCWritePort on the port.
class CtiRemotePort : public GenApi::IPort {
public:
    CtiRemotePort(CtiProducer& p, GenTL::PORT_HANDLE port) : m_p(p), m_port(port) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        size_t size = static_cast<size_t>(length);
        const GenTL::GC_ERROR r = m_p.GCReadPort(m_port, static_cast<uint64_t>(address), buffer, &size);
        if (r != GenTL::GC_ERR_SUCCESS)
            throw GenICam::RuntimeException("GCReadPort failed: " + std::to_string(r));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        size_t size = static_cast<size_t>(length);
        const GenTL::GC_ERROR r = m_p.GCWritePort(m_port, static_cast<uint64_t>(address), buffer, &size);
        if (r != GenTL::GC_ERR_SUCCESS)
            throw GenICam::RuntimeException("GCWritePort failed: " + std::to_string(r));
    }

private:
    CtiProducer& m_p;
    GenTL::PORT_HANDLE m_port;
};
