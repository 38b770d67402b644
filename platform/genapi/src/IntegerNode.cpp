// Integer nodes (Integer, IntReg, MaskedIntReg, IntSwissKnife, IntConverter, StructEntry).
#include "NodeKinds.h"
#include "WithRegister.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace brindle::genapi {

namespace {

// Public calls that reach Aravis take the map's Guard first, then check access, then limits, then
// make the Aravis call. The lock is recursive, so checkRange can call GetMin, GetMax and GetInc,
// each with its own Guard, while SetValue or GetValue still holds it; queued callbacks wait for
// the outermost one.
class IntegerNode : public ValueNode, public virtual IInteger {
public:
    // Parses the value set and increment mode once, at construction. A malformed set is rethrown
    // as a RuntimeException that adds the node name, which the parser does not know.
    IntegerNode(NodeMapImpl& map, int idx, ArvGcNode* arv) : ValueNode(map, idx, arv) {
        if (auto vs = prop("ValidValueSet")) {
            try {
                m_validValues = parseValueSet(*vs);
            } catch (const GenICam::GenericException& e) {
                throw GenICam::RuntimeException("Node '" + name() + "': " + e.GetDescription());
            }
        }
        // An explicit IncMode wins; without one, a non-empty value set switches the node to list
        // mode.
        if (auto im = prop("IncMode"))
            m_incMode = incModeFromText(*im);
        else if (!m_validValues.empty())
            m_incMode = listIncrement;
        // Read once: every ToString asks for it.
        if (auto r = prop("Representation")) m_representation = representationFromText(*r);
    }

    // The cast is unchecked, so the kind bit collected in the NodeBase constructor has to vouch
    // for it. A node without an Aravis object has no bits set and ends in the exception.
    ArvGcInteger* arvInt() const {
        if (!arvIs(kInteger))
            throw GenICam::LogicalErrorException("Node '" + name() + "' has no integer implementation");
        return reinterpret_cast<ArvGcInteger*>(m_arv);
    }

    // The range check comes before the write, so a rejected value never reaches the device. A
    // failed Aravis call throws out of arvCall, so changed() is skipped and this node's write
    // callbacks are not queued.
    void SetValue(int64_t Value, bool Verify) override {
        Guard g(m_map);
        requireWritable();
        if (Verify) checkRange(Value);
        PolicyScope ps(m_map, Verify, false);
        checkStorage();
        arvCall([&](GError** e) { arv_gc_integer_set_value(arvInt(), Value, e); });
        m_map.changed(m_idx, true);
    }

    // IgnoreCache turns the cache policy off for this one read. With Verify, a value that was read
    // successfully can still end in an OutOfRangeException.
    int64_t GetValue(bool Verify, bool IgnoreCache) override {
        Guard g(m_map);
        requireReadable();
        int64_t v;
        {
            // The inner block ends this scope before checkRange runs, so the limits are read under
            // the map's own policies and not under this call's.
            PolicyScope ps(m_map, false, !IgnoreCache);
            checkStorage();
            v = arvCall([&](GError** e) { return arv_gc_integer_get_value(arvInt(), e); });
        }
        if (Verify) checkRange(v);
        return v;
    }

