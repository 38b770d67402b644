// Boolean nodes.
#include "NodeKinds.h"

namespace brindle::genapi {

namespace {

// Boolean node over an Aravis boolean. Its text form is "1" or "0", both of which FromString
// accepts, so a value written out can be read back.
class BooleanNode : public ValueNode, public virtual IBoolean {
public:
    using ValueNode::ValueNode;
    void SetValue(bool Value, bool Verify) override {
        Guard g(m_map);
        requireWritable();
        // The scope must be alive during the Aravis call, as it carries Verify and the cache
        // choice for it. The change is reported only after the call has returned normally.
        PolicyScope ps(m_map, Verify, false);
        arvCall([&](GError** e) { arv_gc_boolean_set_value(ARV_GC_BOOLEAN(m_arv), Value, e); });
        m_map.changed(m_idx, true);
    }
    bool GetValue(bool, bool IgnoreCache) const override {
        Guard g(m_map);
        requireReadable();
        // The scope takes whether the cache may be used, hence the negation of IgnoreCache.
        PolicyScope ps(m_map, false, !IgnoreCache);
        return arvCall([&](GError** e) { return arv_gc_boolean_get_value(ARV_GC_BOOLEAN(m_arv), e); }) != FALSE;
    }
    gcstring ToString(bool Verify, bool IgnoreCache) override { return GetValue(Verify, IgnoreCache) ? "1" : "0"; }
    void FromString(const gcstring& s, bool Verify) override {
        // The match is exact: "TRUE" or " 1" is refused and nothing is written.
        if (s == "1" || s == "true" || s == "True")
            SetValue(true, Verify);
        else if (s == "0" || s == "false" || s == "False")
            SetValue(false, Verify);
        else
            throw GenICam::InvalidArgumentException("Node '" + name() + "': '" + s + "' is not a boolean");
    }
};

}  // namespace

std::unique_ptr<NodeBase> makeBooleanNode(NodeMapImpl& map, int idx, ArvGcNode* arv) {
    return std::make_unique<BooleanNode>(map, idx, arv);
}

}  // namespace brindle::genapi
