// Ports: register access in the port's byte order, the description URLs and
// areas every port serves, and the GCReadPort..GCGetPortInfo calls (a camera's
// remote port goes to camera.cpp).
#include "internal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace mock {

// Doesn't check the address: the caller must ensure that a + 4 lies within mem. Bytes 12 34 56 78
// read as 0x12345678 on a big-endian port and as 0x78563412 otherwise.
uint32_t get32(const Port& p, uint64_t a) {
    const uint8_t* m = p.mem.data() + a;
    if (p.big) return (uint32_t(m[0]) << 24) | (uint32_t(m[1]) << 16) | (uint32_t(m[2]) << 8) | m[3];
    return uint32_t(m[0]) | (uint32_t(m[1]) << 8) | (uint32_t(m[2]) << 16) | (uint32_t(m[3]) << 24);
}

void put32(Port& p, uint64_t a, uint32_t v) {
    uint8_t* m = p.mem.data() + a;
    // Step i takes bits 8*i upward, so the lowest byte goes to m[0] on a little-endian port and to
    // m[3] on a big-endian one, whatever the host's own order. This mirrors get32.
    for (int i = 0; i < 4; ++i) m[p.big ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

void putDouble(Port& p, uint64_t a, double d) {
    uint64_t v;
    // Copies the bit pattern into an integer, so that the shifts below can order its bytes as
    // put32 does.
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i)
        p.mem[a + static_cast<uint64_t>(p.big ? 7 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
}

void putText(Port& p, uint64_t a, size_t field, const std::string& s) {
    // Clearing the whole field first removes the rest of a longer earlier text.
    std::memset(p.mem.data() + a, 0, field);
    // Keeps one byte for the terminator: a 20-character text in a 16-byte field keeps 15
    // characters. The field must be at least 1 byte, as field - 1 would wrap at 0.
    std::memcpy(p.mem.data() + a, s.data(), std::min(s.size(), field - 1));
}

// Upper case without prefix or padding, so 255 gives "FF". Local URLs use this form as it is,
// while error texts put 0x in front.
std::string hex(uint64_t v) {
    char b[32];
    std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
    return b;
}

// Tries the plain text area, then the zip area, and needs a port whose blob is set. False means
// that neither area holds the whole range, and out is then untouched.
bool readDescription(const Port& p, uint64_t a, uint8_t* out, size_t n) {
    const std::pair<uint64_t, const std::string*> areas[] = {{kXmlAddress, &p.blob->text},
                                                             {g_cfg.zipAddress, &p.blob->zip}};
    for (auto [base, data] : areas) {
        // Compares by subtraction, since a + n could wrap for huge values. With 100 bytes of text,
        // offset 90 allows n = 10 but not 11; a read that runs past the end is refused whole
        // rather than shortened.
        if (a >= base && a - base <= data->size() && n <= data->size() - (a - base)) {
            std::memcpy(out, data->data() + (a - base), n);
            return true;
        }
    }
    return false;
}

bool inDescription(const Port& p, uint64_t a) {
    // Tests the start address only. The extra 1 also covers the address just after the content, so
    // even an empty description claims one address.
    return (a >= kXmlAddress && a - kXmlAddress < p.blob->text.size() + 1) ||
           (a >= g_cfg.zipAddress && a - g_cfg.zipAddress < p.blob->zip.size() + 1);
}

namespace {

// A path as the path part of a file: URL.
std::string percentEncoded(const std::string& path) {
    std::string out;
    // The unsigned type matters: isalnum needs a non-negative value, and a byte above 7F must
    // print as two hex digits. A space becomes %20, while slashes stay as path separators.
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminator.
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", c);
            out += b;
        }
    }
    return out;
}

// Yields one URL per entry of g_cfg.urls, in the same order. GCGetPortURLInfo depends on this,
// using one index for both the URL and its kind.
std::vector<std::string> urlsOf(const Port& p) {
    std::vector<std::string> urls;
    for (UrlKind k : g_cfg.urls) {
        switch (k) {
            // The form is file name, register address and length, separated by semicolons, with
            // both numbers in hex. A client fetches the description by reading that range through
            // the same port.
            case UrlKind::Local:
                urls.push_back("Local:" + p.blob->name + ".xml;" + hex(kXmlAddress) + ";" + hex(p.blob->text.size()));
                break;
            case UrlKind::Zip:
                urls.push_back("Local:" + p.blob->name + ".zip;" + hex(g_cfg.zipAddress) + ";" +
                               hex(p.blob->zip.size()));
                break;
            case UrlKind::File: urls.push_back("file://" + percentEncoded(p.blob->path)); break;
            // The .invalid domain is reserved, so this URL can't be fetched.
            case UrlKind::Other: urls.push_back("http://mock.invalid/" + p.blob->name + ".xml"); break;
            // Claims a zip but points at the plain text, so a client that trusts the extension
            // reads data that isn't an archive.
            case UrlKind::BadZip:
                urls.push_back("Local:" + p.blob->name + ".zip;" + hex(kXmlAddress) + ";" + hex(p.blob->text.size()));
                break;
            // The address is real but the length is only 16 short of 2^64, which tests clients
            // that allocate or add without checking.
            case UrlKind::Huge:
                urls.push_back("Local:" + p.blob->name + ".xml;" + hex(kXmlAddress) + ";FFFFFFFFFFFFFFF0");
                break;
        }
    }
    return urls;
}

// Serves the ports that have no camera logic behind them. The description areas come first and so
// win over registers at the same address.
GC_ERROR localRead(Port& p, uint64_t a, uint8_t* out, size_t n) {
    if (readDescription(p, a, out, n)) return GC_ERR_SUCCESS;
    // The first test keeps the subtraction from wrapping. With 64 bytes of registers, address 60
    // allows 4 bytes and refuses 5.
    if (a < p.mem.size() && n <= p.mem.size() - a) {
        std::memcpy(out, p.mem.data() + a, n);
        return GC_ERR_SUCCESS;
    }
    return fail(GC_ERR_INVALID_ADDRESS,
                p.portName + ": no register at 0x" + hex(a) + " for " + std::to_string(n) + " bytes");
}

GC_ERROR localWrite(Port& p, uint64_t a, const uint8_t* in, size_t n) {
    // Comes before the range check, so a write to the description reports denied access rather
    // than a missing register.
    if (inDescription(p, a)) return fail(GC_ERR_ACCESS_DENIED, p.portName + ": the description is read-only");
    if (a < p.mem.size() && n <= p.mem.size() - a) {
        std::memcpy(p.mem.data() + a, in, n);
        return GC_ERR_SUCCESS;
    }
    return fail(GC_ERR_INVALID_ADDRESS,
                p.portName + ": no register at 0x" + hex(a) + " for " + std::to_string(n) + " bytes");
}

// The port behind a port handle, and its camera when it is one.
Port* portOf(void* h, Device** camera) {
    *camera = nullptr;
    auto* o = static_cast<Obj*>(h);
    // The handle is looked up by address alone before kind is read, so a closed or unknown handle
    // is refused without touching what it points to.
    if (!o || !g_live.count(o)) return nullptr;
    switch (o->kind) {
        case Kind::System:
        case Kind::Interface:
        // These ports leave camera null, so unplugging a camera doesn't make its stream's port
        // fail.
        case Kind::Stream: return &static_cast<Module*>(o)->port;
        case Kind::Device: {
            auto* d = static_cast<Device*>(o);
            *camera = d;  // the local device port fails with its camera when unplugged
            return &d->port;
        }
        // The remote port keeps no registers itself; they are in the owning Device, found through
        // dev.
        case Kind::RemotePort: *camera = static_cast<RemotePort*>(o)->dev; return &(*camera)->cam;
        // Buffers and events can be live handles too, but they have no port.
        default: return nullptr;
    }
}

// Expects g_mx to be held, as portOf and the camera state depend on it. The size is only read
// here, and the local path moves either all of *n bytes or none.
GC_ERROR portRead(void* h, uint64_t a, void* buf, size_t* n) {
    Device* cam;
    Port* p = portOf(h, &cam);
    if (!p) return fail(GC_ERR_INVALID_HANDLE, "not a port handle");
    if (!buf || !n) return fail(GC_ERR_INVALID_PARAMETER, "buffer or size pointer is null");
    // Both device ports set cam, so comparing the port tells them apart: the camera's registers go
    // through camRead, the local device port continues below.
    if (cam && p == &cam->cam) return camRead(*cam, a, static_cast<uint8_t*>(buf), *n);
    if (cam && cam->unplugged != GC_ERR_SUCCESS) return fail(cam->unplugged, cam->id + " does not answer (unplugged)");
    return localRead(*p, a, static_cast<uint8_t*>(buf), *n);
}

GC_ERROR portWrite(void* h, uint64_t a, const void* buf, size_t* n) {
    Device* cam;
    Port* p = portOf(h, &cam);
    if (!p) return fail(GC_ERR_INVALID_HANDLE, "not a port handle");
    if (!buf || !n) return fail(GC_ERR_INVALID_PARAMETER, "buffer or size pointer is null");
    // Passed on before the unplugged test, which here covers just the local device port; the
    // camera side gets the write as it came.
    if (cam && p == &cam->cam) return camWrite(*cam, a, static_cast<const uint8_t*>(buf), *n);
    if (cam && cam->unplugged != GC_ERR_SUCCESS) return fail(cam->unplugged, cam->id + " does not answer (unplugged)");
    return localWrite(*p, a, static_cast<const uint8_t*>(buf), *n);
}

// A stacked access: each entry in turn; at a failure *n says how many went through.
template <class Access>
GC_ERROR eachEntry(void* hPort, PORT_REGISTER_STACK_ENTRY* e, size_t* n, Access access) {
    // Held for the whole stack, so no other call that takes the lock can slip in between two
    // entries. The access functions don't lock themselves, as g_mx isn't recursive.
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    if (!e || !n) return fail(GC_ERR_INVALID_PARAMETER, "entries or count pointer is null");
    for (size_t i = 0; i < *n; ++i) {
        // Passing a copy leaves the caller's entry unchanged.
        size_t sz = e[i].Size;
        GC_ERROR r = access(hPort, e[i].Address, e[i].pBuffer, &sz);
        // If the third of five entries fails, *n becomes 2. Entries already carried out aren't
        // undone, and the rest aren't tried. A count of 0 succeeds without any access.
        if (r != GC_ERR_SUCCESS) {
            *n = i;
            return r;
        }
    }
    return GC_ERR_SUCCESS;
}

}  // namespace
}  // namespace mock

