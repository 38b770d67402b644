// Register ports over GCReadPort/GCWritePort, usable as GenApi ports, and the
// retrieval of a module's GenICam description through its port URLs.
#pragma once

#include "vyx/gentl/EntryPoints.h"

#include <genapi/GenApi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace GenTLCpp {

class BaseModule;

class Port : public GenApi::IPort {
public:
    ~Port() override;

    // GenApi register access; a failing status raises its GenTL exception.
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* data, int64_t address, int64_t length) override;
    virtual bool isModuleOpen() const = 0;
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }

    // Bytes the producer reports as read / written.
    size_t readMemory(uint64_t address, void* buffer, size_t size);
    size_t writeMemory(uint64_t address, const void* data, size_t size);

    // The port handle; ClosedException "Device is closed, cannot return
    // handle" when the module is closed.
    GenTL::PORT_HANDLE getHandle() const;

    std::string getInfoString(GenTL::PORT_INFO_CMD command);
    std::string getPortName() { return getInfoString(GenTL::PORT_INFO_PORTNAME); }
    bool isBigEndian();

    uint32_t getNumURLs();
    std::string getURLInfoString(uint32_t index, GenTL::URL_INFO_CMD command);
    std::string getURL(uint32_t index) { return getURLInfoString(index, GenTL::URL_INFO_URL); }

protected:
    Port(GenTL::PORT_HANDLE handle, void* libraryHandle);

    GenTL::PORT_HANDLE m_handle;
    std::unique_ptr<PortFunctions> m_functions;
};

// The port of one module; keeps the module alive.
class ConcretePort : public Port {
public:
    ConcretePort(std::shared_ptr<BaseModule> module, GenTL::PORT_HANDLE handle);
    ~ConcretePort() override;
    bool isModuleOpen() const override;
    const std::shared_ptr<BaseModule>& getModule() const { return m_module; }

private:
    std::shared_ptr<BaseModule> m_module;
};

// Largest description (register range, unzipped text or file) that is read.
constexpr uint64_t kMaxXmlSize = 64ull * 1024 * 1024;

// The description text behind the port's URLs: "Local:" registers (zipped or
// not), "file:" URLs; other schemes are skipped. Raises std::runtime_error
// "Unable to retrieve XML." when no URL gives a text, and "Unable to retrieve
// XML. Error during unzip operation!" for a zip that does not unpack.
std::string retrieveXml(Port& port);

// Local path of a file URL (file:///abs, file:/abs, file://localhost/abs),
// percent-decoded and without query or fragment; empty when the URL is not
// one of these forms.
std::string fileUrlToPath(const std::string& url);

}  // namespace GenTLCpp
