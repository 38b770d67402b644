/*
 * Loads a producer library, initialises it and makes it the source of error texts for the whole
 * process. The constructor opens the library, binds the core functions and calls GCInitLib;
 * close() ends the GenTL session but leaves the library loaded, and the destructor unloads it.
 */
#include "vyx/gentl/GenTLProducer.h"

#include "InfoQuery.h"
#include "vyx/gentl/Modules.h"
#include "vyx/gentl/Utils.h"

#include <dlfcn.h>

#include <atomic>

namespace GenTLCpp {

namespace {

std::atomic<uint32_t> g_instanceCounter{0};

// The loader never searches for a bare file name: it is taken from the
// working directory like any relative path.
std::string explicitPath(const std::string& path) {
    if (path.find('/') == std::string::npos) return "./" + path;
    return path;
}

}  // namespace

GenTLProducer::GenTLProducer(const std::string& path) : m_instance(g_instanceCounter++) {
    traceMessage("GenTLProducer(%d)", static_cast<int>(m_instance));
    // Clears any older loader error, so the reason read below belongs to this dlopen.
    dlerror();
    // RTLD_LOCAL keeps this library's symbols to itself, since producers export the same function
    // names.
    void* library = dlopen(explicitPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        throw LoadLibraryException(std::string("Failed to load CTI file; ") +
                                   (reason ? reason : "<Couldn't get error message>"));
    }
    getLogCategory("TLProxy");
    m_core = CoreFunctions::bind(library);
    try {
        // Leaves out the source text because this producer is not the current one yet; another
        // producer's text would be misleading.
        checkGenTLError(callBound(m_core->GCInitLib), false);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the library is unloaded here.
        dlclose(library);
        throw;
    }
    m_closed = false;
    setCurrentProducer(this);
}

GenTLProducer::~GenTLProducer() {
    // Comes first, so that no error check calls into the library while it is being shut down and
    // unloaded.
    setCurrentProducer(nullptr);
    traceMessage("~GenTLProducer(%d)", static_cast<int>(m_instance));
    if (!m_closed && m_core && m_core->GCCloseLib) m_core->GCCloseLib();
    m_closed = true;
    if (m_core) {
        // The handle is stored in the table, so the library is closed before the table is reset.
        dlclose(m_core->libraryHandle);
        m_core.reset();
    }
}

void GenTLProducer::close() {
    if (!m_closed && m_core && m_core->GCCloseLib) m_core->GCCloseLib();
    m_closed = true;
}

bool GenTLProducer::isClosed() const { return m_closed || !m_core; }

bool GenTLProducer::isOpen() const { return !m_closed && m_core; }

void* GenTLProducer::getLibraryHandle() const { return m_core ? m_core->libraryHandle : nullptr; }

std::string GenTLProducer::getInfoString(GenTL::TL_INFO_CMD command) {
    return detail::queryText([&](GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
        return callBound(m_core->GCGetInfo, command, type, buffer, size);
    });
}

// Reports its own failures as an empty text instead of throwing, because checkGenTLError() calls
// it while holding a lock.
std::string GenTLProducer::getLastErrorText() {
    if (!m_core || !m_core->GCGetLastError) return {};
    GenTL::GC_ERROR status = 0;
    char text[1024] = {};
    size_t size = sizeof text;
    if (m_core->GCGetLastError(&status, text, &size) != GenTL::GC_ERR_SUCCESS) return {};
    return std::string(text, strnlen(text, sizeof text));
}

// Requires that a shared_ptr already owns this producer; shared_from_this() throws otherwise.
std::shared_ptr<TransportLayer> GenTLProducer::createTransportLayer() {
    return std::make_shared<TransportLayer>(shared_from_this(), getLibraryHandle());
}

}  // namespace GenTLCpp
