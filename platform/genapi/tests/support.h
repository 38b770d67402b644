// Test support: an in-memory register port and fixture loading.
#pragma once

#include <genapi/GenApi.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace genapi_test {

// The port's own failure type: it must reach callers unchanged.
struct PortFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads and writes from the node map share one mutex with the direct accessors used by tests, so a
// test may look at the memory while other threads drive the map.
class MemoryPort : public GenApi::IPort {
public:
    // The default gives 4096 zeroed bytes, with valid addresses from 0 to 0xFFF.
    explicit MemoryPort(size_t size = 0x1000) : m_mem(size, 0) {}

    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }

    void Read(void* buffer, int64_t address, int64_t length) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The check comes before the copy and the counter, so a failed transfer moves no bytes and
        // is not counted.
        check(address, length, "read");
        std::memcpy(buffer, m_mem.data() + address, static_cast<size_t>(length));
        ++reads;
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        check(address, length, "write");
        std::memcpy(m_mem.data() + address, buffer, static_cast<size_t>(length));
        ++writes;
        // The bytes are already stored when the hook runs. It must not call this port's own
        // methods, which would lock the same non-recursive mutex again.
        if (onWrite) onWrite(address, length);
    }

    // Direct access goes around check: it ignores failAt, is not counted, and relies on the caller
    // for an address inside the memory.
    uint32_t u32(int64_t address) {
        std::lock_guard<std::mutex> lock(m_mutex);
        uint32_t v;
        std::memcpy(&v, m_mem.data() + address, 4);  // little-endian host, little-endian registers
        return v;
    }
    void setU32(int64_t address, uint32_t v) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::memcpy(m_mem.data() + address, &v, 4);
    }
    std::vector<uint8_t> bytes(int64_t address, size_t n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return {m_mem.begin() + address, m_mem.begin() + address + static_cast<int64_t>(n)};
    }
    // Only transfers that start exactly at this address fail. With 0x100 registered, a four-byte
    // read at 0xFE still succeeds. The address stays registered for the life of the port.
    void failAt(int64_t address) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failing.insert(address);
    }

    int reads = 0;
    int writes = 0;
    std::function<void(int64_t, int64_t)> onWrite;  // runs under the port's lock

private:
    void check(int64_t address, int64_t length, const char* what) {
        // Planned failures are tested first, so failAt also works for an address outside the
        // memory.
        if (m_failing.count(address)) throw PortFailure(std::string(what) + " failed at 0x" + hex(address));
        // A transfer may end exactly at the size: 0xFFC plus 4 is 0x1000 and passes.
        if (address < 0 || length < 0 || static_cast<size_t>(address + length) > m_mem.size())
            throw PortFailure(std::string(what) + " outside the register space at 0x" + hex(address));
    }
    static std::string hex(int64_t v) {
        std::ostringstream s;
        s << std::hex << v;
        return s.str();
    }

    std::mutex m_mutex;
    std::vector<uint8_t> m_mem;
    std::set<int64_t> m_failing;
};

inline std::string readFixture(const std::string& name) {
    // Binary mode keeps the file's bytes and line ends as they are. The directory macro has to
    // come from the build.
    std::ifstream in(std::string(GENAPI_FIXTURE_DIR) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::unique_ptr<GenApi::INodeMap> makeMap(const std::string& xml) {
    GenApi::CNodeMapFactory factory(xml, GenApi::CacheUsage_Automatic, false);
    // The factory hands out a raw pointer that the unique_ptr takes over. The map is not connected
    // yet; the caller attaches a port.
    return std::unique_ptr<GenApi::INodeMap>(factory.CreateNodeMap("Device", true));
}

// A description around the given nodes, with a Port named "Device".
inline std::string wrapNodes(const std::string& nodes) {
    return "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"T\" VendorName=\"T\" "
           "StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
           "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
           "ProductGuid=\"0\" VersionGuid=\"0\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n" +
           nodes + "\n<Port Name=\"Device\"/>\n</RegisterDescription>\n";
}

// Counts callback deliveries per node name.
struct CallbackLog {
    std::mutex mutex;
    std::vector<std::string> names;
    // The lock is needed because callbacks can arrive on whichever thread changed or polled a
    // node.
    void operator()(GenApi::INode* n) {
        std::lock_guard<std::mutex> lock(mutex);
        names.push_back(n->GetName());
    }
    int count(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        int c = 0;
        // The comparison yields 0 or 1, so the sum is the number of deliveries for that name.
        for (auto& n : names) c += n == name;
        return c;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        names.clear();
    }
};

}  // namespace genapi_test
