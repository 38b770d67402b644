// Register nodes: the bytes through IRegister, as text in hexadecimal digits.
#include "NodeKinds.h"
#include "WithRegister.h"

#include <cctype>

namespace brindle::genapi {

namespace {

// A plain Register; WithRegister adds IRegister. As text: the bytes in
// register order as hexadecimal digits.
class RegisterNode : public ValueNode {
public:
    using ValueNode::ValueNode;
    gcstring ToString(bool Verify, bool IgnoreCache) override {
        // RegisterNode does not implement IRegister itself; the cross-cast finds it because
        // makeRegisterNode builds the object as WithRegister<RegisterNode>.
        auto* reg = dynamic_cast<IRegister*>(this);
        // Held across both calls, so no other user of the map's lock comes between sizing the
        // buffer and filling it. GetLength and Get take the same lock again, so it has to be
        // re-entrant.
        Guard g(m_map);
        std::vector<uint8_t> bytes(static_cast<size_t>(reg->GetLength()));
        reg->Get(bytes.data(), static_cast<int64_t>(bytes.size()), Verify, IgnoreCache);
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (uint8_t b : bytes) {
            // High half first: 0x2F gives '2', then 'F'.
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }
    void FromString(const gcstring& ValueStr, bool Verify) override {
        auto* reg = dynamic_cast<IRegister*>(this);
        if (ValueStr.size() % 2 != 0)
            throw GenICam::InvalidArgumentException("Node '" + name() + "': '" + ValueStr +
                                                    "' is not an even number of hexadecimal digits");
        std::vector<uint8_t> bytes;
        // Two digits make one byte: "1f" becomes 1 << 4 | 15 = 31, in either letter case. All the
        // text is converted before Set is called, so a bad digit leaves the register untouched.
        for (size_t i = 0; i < ValueStr.size(); i += 2) {
            auto nibble = [&](char c) {
                if (!std::isxdigit(static_cast<unsigned char>(c)))
                    throw GenICam::InvalidArgumentException("Node '" + name() + "': '" + ValueStr +
                                                            "' is not hexadecimal");
                return static_cast<uint8_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                        : (std::tolower(c) - 'a' + 10));
            };
            bytes.push_back(static_cast<uint8_t>(nibble(ValueStr[i]) << 4 | nibble(ValueStr[i + 1])));
        }
        // Text shorter than the register replaces its leading bytes and keeps the rest; longer
        // text is refused by Set with OutOfRangeException.
        reg->Set(bytes.data(), static_cast<int64_t>(bytes.size()), Verify);
    }
};

}  // namespace

std::unique_ptr<NodeBase> makeRegisterNode(NodeMapImpl& map, int idx, ArvGcNode* arv) {
    return std::make_unique<WithRegister<RegisterNode>>(map, idx, arv);
}

}  // namespace brindle::genapi
