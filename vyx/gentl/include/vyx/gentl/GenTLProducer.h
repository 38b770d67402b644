// One loaded GenTL producer (.cti): loads the library by path, binds the
// producer-wide functions, initialises the producer and hands out its
// transport layer. Always owned by a std::shared_ptr (std::make_shared).
#pragma once

#include "vyx/gentl/EntryPoints.h"
#include "vyx/gentl/GenTLException.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GenTLCpp {

class TransportLayer;

class GenTLProducer : public std::enable_shared_from_this<GenTLProducer>, public LastErrorSource {
public:
    // Loads the file with dlopen(RTLD_NOW | RTLD_LOCAL); a path without '/' is
    // taken relative to the working directory ("./x.cti"), never from the
    // loader's search path. Raises LoadLibraryException "Failed to load CTI
    // file; <loader text>" or the GenTL exception of GCInitLib (without source
    // text; NotAvailableException when GCInitLib is not exported). On success
    // this producer becomes the current producer.
    explicit GenTLProducer(const std::string& path);
    ~GenTLProducer();
    GenTLProducer(const GenTLProducer&) = delete;
    GenTLProducer& operator=(const GenTLProducer&) = delete;

    // GCCloseLib once; the library stays loaded until destruction.
    void close();
    bool isClosed() const;
    bool isOpen() const;

    // GCGetInfo text (1024-byte buffer).
    std::string getInfoString(GenTL::TL_INFO_CMD command);
    std::string getId() { return getInfoString(GenTL::TL_INFO_ID); }
    std::string getTLType() { return getInfoString(GenTL::TL_INFO_TLTYPE); }
    std::string getName() { return getInfoString(GenTL::TL_INFO_NAME); }
    std::string getPathName() { return getInfoString(GenTL::TL_INFO_PATHNAME); }
    std::string getDisplayName() { return getInfoString(GenTL::TL_INFO_DISPLAYNAME); }

    // GCGetLastError text of the calling thread; empty when unavailable.
    std::string getLastErrorText() override;

    // Opens the transport layer (TLOpen). Raises std::bad_weak_ptr when this
    // producer is not owned by a shared_ptr.
    std::shared_ptr<TransportLayer> createTransportLayer();

    uint32_t getInstanceNumber() const { return m_instance; }
    void* getLibraryHandle() const;

private:
    bool m_closed = true;
    uint32_t m_instance;
    std::unique_ptr<CoreFunctions> m_core;
};

}  // namespace GenTLCpp
