// IRegister for the register-backed node kinds (integer, float and string registers, Register).
#pragma once

#include "Impl.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace brindle::genapi {

// Shared register implementation for the register-backed node kinds.
class RegisterPart : public virtual IRegister {
protected:
    // Runs while the derived object is still under construction, so the reference is just stored
    // here and first used by later calls to arvReg.
    explicit RegisterPart(NodeBase& self) : m_self(self) {}

    // Gate for every Aravis register call in WithRegister: a missing node or one of another kind
    // ends in LogicalErrorException before the unchecked cast.
    ArvGcRegister* arvReg(ArvGcNode* arv) const {
        if (!arv || !m_self.arvIs(NodeBase::kRegister))
            throw GenICam::LogicalErrorException("Node '" + m_self.name() + "' has no register implementation");
        return reinterpret_cast<ArvGcRegister*>(arv);
    }

    NodeBase& m_self;
};

// Adds IRegister to a value node class. Base must take (map, idx, arv) in its constructor; its own
// value methods reach the length check through the virtual checkStorage.
template <class Base>
class WithRegister : public Base, public RegisterPart {
public:
    // Base is constructed before RegisterPart and m_lengthLinked, which matters because xml()
    // belongs to Base.
    WithRegister(NodeMapImpl& map, int idx, ArvGcNode* arv)
        : Base(map, idx, arv),
          RegisterPart(static_cast<NodeBase&>(*this)),
          m_lengthLinked(bool(this->xml().elem.child("pLength"))) {}

    // A length through pLength is read from the camera: bounded like a written one,
    // also before a value of an integer, float or string register is read or written.
    void checkStorage() override {
        // The call is made for its exception, not its result. A Length written in the node's own
        // element was bounded once in XmlModel::parse, but one behind pLength can change at any
        // time.
        if (m_lengthLinked) GetLength();
    }
    int64_t GetLength() override {
        Guard g(this->m_map);
        const auto length =
            this->arvCall([&](GError** e) { return arv_gc_register_get_length(arvReg(this->m_arv), e); });
        // Compared as unsigned, so a value with the top bit set is refused as too long instead of
        // passing as a negative number. Exactly kMaxRegisterLength is still allowed.
        if (static_cast<uint64_t>(length) > kMaxRegisterLength)
            throw GenICam::OutOfRangeException("Node '" + this->name() + "': register length " +
                                               std::to_string(static_cast<uint64_t>(length)) + " exceeds " +
                                               std::to_string(kMaxRegisterLength) + " bytes");
        return static_cast<int64_t>(length);
    }
    int64_t GetAddress() override {
        Guard g(this->m_map);
        return static_cast<int64_t>(
            this->arvCall([&](GError** e) { return arv_gc_register_get_address(arvReg(this->m_arv), e); }));
    }
    void Get(uint8_t* pBuffer, int64_t Length, bool, bool IgnoreCache) override {
        Guard g(this->m_map);
        // A length of 0 is accepted, but the buffer must not be null even then.
        if (!pBuffer || Length < 0)
            throw GenICam::InvalidArgumentException("Node '" + this->name() +
                                                    "': Get needs a buffer and a length >= 0");
        this->requireReadable();
        int64_t full = GetLength();
        if (Length > full)
            throw GenICam::OutOfRangeException("Node '" + this->name() + "': " + std::to_string(Length) +
                                               " bytes asked from a register of " + std::to_string(full));
        // Aravis is asked for the whole register, and the caller gets the leading part: for Length
        // 4 on an 8-byte register, 8 bytes are read and 4 copied. Reading straight into pBuffer
        // would overrun it.
        std::vector<uint8_t> tmp(static_cast<size_t>(full));
        PolicyScope ps(this->m_map, false, !IgnoreCache);
        this->arvCall([&](GError** e) { arv_gc_register_get(arvReg(this->m_arv), tmp.data(), full, e); });
        std::memcpy(pBuffer, tmp.data(), static_cast<size_t>(Length));
    }
    void Set(const uint8_t* pBuffer, int64_t Length, bool Verify) override {
        Guard g(this->m_map);
        if (!pBuffer || Length < 0)
            throw GenICam::InvalidArgumentException("Node '" + this->name() +
                                                    "': Set needs a buffer and a length >= 0");
        this->requireWritable();
        int64_t full = GetLength();
        if (Length > full)
            throw GenICam::OutOfRangeException("Node '" + this->name() + "': " + std::to_string(Length) +
                                               " bytes given for a register of " + std::to_string(full));
        // The register is written as a whole. For 2 bytes given to a 4-byte register, all 4 are
        // read, the first 2 replaced and 4 written back; when the full length is given, the read
        // is skipped.
        std::vector<uint8_t> tmp(static_cast<size_t>(full));
        if (Length < full)  // keep the bytes the caller does not give
            this->arvCall([&](GError** e) { arv_gc_register_get(arvReg(this->m_arv), tmp.data(), full, e); });
        // Must follow the read above, which would otherwise overwrite the caller's bytes.
        std::memcpy(tmp.data(), pBuffer, static_cast<size_t>(Length));
        PolicyScope ps(this->m_map, Verify, false);
        this->arvCall([&](GError** e) { arv_gc_register_set(arvReg(this->m_arv), tmp.data(), full, e); });
        this->m_map.changed(this->m_idx, true);
    }

private:
    const bool m_lengthLinked;  // a length read from the camera, checked before each access
};

}  // namespace brindle::genapi