    // Returns INT64_MIN if Aravis fails and the description has neither Min nor pMin. If one of
    // them exists, or a port exception is pending, the failure is thrown instead.
    int64_t GetMin() override {
        Guard g(m_map);
        return limitCall<int64_t>("Min", "pMin", INT64_MIN,
                                  [&](GError** e) { return arv_gc_integer_get_min(arvInt(), e); });
    }
    // Mirrors GetMin, with INT64_MAX standing in for a missing upper limit.
    int64_t GetMax() override {
        Guard g(m_map);
        return limitCall<int64_t>("Max", "pMax", INT64_MAX,
                                  [&](GError** e) { return arv_gc_integer_get_max(arvInt(), e); });
    }
    EIncMode GetIncMode() override { return m_incMode; }
    // Without <Inc> or <pInc> the increment is 1; Aravis fails on some
    // register kinds instead of saying so.
    int64_t GetInc() override {
        if (!xml().elem.child("Inc") && !xml().elem.child("pInc")) return 1;
        Guard g(m_map);
        int64_t inc = arvCall([&](GError** e) { return arv_gc_integer_get_inc(arvInt(), e); });
        // A pInc target may evaluate to zero or less; 1 replaces it, so callers can divide by the
        // result.
        return inc > 0 ? inc : 1;
    }
    // Outside list mode the result is empty, even if the description has a value set. With
    // bounded, the set is cut to the current limits: {1, 2, 4, 8} with limits 2 to 5 gives {2, 4}.
    int64_autovector_t GetListOfValidValues(bool bounded) override {
        if (m_incMode != listIncrement) return {};
        if (!bounded) return m_validValues;
        Guard g(m_map);
        int64_t lo = GetMin(), hi = GetMax();
        int64_autovector_t out;
        for (int64_t v : m_validValues)
            if (v >= lo && v <= hi) out.push_back(v);
        return out;
    }
    ERepresentation GetRepresentation() override { return m_representation; }
    gcstring GetUnit() override { return prop("Unit").value_or(""); }
    // Passing false to changed() notifies this node and its dependents, but not the nodes a write
    // would go through, because no value was written.
    void ImposeMin(int64_t Value) override {
        Guard g(m_map);
        arvCall([&](GError** e) { arv_gc_integer_impose_min(arvInt(), Value, e); });
        m_map.changed(m_idx, false);
    }
    void ImposeMax(int64_t Value) override {
        Guard g(m_map);
        arvCall([&](GError** e) { arv_gc_integer_impose_max(arvInt(), Value, e); });
        m_map.changed(m_idx, false);
    }
    gcstring ToString(bool Verify, bool IgnoreCache) override {
        int64_t v = GetValue(Verify, IgnoreCache);
        if (GetRepresentation() == HexNumber) {
            char buf[32];
            // The cast prints the two's complement bits: 255 becomes 0xff and -1 becomes
            // 0xffffffffffffffff. The longest result takes 19 bytes with its terminator.
            std::snprintf(buf, sizeof buf, "0x%" PRIx64, static_cast<uint64_t>(v));
            return buf;
        }
        return std::to_string(v);
    }
    // Text that does not parse is refused before SetValue, so the node stays untouched.
    void FromString(const gcstring& ValueStr, bool Verify) override {
        int64_t v = 0;
        if (!parseXmlInteger(ValueStr, v))
            throw GenICam::InvalidArgumentException("Node '" + name() + "': '" + ValueStr + "' is not an integer");
        SetValue(v, Verify);
    }

private:
    // Checks the limits first, then either the value set or the increment. Callers hold the map
    // lock, so the limits and the value belong to the same state of the map.
    void checkRange(int64_t v) {
        int64_t lo = GetMin(), hi = GetMax();
        if (v < lo)
            throw GenICam::OutOfRangeException("Node '" + name() + "': value " + std::to_string(v) +
                                               " is below the minimum " + std::to_string(lo));
        if (v > hi)
            throw GenICam::OutOfRangeException("Node '" + name() + "': value " + std::to_string(v) +
                                               " is above the maximum " + std::to_string(hi));
        // In list mode membership decides and the increment is not consulted.
        if (m_incMode == listIncrement) {
            if (std::find(m_validValues.begin(), m_validValues.end(), v) == m_validValues.end())
                throw GenICam::OutOfRangeException("Node '" + name() + "': value " + std::to_string(v) +
                                                   " is not in the valid value set");
            return;
        }
        int64_t inc = GetInc();
        // Steps count from the minimum, not from zero: with minimum 4 and increment 8, 20 passes
        // since 16 % 8 is 0, while 22 fails with a remainder of 2.
        if (inc > 1 && (v - lo) % inc != 0)
            throw GenICam::OutOfRangeException("Node '" + name() + "': value " + std::to_string(v) +
                                               " does not fit the increment " + std::to_string(inc) +
                                               " from the minimum " + std::to_string(lo));
    }

    // Kept as parsed even when IncMode selects another mode; it is consulted in list mode.
    std::vector<int64_t> m_validValues;
    EIncMode m_incMode = fixedIncrement;
    ERepresentation m_representation = PureNumber;
};

}  // namespace

// The class is local to this source file, so other sources create integer nodes through this
// function. withRegister picks the variant wrapped in WithRegister.
std::unique_ptr<NodeBase> makeIntegerNode(NodeMapImpl& map, int idx, ArvGcNode* arv, bool withRegister) {
    if (withRegister) return std::make_unique<WithRegister<IntegerNode>>(map, idx, arv);
    return std::make_unique<IntegerNode>(map, idx, arv);
}

}  // namespace brindle::genapi
