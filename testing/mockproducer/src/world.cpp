// Builds the world GCInitLib starts with: the module descriptions (served as
// text, zipped and as files) and the system, interfaces and cameras of g_cfg.
#include "internal.h"

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

// Declared outside namespace mock so that they link to global definitions. They are turned into
// std::string by length search, so each must end with a zero byte.
extern const char mock_xml_system[];
extern const char mock_xml_interface[];
extern const char mock_xml_localdevice[];
extern const char mock_xml_stream[];
extern const char mock_xml_camera[];

namespace mock {
namespace {

// Builds a zip with one entry in memory. Failure shows as an empty string, which buildWorld turns
// into an error.
std::string zipText(const std::string& entry, const std::string& text) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!src) return {};
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    if (!za) {
        zip_source_free(src);
        return {};
    }
    // The archive owns src from here and drops its reference when it is closed or discarded. This
    // extra reference keeps the buffer alive so the finished bytes can be read back, and has to be
    // given up with zip_source_free on each way out.
    zip_source_keep(src);
    // The last argument 0 leaves the bytes with the caller. They are read when zip_close writes
    // the archive, so text must live until then.
    zip_source_t* data = zip_source_buffer(za, text.data(), text.size(), 0);
    zip_int64_t idx = data ? zip_file_add(za, entry.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
        // zip_file_add takes over data just when it succeeds, so after a failure it is freed here.
        if (data) zip_source_free(data);
        zip_discard(za);
        zip_source_free(src);
        return {};
    }
    // A fixed modification time keeps the archive from depending on when it was built.
    zip_file_set_mtime(za, static_cast<zip_uint64_t>(idx), 0, 0);
    std::string out;
    if (zip_close(za) == 0 && zip_source_open(src) == 0) {
        // The size is known only after closing: seek to the end, ask for the position, go back. A
        // short read clears the result, so no partial archive gets out.
        zip_source_seek(src, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(src);
        zip_source_seek(src, 0, SEEK_SET);
        if (size > 0) {
            out.resize(static_cast<size_t>(size));
            if (zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size)) != size) out.clear();
        }
        zip_source_close(src);
    } else {
        zip_discard(za);
    }
    zip_source_free(src);
    return out;
}

// Stores a description as text, zip and file, so g_tmpDir must be set before. The pointer returned
// is borrowed from g_blobs; a second blob of the same name would replace the first and leave its
// pointers dangling.
const Blob* makeBlob(const std::string& name, std::string text) {
    auto b = std::make_unique<Blob>();
    b->name = name;
    b->text = std::move(text);
    // Reads b->text because text has already been moved from.
    b->zip = zipText(name + ".xml", b->text);
    b->path = g_tmpDir + "/" + name + ".xml";
    std::ofstream(b->path, std::ios::binary) << b->text;
    const Blob* raw = b.get();
    g_blobs[name] = std::move(b);
    return raw;
}

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, or the loop would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

// Drops a feature from a description: its category entries and its own element (whose
// tag must not nest), so a camera can lack a standard feature.
std::string withoutFeature(std::string xml, const std::string& name) {
    xml = replaceAll(xml, "    <pFeature>" + name + "</pFeature>\n", "");
    // The leading space and both quotes make the name match whole: Width does not hit RegionWidth.
    size_t at = xml.find(" Name=\"" + name + "\"");
    if (at == std::string::npos) return xml;
    // Goes back to the start of the tag to learn its name: <Integer Name="Width"> makes the
    // closing tag </Integer>.
    size_t start = xml.rfind('<', at);
    size_t tagEnd = xml.find_first_of(" >", start + 1);
    std::string closing = "</" + xml.substr(start + 1, tagEnd - start - 1) + ">";
    size_t end = xml.find(closing, at);
    if (end == std::string::npos) return xml;
    end += closing.size();
    // Widens the cut to whole lines, indentation and newline included, so no blank line stays
    // behind.
    size_t lineStart = xml.rfind('\n', start);
    lineStart = lineStart == std::string::npos ? start : lineStart + 1;
    if (end < xml.size() && xml[end] == '\n') ++end;
    xml.erase(lineStart, end - lineStart);
    return xml;
}

// mkdtemp writes the final name into its argument, hence the writable buffer with its own
// terminator. When the folder named by TMPDIR does not work, /tmp is tried before giving up.
GC_ERROR makeTmpDir() {
    char tmpl[] = "/tmp/mockproducer-XXXXXX";
    const char* base = std::getenv("TMPDIR");
    std::string dirTemplate = std::string(base && *base ? base : "/tmp") + "/mockproducer-XXXXXX";
    std::vector<char> buf(dirTemplate.begin(), dirTemplate.end());
    buf.push_back('\0');
    char* dir = mkdtemp(buf.data());
    if (!dir) dir = mkdtemp(tmpl);
    if (!dir) return fail(GC_ERR_IO, "cannot create a folder for the file: descriptions");
    g_tmpDir = dir;
    return GC_ERR_SUCCESS;
}