using namespace mock;

namespace GenTL {

GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    return portRead(hPort, iAddress, pBuffer, piSize);
}

GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    return portWrite(hPort, iAddress, pBuffer, piSize);
}

GC_API GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* e, size_t* n) {
    return eachEntry(hPort, e, n, portRead);
}

GC_API GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* e, size_t* n) {
    return eachEntry(hPort, e, n, portWrite);
}

GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    Device* cam;
    Port* p = portOf(hPort, &cam);
    if (!p) return fail(GC_ERR_INVALID_HANDLE, "not a port handle");
    if (!piNumURLs) return fail(GC_ERR_INVALID_PARAMETER, "count pointer is null");
    *piNumURLs = static_cast<uint32_t>(g_cfg.urls.size());
    return GC_ERR_SUCCESS;
}

// Gives only the first configured URL; the others are reached by index through GCGetPortURLInfo.
GC_API GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    Device* cam;
    Port* p = portOf(hPort, &cam);
    if (!p) return fail(GC_ERR_INVALID_HANDLE, "not a port handle");
    auto urls = urlsOf(*p);
    // front() needs at least one element, and the configuration may list no URLs.
    if (urls.empty()) return fail(GC_ERR_NOT_AVAILABLE, "the port has no description URL");
    return copyId(urls.front(), sURL, piSize);
}

GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t idx, URL_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    Device* cam;
    Port* p = portOf(hPort, &cam);
    if (!p) return fail(GC_ERR_INVALID_HANDLE, "not a port handle");
    auto urls = urlsOf(*p);
    if (idx >= urls.size())
        return fail(GC_ERR_INVALID_INDEX, "URL index " + std::to_string(idx) + " of " + std::to_string(urls.size()));
    // Within range because urlsOf made exactly one URL for each configured kind.
    UrlKind k = g_cfg.urls[idx];
    switch (cmd) {
        case URL_INFO_URL: return answerText(t, b, s, urls[idx]);
        case URL_INFO_SCHEMA_VER_MAJOR: return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{1});
        case URL_INFO_SCHEMA_VER_MINOR: return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{1});
        case URL_INFO_FILE_VER_MAJOR: return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{1});
        case URL_INFO_FILE_VER_MINOR:
        case URL_INFO_FILE_VER_SUBMINOR: return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{0});
        case URL_INFO_SCHEME: {
            // The kinds with a wrong range or extension still count as local, since their URLs
            // start with "Local:".
            int32_t scheme = k == UrlKind::File    ? URL_SCHEME_FILE
                             : k == UrlKind::Other ? URL_SCHEME_HTTP
                                                   : URL_SCHEME_LOCAL;
            return answerValue(t, b, s, INFO_DATATYPE_INT32, scheme);
        }
        case URL_INFO_FILENAME: return answerText(t, b, s, p->blob->name + (k == UrlKind::Zip ? ".zip" : ".xml"));
        case URL_INFO_FILE_REGISTER_ADDRESS:
            // Only the two well-formed register URLs have an address to report; file, web and the
            // deliberately wrong ones answer that it isn't available.
            if (k != UrlKind::Local && k != UrlKind::Zip)
                return fail(GC_ERR_NOT_AVAILABLE, "the URL names no register range");
            return answerValue(t, b, s, INFO_DATATYPE_UINT64,
                               uint64_t{k == UrlKind::Zip ? g_cfg.zipAddress : kXmlAddress});
        case URL_INFO_FILE_SIZE:
            // Answered for every kind with the real size of the blob, so the oversized URL reports
            // the true text length here, not the one in its string.
            return answerValue(t, b, s, INFO_DATATYPE_UINT64,
                               uint64_t{k == UrlKind::Zip ? p->blob->zip.size() : p->blob->text.size()});
        default: return fail(GC_ERR_NOT_AVAILABLE, "URL info " + std::to_string(cmd) + " not available");
    }
}

