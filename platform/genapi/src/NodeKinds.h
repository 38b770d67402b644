// What the node kind sources share: text helpers, the value base and one factory per kind.
#pragma once

#include "Impl.h"

#include <memory>
#include <optional>
#include <string>

namespace brindle::genapi {

EInterfaceType principalFromTag(const std::string& tag);
ERepresentation representationFromText(const std::string& s);
EIncMode incModeFromText(const std::string& text);

inline bool yes(const std::optional<std::string>& v) { return v && *v == "Yes"; }

// Base of the kinds with a value: what IValue offers where a kind adds nothing.
class ValueNode : public NodeBase, public virtual IValue {
public:
    using NodeBase::NodeBase;
    INode* GetNode() override { return this; }
    bool IsValueCacheValid() const override { return false; }
    gcstring ToString(bool, bool) override {
        throw GenICam::LogicalErrorException("Node '" + name() + "' has no value to show as text");
    }
    void FromString(const gcstring&, bool) override {
        throw GenICam::LogicalErrorException("Node '" + name() + "' takes no value from text");
    }

protected:
    // Called before Aravis reads or writes the value: a register refuses a length
    // it would otherwise allocate.
    virtual void checkStorage() {}
};

// One per kind source; withRegister adds IRegister (WithRegister.h) for the
// node Aravis implements as a register.
std::unique_ptr<NodeBase> makeIntegerNode(NodeMapImpl& map, int idx, ArvGcNode* arv, bool withRegister);
std::unique_ptr<NodeBase> makeFloatNode(NodeMapImpl& map, int idx, ArvGcNode* arv, bool withRegister);
std::unique_ptr<NodeBase> makeStringNode(NodeMapImpl& map, int idx, ArvGcNode* arv, bool withRegister);
std::unique_ptr<NodeBase> makeRegisterNode(NodeMapImpl& map, int idx, ArvGcNode* arv);
std::unique_ptr<NodeBase> makeBooleanNode(NodeMapImpl& map, int idx, ArvGcNode* arv);
std::unique_ptr<NodeBase> makeCommandNode(NodeMapImpl& map, int idx, ArvGcNode* arv);
std::unique_ptr<NodeBase> makeEnumerationNode(NodeMapImpl& map, int idx, ArvGcNode* arv);
std::unique_ptr<NodeBase> makeEnumEntryNode(NodeMapImpl& map, int idx, ArvGcNode* arv);

}  // namespace brindle::genapi
