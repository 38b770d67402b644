// Float nodes (Float, FloatReg, SwissKnife, Converter).
#include "NodeKinds.h"
#include "WithRegister.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace brindle::genapi {

namespace {

// Fifteen significant digits print 0.1 as "0.1", where seventeen would give "0.10000000000000001".
// In return, the text may not give back the last bits of a value.
std::string formatDouble(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// Float node that combines Aravis, which supplies the value, limits and increment, with properties
// read straight from the description, such as unit, notation and valid values.
class FloatNode : public ValueNode, public virtual IFloat {
public:
    FloatNode(NodeMapImpl& map, int idx, ArvGcNode* arv) : ValueNode(map, idx, arv) {
        m_hasInc = xml().elem.child("Inc") || xml().elem.child("pInc");
        if (auto vs = prop("ValidValueSet")) m_validValues = parseDoubles(*vs);
        // An explicit IncMode wins, then an increment, then a set of valid values. A node with
        // both Inc and ValidValueSet but no IncMode is therefore fixedIncrement.
        if (auto im = prop("IncMode"))
            m_incMode = incModeFromText(*im);
        else
            m_incMode = m_hasInc ? fixedIncrement : (m_validValues.empty() ? noIncrement : listIncrement);
    }

    ArvGcFloat* arvFloat() const {
        // The check has to come first, because reinterpret_cast itself verifies nothing about the
        // object.
        if (!arvIs(kFloat)) throw GenICam::LogicalErrorException("Node '" + name() + "' has no float implementation");
        return reinterpret_cast<ArvGcFloat*>(m_arv);
    }

    void SetValue(double Value, bool Verify) override {
        Guard g(m_map);
        requireWritable();
        // Checked before anything is written, so a value outside the limits leaves the node
        // unchanged.
        if (Verify) checkRange(Value);
        PolicyScope ps(m_map, Verify, false);
        checkStorage();
        arvCall([&](GError** e) { arv_gc_float_set_value(arvFloat(), Value, e); });
        m_map.changed(m_idx, true);
    }
    double GetValue(bool Verify, bool IgnoreCache) override {
        Guard g(m_map);
        requireReadable();
        double v;
        {
            PolicyScope ps(m_map, false, !IgnoreCache);
            checkStorage();
            v = arvCall([&](GError** e) { return arv_gc_float_get_value(arvFloat(), e); });
        }
        // Done after the scope has closed, so the limits are not read under the cache choice made
        // for the value.
        if (Verify) checkRange(v);
        return v;
    }
    double GetMin() override {
        Guard g(m_map);
        // The fallback is -DBL_MAX and not DBL_MIN, which is the smallest positive normal number
        // rather than the lowest value.
        return limitCall<double>("Min", "pMin", -DBL_MAX,
                                 [&](GError** e) { return arv_gc_float_get_min(arvFloat(), e); });
    }
    double GetMax() override {
        Guard g(m_map);
        return limitCall<double>("Max", "pMax", DBL_MAX,
                                 [&](GError** e) { return arv_gc_float_get_max(arvFloat(), e); });
    }
    bool HasInc() override { return m_hasInc; }
    EIncMode GetIncMode() override { return m_incMode; }
    // Aravis answers about DBL_MIN for a node without increment; the
    // description decides whether there is one.
    double GetInc() override {
        if (!m_hasInc) return 0.0;
        Guard g(m_map);
        return arvCall([&](GError** e) { return arv_gc_float_get_inc(arvFloat(), e); });
    }
    double_autovector_t GetListOfValidValues(bool bounded) override {
        // The set is handed out only in list mode; in another mode the result is empty even if the
        // description holds a set.
        if (m_incMode != listIncrement) return {};
        if (!bounded) return m_validValues;
        Guard g(m_map);
        // Both limits count as inside: from 1, 2, 5, 10 with limits 2 and 5 the result is 2, 5, in
        // the order of the description.
        double lo = GetMin(), hi = GetMax();
        double_autovector_t out;
        for (double v : m_validValues)
            if (v >= lo && v <= hi) out.push_back(v);
        return out;
    }
    ERepresentation GetRepresentation() override {
        if (auto r = prop("Representation")) return representationFromText(*r);
        return PureNumber;
    }
    gcstring GetUnit() const override { return prop("Unit").value_or(""); }
    EDisplayNotation GetDisplayNotation() const override {
        auto d = prop("DisplayNotation");
        if (d && *d == "Fixed") return fnFixed;
        if (d && *d == "Scientific") return fnScientific;
        // A missing or unknown notation counts as automatic.
        return fnAutomatic;
    }
    int64_t GetDisplayPrecision() const override {
        // Six digits apply when the description states no precision.
        int64_t p = 6;
        if (auto d = prop("DisplayPrecision")) parseXmlInteger(*d, p);
        return p;
    }
    void ImposeMin(double Value) override {
        Guard g(m_map);
        // Narrows the limit held by Aravis without writing a value, so requireWritable is not
        // asked.
        arvCall([&](GError** e) { arv_gc_float_impose_min(arvFloat(), Value, e); });
        m_map.changed(m_idx, false);
    }
    void ImposeMax(double Value) override {
        Guard g(m_map);
        arvCall([&](GError** e) { arv_gc_float_impose_max(arvFloat(), Value, e); });
        m_map.changed(m_idx, false);
    }
    gcstring ToString(bool Verify, bool IgnoreCache) override { return formatDouble(GetValue(Verify, IgnoreCache)); }
    void FromString(const gcstring& ValueStr, bool Verify) override {
        char* end = nullptr;
        double v = std::strtod(ValueStr.c_str(), &end);
        // The whole text must be a number: "1.5" is accepted, "1.5 mm" is refused because end
        // stops at the blank.
        if (ValueStr.empty() || *end != '\0')
            throw GenICam::InvalidArgumentException("Node '" + name() + "': '" + ValueStr + "' is not a number");
        SetValue(v, Verify);
    }

private:
    void checkRange(double v) {
        // NaN needs its own test, since both comparisons below are false for it and would let it
        // pass. The limits themselves are allowed values.
        if (std::isnan(v)) throw GenICam::OutOfRangeException("Node '" + name() + "': NaN is not a value");
        double lo = GetMin(), hi = GetMax();
        if (v < lo)
            throw GenICam::OutOfRangeException("Node '" + name() + "': value " + formatDouble(v) +
                                               " is below the minimum " + formatDouble(lo));
        if (v > hi)
            throw GenICam::OutOfRangeException("Node '" + name() + "': value " + formatDouble(v) +
                                               " is above the maximum " + formatDouble(hi));
    }

    // Splits at semicolons, commas and white space, so "1; 2.5,4" gives 1, 2.5 and 4. A comma is
    // never a decimal sign. As the constructor calls this, an item that is no number keeps the
    // node from being created.
    double_autovector_t parseDoubles(const std::string& text) {
        double_autovector_t out;
        std::string item;
        auto flush = [&] {
            // Two separators in a row, as in "; ", leave no item between them and add nothing.
            if (item.empty()) return;
            char* end = nullptr;
            double d = std::strtod(item.c_str(), &end);
            if (*end != '\0')
                throw GenICam::RuntimeException("Node '" + name() + "': valid value set holds '" + item +
                                                "', which is not a number");
            out.push_back(d);
            item.clear();
        };
        for (char ch : text) {
            // isspace is undefined for negative values, which a plain char can have, hence the
            // cast.
            if (ch == ';' || ch == ',' || std::isspace(static_cast<unsigned char>(ch)))
                flush();
            else
                item.push_back(ch);
        }
        // The last item has no separator after it and would be lost without this call.
        flush();
        return out;
    }

    bool m_hasInc = false;
    EIncMode m_incMode = noIncrement;
    double_autovector_t m_validValues;
};

}  // namespace

std::unique_ptr<NodeBase> makeFloatNode(NodeMapImpl& map, int idx, ArvGcNode* arv, bool withRegister) {
    // Wraps the same node class in WithRegister, so both variants share the float behaviour above.
    if (withRegister) return std::make_unique<WithRegister<FloatNode>>(map, idx, arv);
    return std::make_unique<FloatNode>(map, idx, arv);
}

}  // namespace brindle::genapi
