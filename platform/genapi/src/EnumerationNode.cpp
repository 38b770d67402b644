// Enumerations and their entries.
#include "NodeKinds.h"

#include <cstdlib>
#include <vector>

namespace brindle::genapi {

namespace {

class EnumEntryNode : public ValueNode, public virtual IEnumEntry {
public:
    using ValueNode::ValueNode;
    // The value comes from the Aravis entry, so a node without one throws instead of returning a
    // made-up number.
    int64_t GetValue() override {
        Guard g(m_map);
        if (!m_arv) throw GenICam::LogicalErrorException("Node '" + name() + "' has no entry implementation");
        return arvCall([&](GError** e) { return arv_gc_enum_entry_get_value(ARV_GC_ENUM_ENTRY(m_arv), e); });
    }
    gcstring GetSymbolic() const override { return xml().arvName; }
    double GetNumericValue() override {
        // NumericValue counts only if the whole text is a number: "2.5" gives 2.5, while "2.5x" or
        // an empty text falls back to the integer value.
        if (auto n = prop("NumericValue")) {
            char* end = nullptr;
            double d = std::strtod(n->c_str(), &end);
            if (!n->empty() && *end == '\0') return d;
        }
        return static_cast<double>(GetValue());
    }
    bool IsSelfClearing() override { return yes(prop("IsSelfClearing")); }
    gcstring ToString(bool, bool) override { return GetSymbolic(); }
};

// Enumeration node whose current state is an integer. Names and entry objects are found by
// searching the entries, so ToString and FromString both go through the integer value. Methods
// that hold the Guard call others that take it again, so the map's lock must be one the same
// thread can take repeatedly.
class EnumerationNode : public ValueNode, public virtual IEnumeration {
public:
    using ValueNode::ValueNode;

    ArvGcEnumeration* arvEnum() const { return ARV_GC_ENUMERATION(m_arv); }

    void GetSymbolics(StringList_t& Symbolics) override {
        Guard g(m_map);
        // Lists only the entries available at the moment, so the result can change with the state
        // of the device.
        Symbolics.clear();
        for (IEnumEntry* e : entries())
            if (IsAvailable(e)) Symbolics.push_back(e->GetSymbolic());
    }
    void GetEntries(NodeList_t& Entries) override {
        // Takes all nodes listed in the description, whether available or not and without the
        // filter of entries(), so it can hold more than GetSymbolics returns.
        Entries.clear();
        for (int i : xml().entries) Entries.push_back(m_map.node(i));
    }
    void SetIntValue(int64_t Value, bool Verify) override {
        Guard g(m_map);
        requireWritable();
        // The value must belong to an entry, and that entry must be available. Without Verify both
        // checks are skipped and the number goes to Aravis as it is.
        if (Verify) {
            IEnumEntry* e = GetEntry(Value);
            if (!e)
                throw GenICam::OutOfRangeException("Node '" + name() + "': " + std::to_string(Value) +
                                                   " is the value of no entry");
            if (!IsAvailable(e))
                throw GenICam::AccessException("Node '" + name() + "': entry '" + e->GetSymbolic() +
                                               "' is not available");
        }
        PolicyScope ps(m_map, Verify, false);
        arvCall([&](GError** e) { arv_gc_enumeration_set_int_value(arvEnum(), Value, e); });
        m_map.changed(m_idx, true);
    }
    int64_t GetIntValue(bool Verify, bool IgnoreCache) override {
        Guard g(m_map);
        requireReadable();
        int64_t v;
        {
            // The inner block ends the scope before the entry lookup, so the cache choice for this
            // read does not spread to reading the entries' values.
            PolicyScope ps(m_map, false, !IgnoreCache);
            v = arvCall([&](GError** e) { return arv_gc_enumeration_get_int_value(arvEnum(), e); });
        }
        if (Verify && !GetEntry(v))
            throw GenICam::OutOfRangeException("Node '" + name() + "': value " + std::to_string(v) +
                                               " is the value of no entry");
        return v;
    }
    IEnumEntry* GetEntryByName(const gcstring& Symbolic) override {
        for (IEnumEntry* e : entries())
            if (e->GetSymbolic() == Symbolic) return e;
        return nullptr;
    }
    IEnumEntry* GetEntry(int64_t IntValue) override {
        Guard g(m_map);
        // If two entries share a value, the first in description order is returned.
        for (IEnumEntry* e : entries())
            if (e->GetValue() == IntValue) return e;
        return nullptr;
    }
    IEnumEntry* GetCurrentEntry(bool Verify, bool IgnoreCache) override {
        // Holding the lock over both steps keeps the value and the entry found for it together. An
        // unknown value throws with Verify and gives null without it.
        Guard g(m_map);
        return GetEntry(GetIntValue(Verify, IgnoreCache));
    }
    gcstring ToString(bool Verify, bool IgnoreCache) override {
        Guard g(m_map);
        IEnumEntry* e = GetCurrentEntry(Verify, IgnoreCache);
        // Reached without Verify, when GetIntValue let an unknown value pass; there is no name to
        // return for it.
        if (!e) throw GenICam::OutOfRangeException("Node '" + name() + "': the current value is the value of no entry");
        return e->GetSymbolic();
    }
    void FromString(const gcstring& s, bool Verify) override {
        Guard g(m_map);
        IEnumEntry* e = GetEntryByName(s);
        // An unknown name is refused even without Verify, as there is no integer to write for it.
        // Whether the entry is available is left to SetIntValue, which checks it only with Verify.
        if (!e) throw GenICam::InvalidArgumentException("Node '" + name() + "' has no entry '" + s + "'");
        SetIntValue(e->GetValue(), Verify);
    }

private:
    // Keeps the description's order and drops nodes that do not offer IEnumEntry, so callers can
    // use every pointer without a null check.
    std::vector<IEnumEntry*> entries() const {
        std::vector<IEnumEntry*> out;
        for (int i : xml().entries)
            if (auto* e = detail::interfaceCast<IEnumEntry>(m_map.node(i)))  // Aravis may not know an entry
                out.push_back(e);
        return out;
    }
};

}  // namespace

std::unique_ptr<NodeBase> makeEnumEntryNode(NodeMapImpl& map, int idx, ArvGcNode* arv) {
    return std::make_unique<EnumEntryNode>(map, idx, arv);
}

std::unique_ptr<NodeBase> makeEnumerationNode(NodeMapImpl& map, int idx, ArvGcNode* arv) {
    return std::make_unique<EnumerationNode>(map, idx, arv);
}

}  // namespace brindle::genapi
