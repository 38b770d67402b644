/*
 * Gives access to a module's registers through the producer's port functions and fetches the XML
 * description that a node map is built from. ConcretePort ties a port to the module it belongs to,
 * and getHandle() asks that module whether it is still open. retrieveXml() goes through the port's
 * URLs in order and returns the first text that is not empty. Local URLs are read from register
 * memory and unzipped if needed, file URLs from disk. Helpers return an empty text to mean "try
 * the next URL", while an exception ends the search.
 */
#include "vyx/gentl/Port.h"

#include "InfoQuery.h"
#include "vyx/gentl/BaseModule.h"
#include "vyx/gentl/GenTLException.h"
#include "vyx/gentl/Utils.h"

#include <zip.h>

#include <cctype>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace GenTLCpp {

Port::Port(GenTL::PORT_HANDLE handle, void* libraryHandle)
    : m_handle(handle), m_functions(PortFunctions::bind(libraryHandle)) {}

Port::~Port() = default;

void Port::Read(void* buffer, int64_t address, int64_t length) {
    size_t size = static_cast<size_t>(length);
    checkGenTLError(callBound(m_functions->GCReadPort, m_handle, static_cast<uint64_t>(address), buffer, &size));
}

void Port::Write(const void* data, int64_t address, int64_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The producer is given this private copy, not the caller's buffer. The length must not be
    // negative, as it sets the end of the copied range.
    std::vector<uint8_t> copy(bytes, bytes + length);
    size_t size = static_cast<size_t>(length);
    checkGenTLError(callBound(m_functions->GCWritePort, m_handle, static_cast<uint64_t>(address),
                              static_cast<const void*>(copy.data()), &size));
}

// The size goes in as the number of bytes wanted and comes back as the number the producer
// reports, which is what the caller gets.
size_t Port::readMemory(uint64_t address, void* buffer, size_t size) {
    checkGenTLError(callBound(m_functions->GCReadPort, m_handle, address, buffer, &size));
    return size;
}

size_t Port::writeMemory(uint64_t address, const void* data, size_t size) {
    checkGenTLError(callBound(m_functions->GCWritePort, m_handle, address, data, &size));
    return size;
}

GenTL::PORT_HANDLE Port::getHandle() const {
    // Through ConcretePort this is the module's checkOpen(), which also throws by itself when
    // something above the module is closed.
    if (!isModuleOpen()) throw ClosedException("Device is closed, cannot return handle");
    return m_handle;
}

std::string Port::getInfoString(GenTL::PORT_INFO_CMD command) {
    GenTL::PORT_HANDLE handle = getHandle();
    return detail::queryText(
        [&](GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
            return callBound(m_functions->GCGetPortInfo, handle, command, type, buffer, size);
        },
        detail::kPortInfoTextSize);
}

bool Port::isBigEndian() {
    GenTL::PORT_HANDLE handle = getHandle();
    // GenTL answers with a one-byte boolean, so it is read as bool8_t and then compared with zero.
    return detail::queryValue<GenTL::bool8_t>([&](GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
               return callBound(m_functions->GCGetPortInfo, handle, GenTL::PORT_INFO_BIG_ENDIAN, type, buffer, size);
           }) != 0;
}

uint32_t Port::getNumURLs() {
    uint32_t count = 0;
    checkGenTLError(callBound(m_functions->GCGetNumPortURLs, m_handle, &count));
    return count;
}

std::string Port::getURLInfoString(uint32_t index, GenTL::URL_INFO_CMD command) {
    GenTL::PORT_HANDLE handle = getHandle();
    return detail::queryText([&](GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
        return callBound(m_functions->GCGetPortURLInfo, handle, index, command, type, buffer, size);
    });
}

ConcretePort::ConcretePort(std::shared_ptr<BaseModule> module, GenTL::PORT_HANDLE handle)
    : Port(handle, module->getLibraryHandle()), m_module(std::move(module)) {
    traceMessage("Port()");
}

ConcretePort::~ConcretePort() { traceMessage("~Port()"); }

bool ConcretePort::isModuleOpen() const { return m_module->checkOpen(); }

// ---------------------------------------------------------------- descriptions

