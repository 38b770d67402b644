// String nodes (String, StringReg).
#include "NodeKinds.h"
#include "WithRegister.h"

namespace brindle::genapi {

namespace {

class StringNode : public ValueNode, public virtual IString {
public:
    using ValueNode::ValueNode;
    // The kind is tested first because reinterpret_cast checks nothing: a node of another kind
    // would otherwise reach Aravis as if it were a string.
    ArvGcString* arvString() const {
        if (!arvIs(kString)) throw GenICam::LogicalErrorException("Node '" + name() + "' has no string implementation");
        return reinterpret_cast<ArvGcString*>(m_arv);
    }
    void SetValue(const gcstring& Value, bool Verify) override {
        Guard g(m_map);
        requireWritable();
        if (Verify) {
            // The limit is looked up and enforced for verified writes alone; text of exactly
            // maxLen characters passes.
            int64_t maxLen = GetMaxLength();
            if (static_cast<int64_t>(Value.size()) > maxLen)
                throw GenICam::OutOfRangeException("Node '" + name() + "': text of " + std::to_string(Value.size()) +
                                                   " characters exceeds the maximum length " + std::to_string(maxLen));
        }
        PolicyScope ps(m_map, Verify, false);
        // Virtual call: in a WithRegister<StringNode> it bounds a length that comes through
        // pLength before Aravis works with the string.
        checkStorage();
        arvCall([&](GError** e) { arv_gc_string_set_value(arvString(), Value.c_str(), e); });
        // Reported after the write and still under the lock, so the map learns of the change once
        // the new text has been handed over.
        m_map.changed(m_idx, true);
    }
    gcstring GetValue(bool, bool IgnoreCache) override {
        Guard g(m_map);
        requireReadable();
        // IgnoreCache is passed on inverted. The Verify argument is unnamed above because it has
        // no effect on reading.
        PolicyScope ps(m_map, false, !IgnoreCache);
        checkStorage();
        const char* s = arvCall([&](GError** e) { return arv_gc_string_get_value(arvString(), e); });
        // A null pointer from Aravis is returned as empty text.
        return s ? s : "";
    }
    int64_t GetMaxLength() override {
        Guard g(m_map);
        checkStorage();
        return arvCall([&](GError** e) { return arv_gc_string_get_max_length(arvString(), e); });
    }
    gcstring ToString(bool Verify, bool IgnoreCache) override { return GetValue(Verify, IgnoreCache); }
    void FromString(const gcstring& s, bool Verify) override { SetValue(s, Verify); }
};

}  // namespace

std::unique_ptr<NodeBase> makeStringNode(NodeMapImpl& map, int idx, ArvGcNode* arv, bool withRegister) {
    // The wrapped form also offers IRegister and the check of a linked length; the plain form has
    // neither.
    if (withRegister) return std::make_unique<WithRegister<StringNode>>(map, idx, arv);
    return std::make_unique<StringNode>(map, idx, arv);
}

}  // namespace brindle::genapi
