// Command nodes: execute, and done once the device has cleared the command value.
#include "NodeKinds.h"

namespace brindle::genapi {

namespace {

class CommandNode : public ValueNode, public virtual ICommand {
public:
    using ValueNode::ValueNode;
    void Execute(bool Verify) override {
        Guard g(m_map);
        requireWritable();
        PolicyScope ps(m_map, Verify, false);
        arvCall([&](GError** e) { arv_gc_command_execute(ARV_GC_COMMAND(m_arv), e); });
        // Set only once the execution went through, so that IsDone can report the completion of
        // this run.
        m_pendingDone = true;
        m_map.changed(m_idx, true);
    }
    bool IsDone(bool Verify) override {
        Guard g(m_map);
        if (Verify && !IsImplemented(GetAccessMode()))
            throw GenICam::AccessException("Node '" + name() + "' is not implemented");
        // Without a pValue that leads to an integer node there is nothing to poll, so the command
        // counts as done at once.
        auto target = prop("pValue");
        if (!target) return true;
        auto* value = dynamic_cast<IInteger*>(m_map.GetNode(*target));
        if (!value) return true;
        // Always from the device: the device clears the register when done.
        int64_t current = value->GetValue(false, true);
        // With a command value of 1, a register still reading 1 means running and one reading 0
        // means done.
        bool done = current != commandValue();
        // Polling may go on after completion; clearing the flag makes the change go out once for
        // each completion seen after Execute.
        if (done && m_pendingDone) {
            m_pendingDone = false;
            m_map.changed(m_idx, false);
        }
        return done;
    }
    gcstring ToString(bool, bool) override { return ""; }
    // The text is ignored: writing any string to a command executes it.
    void FromString(const gcstring&, bool Verify) override { Execute(Verify); }

private:
    // A pCommandValue leading to an integer node wins over the constant CommandValue. With neither
    // property the result is 0.
    int64_t commandValue() {
        if (auto p = prop("pCommandValue"))
            if (auto* v = dynamic_cast<IInteger*>(m_map.GetNode(*p))) return v->GetValue(false, true);
        int64_t v = 0;
        if (auto c = prop("CommandValue")) parseXmlInteger(*c, v);
        return v;
    }
    bool m_pendingDone = false;
};

}  // namespace

std::unique_ptr<NodeBase> makeCommandNode(NodeMapImpl& map, int idx, ArvGcNode* arv) {
    return std::make_unique<CommandNode>(map, idx, arv);
}

}  // namespace brindle::genapi