namespace {

// Hex digits up to the first other character, after an optional "0x";
// values beyond 64 bits saturate.
uint64_t parseHex(const std::string& text) {
    size_t i = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
    uint64_t value = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        // One more shift would push out a bit that is set. Sixteen F digits still fit, and a
        // seventeenth digit makes the result UINT64_MAX. For "0x3A0" the value grows from 3 to 58
        // to 928.
        if (value > (UINT64_MAX >> 4)) return UINT64_MAX;
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        value = (value << 4) | static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return value;
}

// The text ends at the first zero byte or at size, whichever comes first, so data without a
// terminator is not read past its end.
std::string textUpToZero(const char* data, size_t size) { return std::string(data, strnlen(data, size)); }

[[noreturn]] void unzipFailed() { throw std::runtime_error("Unable to retrieve XML. Error during unzip operation!"); }

// Entry 0 of an in-memory zip archive. Empty when the entry is larger than
// the description limit.
std::string unzipFirstEntry(const std::vector<char>& archive, size_t size) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership with the caller: libzip neither copies nor frees the bytes, so the
    // archive must outlive the zip handle. The size is passed separately because the vector is
    // longer than the archive.
    zip_source_t* source = zip_source_buffer_create(archive.data(), size, 0, &error);
    if (!source) {
        zip_error_fini(&error);
        unzipFailed();
    }
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!zip) {
        // Only a successful open takes over the source; after a failed one it still has to be
        // freed here.
        zip_source_free(source);
        unzipFailed();
    }
    struct Closer {
        zip_t* zip;
        // Runs on each way out below, including exceptions, and closes the archive without writing
        // anything back.
        ~Closer() { zip_discard(zip); }
    } closer{zip};

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, 0, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) unzipFailed();
    if (stat.size > kMaxXmlSize) return {};
    std::vector<char> text(static_cast<size_t>(stat.size) + 1, '\0');
    zip_file_t* file = zip_fopen_index(zip, 0, 0);
    if (!file) unzipFailed();
    zip_int64_t got = zip_fread(file, text.data(), stat.size);
    // Closed before the result is checked, so the failure path does not leave the entry open.
    zip_fclose(file);
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) unzipFailed();
    return textUpToZero(text.data(), static_cast<size_t>(stat.size));
}

std::string readLocal(Port& port, const std::string& url) {
    // Position 6 is just past "Local:". In "Local:test.zip;10000;3A0" the first semicolon is at
    // 14, so the name is the 8 characters "test.zip", the address is 0x10000 and the size 0x3A0,
    // or 928 bytes.
    size_t p1 = url.find(';', 6);
    std::string fileName = url.substr(6, p1 == std::string::npos ? std::string::npos : p1 - 6);
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) throw std::out_of_range("Description URL names a file without extension: " + url);
    std::string extension;
    for (char c : fileName.substr(dot)) extension += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    std::string addressText, sizeText;
    if (p1 != std::string::npos) {
        size_t p2 = url.find(';', p1 + 1);
        addressText = url.substr(p1 + 1, p2 == std::string::npos ? std::string::npos : p2 - p1 - 1);
        if (p2 != std::string::npos) sizeText = url.substr(p2 + 1);
    }
    uint64_t address = parseHex(addressText);
    // Parsing stops at the first character that is not a hex digit, so anything after the number,
    // such as a "?" part, is ignored. A missing size becomes 0 and is refused below.
    uint64_t size = parseHex(sizeText);
    // The size comes from the producer: never allocate on its word alone.
    if (size == 0 || size > kMaxXmlSize) return {};
    std::vector<char> buffer(static_cast<size_t>(size) + 5, '\0');
    port.readMemory(address, buffer.data(), static_cast<size_t>(size));
    if (extension == ".ZIP") return unzipFirstEntry(buffer, static_cast<size_t>(size));
    return textUpToZero(buffer.data(), static_cast<size_t>(size));
}

std::string readFile(const std::string& path) {
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    std::streamoff length = in.tellg();
    // A failed tellg() gives -1 and is turned away together with empty files, before the value is
    // used as a size.
    if (length <= 0 || static_cast<uint64_t>(length) > kMaxXmlSize) return {};
    in.seekg(0, std::ios::beg);
    std::string text(static_cast<size_t>(length), '\0');
    if (!in.read(text.data(), length)) return {};
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string fileUrlToPath(const std::string& url) {
    if (url.size() < 5 || toLower(url.substr(0, 5)) != "file:") return {};
    std::string rest = url.substr(5);
    // Cut before decoding, so an encoded "%3F" stays in the path as a question mark and does not
    // start a query.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.rfind("//", 0) == 0) {
        size_t slash = rest.find('/', 2);
        if (slash == std::string::npos) return {};
        std::string host = toLower(rest.substr(2, slash - 2));
        if (!host.empty() && host != "localhost") return {};
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        int low = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
        // Refuses an escape that is cut short or not hexadecimal, and also %00, because a zero
        // byte would end the path early in C file functions.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return {};
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

std::string retrieveXml(Port& port) {
    // Turns tracing on for the whole search, so the message about an empty URL result is printed
    // even if the global switch is off.
    TraceScope trace;
    std::string text;
    for (uint32_t i = 0; i < port.getNumURLs(); ++i) {
        std::string url = port.getURL(i);
        std::string prefix;
        // A shorter URL keeps an empty prefix, matches neither scheme and is passed over like any
        // unsupported one.
        if (url.size() >= 6)
            for (char c : url.substr(0, 6)) prefix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (prefix == "LOCAL:")
            text = readLocal(port, url);
        else if (prefix == "FILE:/")
            text = readFile(fileUrlToPath(url));
        if (!text.empty()) break;
        traceMessage("Error: XML string was empty! URL: %s", url.c_str());
    }
    if (text.empty()) throw std::runtime_error("Unable to retrieve XML.");
    return text;
}

}  // namespace GenTLCpp