// Doesn't look at unplugged, so a port still describes itself while its camera fails to answer.
GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    Device* cam;
    Port* p = portOf(hPort, &cam);
    if (!p) return fail(GC_ERR_INVALID_HANDLE, "not a port handle");
    switch (cmd) {
        case PORT_INFO_ID: return answerText(t, b, s, p->id);
        case PORT_INFO_VENDOR: return answerText(t, b, s, g_cfg.vendor);
        case PORT_INFO_MODEL:
            // Only a camera's remote port reports the configured model. Without a camera, p is
            // compared with null, which never matches as p was checked above, so local ports give
            // the fixed text.
            return answerText(t, b, s, p == (cam ? &cam->cam : nullptr) ? g_cfg.model : "Mock producer");
        case PORT_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
        case PORT_INFO_MODULE: return answerText(t, b, s, p->moduleName);
        // This answer and the next come from the same flag, so exactly one of them is true.
        case PORT_INFO_LITTLE_ENDIAN: return answerBool(t, b, s, !p->big);
        case PORT_INFO_BIG_ENDIAN: return answerBool(t, b, s, p->big);
        case PORT_INFO_ACCESS_READ: return answerBool(t, b, s, true);
        // False just for the remote port of a camera opened read-only; the local port of that same
        // device still reports write access.
        case PORT_INFO_ACCESS_WRITE: return answerBool(t, b, s, !(cam && cam->readOnly && p == &cam->cam));
        case PORT_INFO_ACCESS_NA: return answerBool(t, b, s, false);
        case PORT_INFO_ACCESS_NI: return answerBool(t, b, s, false);
        case PORT_INFO_VERSION: return answerText(t, b, s, "1.0");
        case PORT_INFO_PORTNAME: return answerText(t, b, s, p->portName);
        default: return unknownCommand(cmd);
    }
}

}  // namespace GenTL
