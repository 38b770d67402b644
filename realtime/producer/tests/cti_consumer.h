// rookwell.cti as a GenTL consumer sees it: the library loaded by path with every GenTL
// function looked up by name, and its remote port as a node map's port.
#pragma once

#include <dlfcn.h>
#include <genapi/GenApi.h>
#include <gentl/gentl.h>

#include <cstdlib>
#include <cstring>
#include <string>

struct CtiProducer {
    void* library = nullptr;
#define CTI_DECLARE_FN(name) GenTL::P##name name = nullptr;
    GENTL_FOR_EACH_FUNCTION(CTI_DECLARE_FN)
#undef CTI_DECLARE_FN

    CtiProducer() {
        library = dlopen(ROOKWELL_CTI_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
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
    void Read(void* buffer, int64_t address, int64_t length) override {
        size_t size = static_cast<size_t>(length);
        const GenTL::GC_ERROR r = m_p.GCReadPort(m_port, static_cast<uint64_t>(address), buffer, &size);
        if (r != GenTL::GC_ERR_SUCCESS) throw GenICam::RuntimeException("GCReadPort failed: " + std::to_string(r));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        size_t size = static_cast<size_t>(length);
        const GenTL::GC_ERROR r = m_p.GCWritePort(m_port, static_cast<uint64_t>(address), buffer, &size);
        if (r != GenTL::GC_ERR_SUCCESS) throw GenICam::RuntimeException("GCWritePort failed: " + std::to_string(r));
    }

private:
    CtiProducer& m_p;
    GenTL::PORT_HANDLE m_port;
};

// The description a port's first URL names ("local:<file>;<address>;<length>", address and
// length in hexadecimal), read through the port. `error` says what failed, if anything.
struct CtiDescription {
    std::string url;
    std::string xml;
    std::string error;
};

inline CtiDescription CtiReadDescription(CtiProducer& p, GenTL::PORT_HANDLE port) {
    CtiDescription d;
    size_t size = 0;
    if (p.GCGetPortURL(port, nullptr, &size) != GenTL::GC_ERR_SUCCESS) {
        d.error = "GCGetPortURL gave no size";
        return d;
    }
    d.url.assign(size, '\0');
    if (p.GCGetPortURL(port, d.url.data(), &size) != GenTL::GC_ERR_SUCCESS) {
        d.error = "GCGetPortURL gave no URL";
        return d;
    }
    d.url.resize(std::strlen(d.url.c_str()));
    const size_t first = d.url.find(';');
    const size_t second = first == std::string::npos ? first : d.url.find(';', first + 1);
    if (second == std::string::npos) {
        d.error = "no address and size in " + d.url;
        return d;
    }
    const uint64_t address = std::strtoull(d.url.substr(first + 1, second - first - 1).c_str(), nullptr, 16);
    d.xml.assign(std::strtoull(d.url.substr(second + 1).c_str(), nullptr, 16), '\0');
    size = d.xml.size();
    const GenTL::GC_ERROR r = p.GCReadPort(port, address, d.xml.data(), &size);
    if (r != GenTL::GC_ERR_SUCCESS) d.error = "GCReadPort of the description failed: " + std::to_string(r);
    return d;
}
