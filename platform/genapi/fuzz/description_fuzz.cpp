// libFuzzer target for the GenICam description loader: bytes in (XML or a zip
// of it), a node map or a GenICam exception out. A map that loads has every
// readable node read once over a port of zeros, so a description that is
// accepted can neither hang nor crash its first use.
#include <cstdint>
#include <cstring>
#include <memory>

#include <genapi/GenApi.h>

namespace {

class ZeroPort : public GenApi::IPort {
public:
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t, int64_t length) override { std::memset(buffer, 0, size_t(length)); }
    void Write(const void*, int64_t, int64_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        GenApi::CNodeMapFactory factory(GenApi::ContentType_Auto, data, size);
        std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap());
        ZeroPort port;
        map->Connect(&port);
        GenApi::NodeList_t nodes;
        map->GetNodes(nodes);
        for (GenApi::INode* node : nodes) {
            GenApi::CValuePtr value(node);
            if (!value || !GenApi::IsReadable(value)) continue;
            try {
                value->ToString();
            } catch (const GenICam::GenericException&) {}
        }
    } catch (const GenICam::GenericException&) {}
    return 0;
}