// The camera's description with this configuration's placeholders filled in.
std::string cameraDescription() {
    std::string entries;
    for (uint32_t i = 0; i < kFileCount; ++i)
        entries += std::string("    <EnumEntry Name=\"") + kFileNames[i] + "\" NameSpace=\"Custom\"><Value>" +
                   std::to_string(i) + "</Value></EnumEntry>\n";
    std::string camera = mock_xml_camera;
    camera = replaceAll(camera, "@ENDIAN@", g_cfg.bigEndian ? "BigEndian" : "LittleEndian");
    camera = replaceAll(camera, "@FILEBUF_LENGTH@", std::to_string(g_cfg.fileBuf));
    // The pattern takes in the newline because each entry already ends with one.
    camera = replaceAll(camera, "@FILE_ENTRIES@\n", entries);
    for (const std::string& name : g_cfg.withoutFeatures) camera = withoutFeature(camera, name);
    return camera;
}

// Borrowed pointers into g_blobs, valid until the map is cleared.
struct Descriptions {
    const Blob* system;
    const Blob* interface;
    const Blob* localDevice;
    const Blob* camera;
};

// The index counts across interfaces: with two devices on each, the first device of the second
// interface gets index 2 and a serial ending in 0003. Both ports must go through initPort before
// anything is written, since it zeroes their memory.
void addDevice(Interface* itf, const Descriptions& desc) {
    auto* d = adopt(std::make_unique<Device>());
    d->parent = itf;
    d->index = static_cast<uint32_t>(g_devices.size());
    char serial[32];
    // A prefix of 4104 and index 0 give 41040001. snprintf cuts anything beyond 31 characters.
    std::snprintf(serial, sizeof serial, "%s%04u", g_cfg.serial.c_str(), d->index + 1);
    d->serial = serial;
    d->id = "MockDev_" + d->serial;
    d->remote.dev = d;
    initPort(d->port, desc.localDevice, "DevicePort", "TLDevice", d->id, kLocalRegisters);
    putText(d->port, 0x00, 64, d->id);
    putText(d->port, 0x40, 64, g_cfg.vendor);
    putText(d->port, 0x80, 64, g_cfg.model);
    put32(d->port, 0x100, 500);
    put32(d->port, 0x104, 3000);
    initPort(d->cam, desc.camera, "Device", "Device", d->id, kCameraRegisters);
    d->cam.big = g_cfg.bigEndian;
    d->fileBuffer.assign(g_cfg.fileBuf, 0);
    resetCameraRegisters(*d);
    // Has to follow the reset, so that each user set starts from the camera's initial registers.
    for (auto& s : d->userSets) s = snapshot(*d);
    itf->devices.push_back(d);
    g_devices.push_back(d);
}

void addInterface(uint32_t i, const Descriptions& desc) {
    auto* itf = adopt(std::make_unique<Interface>());
    itf->index = i;
    itf->id = "mockif" + std::to_string(i);
    initPort(itf->port, desc.interface, "InterfacePort", "TLInterface", itf->id, kLocalRegisters);
    putText(itf->port, 0x00, 64, itf->id);
    putText(itf->port, 0x40, 64, "Mock interface " + std::to_string(i));
    for (uint32_t j = 0; j < g_cfg.devices; ++j) addDevice(itf, desc);
    // Taken after the loop, so that all devices of the interface start out visible.
    itf->visible = itf->devices.size();
    g_interfaces.push_back(itf);
}

}  // namespace

void initPort(Port& p, const Blob* blob, const char* portName, const char* module, const std::string& id, size_t regs) {
    p.portName = portName;
    p.moduleName = module;
    p.id = id;
    p.blob = blob;
    p.mem.assign(regs, 0);
}

// The order matters: the folder before the blobs written into it, the blobs before the ports that
// point to them. The caller holds g_mx and has emptied the lists.
GC_ERROR buildWorld() {
    if (GC_ERROR r = makeTmpDir(); r != GC_ERR_SUCCESS) return r;
    Descriptions desc{};
    desc.camera = makeBlob("mock_camera", cameraDescription());
    desc.system = makeBlob("mock_system", mock_xml_system);
    desc.interface = makeBlob("mock_interface", mock_xml_interface);
    desc.localDevice = makeBlob("mock_localdevice", mock_xml_localdevice);
    makeBlob("mock_stream", mock_xml_stream);
    // Checked before the first module is created, so a failed zip leaves no half-built world of
    // interfaces and devices.
    for (const auto& [name, b] : g_blobs)
        if (b->zip.empty()) return fail(GC_ERR_ERROR, "cannot zip the description " + name);

    g_system = adopt(std::make_unique<System>());
    initPort(g_system->port, desc.system, "TLPort", "TLSystem", "TLPort", kLocalRegisters);
    putText(g_system->port, 0x00, 64, "Brindlemar");
    putText(g_system->port, 0x40, 64, "Mock producer");
    putText(g_system->port, 0x80, 64, g_cfg.id);
    for (uint32_t i = 0; i < g_cfg.interfaces; ++i) addInterface(i, desc);
    return GC_ERR_SUCCESS;
}

}  // namespace mock
