// The consumer's steps behind consumer_session.h.
#include "consumer_session.h"

#include <zip.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace mockconsumer {

// Fetches a module's description the way a consumer does: it walks the port's URLs in order, reads
// local ones through the port's registers and file ones from disk, unpacks zip data, and returns
// the first text that is not empty. URLs of other kinds or with failed reads are passed over, and
// an empty string means that none worked. The helpers after it build on an open session to connect
// a node map, prepare a stream with announced buffers and read single stream values.
std::string retrieveXml(Api& api, PORT_HANDLE port, std::vector<std::string>* urlsSeen) {
    uint32_t n = 0;
    if (api.GCGetNumPortURLs(port, &n) != GC_ERR_SUCCESS) return {};
    for (uint32_t i = 0; i < n; ++i) {
        char url[2048] = {};
        size_t size = sizeof url;
        INFO_DATATYPE type;
        if (api.GCGetPortURLInfo(port, i, URL_INFO_URL, &type, url, &size) != GC_ERR_SUCCESS) continue;
        std::string u = url;
        if (urlsSeen) urlsSeen->push_back(u);
        std::string prefix = u.substr(0, 6);
        for (char& c : prefix) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        std::string textOut;
        if (prefix == "LOCAL:") {
            // Splits name, address and length at the semicolons. Both numbers are hexadecimal, so
            // 10000000 means address 0x10000000; parsing stops at the first character that is no
            // hex digit.
            size_t p1 = u.find(';', 6), p2 = u.find(';', p1 + 1);
            std::string file = u.substr(6, p1 - 6);
            uint64_t address = std::stoull(u.substr(p1 + 1, p2 - p1 - 1), nullptr, 16);
            size_t length = std::stoull(u.substr(p2 + 1), nullptr, 16);
            // The extra zero byte ends the text for the plain XML case, where the string is built
            // up to the first zero.
            std::vector<char> data(length + 1, 0);
            size_t got = length;
            if (api.GCReadPort(port, address, data.data(), &got) != GC_ERR_SUCCESS) continue;
            if (file.size() > 4 && file.substr(file.size() - 4) == ".zip") {
                zip_error_t err;
                // The 0 leaves the memory with the vector, so the data must stay alive until
                // zip_close.
                zip_source_t* src = zip_source_buffer_create(data.data(), length, 0, &err);
                zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
                if (!za) continue;
                zip_stat_t st;
                // Only the first archive entry is used, and its unpacked size sets the length of
                // the output.
                zip_stat_index(za, 0, 0, &st);
                std::string out(st.size, '\0');
                zip_file_t* zf = zip_fopen_index(za, 0, 0);
                zip_fread(zf, out.data(), st.size);
                zip_fclose(zf);
                zip_close(za);
                textOut = out;
            } else {
                textOut = data.data();
            }
        } else if (prefix == "FILE:/") {
            std::string encoded = u.substr(5);
            while (encoded.size() > 1 && encoded[1] == '/') encoded.erase(0, 1);
            std::string path;
            for (size_t k = 0; k < encoded.size(); ++k) {
                // Decodes escapes such as %20 into a space. The bound makes sure that both digits
                // are there; a percent sign too near the end is kept as it is.
                if (encoded[k] == '%' && k + 2 < encoded.size()) {
                    path += static_cast<char>(std::stoi(encoded.substr(k + 1, 2), nullptr, 16));
                    k += 2;
                } else {
                    path += encoded[k];
                }
            }
            std::ifstream f(path, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            textOut = ss.str();
        }
        // A file that is missing or empty ends up here without text, and the next URL gets its
        // turn.
        if (!textOut.empty()) return textOut;
    }
    return {};
}

// The caller has to keep the port alive as long as the map and must check for null, which is
// returned when the map cannot be connected.
std::unique_ptr<GenApi::INodeMap> nodeMapOf(Session& s, RemotePort& port) {
    std::string xml = retrieveXml(s.api, s.port);
    GenApi::CNodeMapFactory factory(xml);
    std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap("Device"));
    if (map && !map->Connect(&port, "Device")) map.reset();
    return map;
}

// Returns void because the ASSERT macros leave by a plain return. The payload size is asked for
// first, as the buffers are allocated to it.
void openStream(Session& s, StreamSetup& st, size_t count, bool queue) {
    ASSERT_EQ(s.api.DevOpenDataStream(s.dev, "Stream0", &st.ds), GC_ERR_SUCCESS);
    size_t payload = 0, size = sizeof payload;
    INFO_DATATYPE t;
    ASSERT_EQ(s.api.DSGetInfo(st.ds, STREAM_INFO_PAYLOAD_SIZE, &t, &payload, &size), GC_ERR_SUCCESS);
    for (size_t i = 0; i < count; ++i) {
        BUFFER_HANDLE b;
        // User pointers count up from 100, so they tell the buffers apart and are not null.
        ASSERT_EQ(s.api.DSAllocAndAnnounceBuffer(st.ds, payload, reinterpret_cast<void*>(i + 100), &b), GC_ERR_SUCCESS);
        if (queue) {
            ASSERT_EQ(s.api.DSQueueBuffer(st.ds, b), GC_ERR_SUCCESS);
        }
        st.buffers.push_back(b);
    }
    ASSERT_EQ(s.api.GCRegisterEvent(st.ds, EVENT_NEW_BUFFER, &st.ev), GC_ERR_SUCCESS);
}

uint64_t streamInfo(Session& s, DS_HANDLE ds, STREAM_INFO_CMD cmd) {
    // Starts at zero, so a failed call is recorded and the test goes on with 0 if nothing was
    // written.
    uint64_t v = 0;
    size_t size = sizeof v;
    INFO_DATATYPE t;
    EXPECT_EQ(s.api.DSGetInfo(ds, cmd, &t, &v, &size), GC_ERR_SUCCESS);
    return v;
}

}  // namespace mockconsumer
