#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "model/ForwardingFrame.h"
#include "model/Frame.h"

namespace {

// Every call answers something of its own, so a forward to the wrong call (or to the other
// getData) shows.
class DistinctFrame : public VYX::Frame {
public:
    explicit DistinctFrame(std::uint64_t frameId = 41) : m_frameId(frameId) {}

    VYX::vyxImageInfo getImageInfo() const override { return VYX::vyxImageInfo{7, 3, 7, 1, 0x01080001}; }
    std::uint64_t getSize() const override { return 21; }
    const std::uint8_t* getData() const override { return &m_bytes[1]; }
    std::uint8_t* getData() override { return &m_bytes[0]; }
    bool isEmpty() const override { return false; }
    std::uint64_t getFrameId() const override { return m_frameId; }
    std::uint64_t getTimestamp() const override { return 42; }
    VYX::Frame* clone() const override { return new DistinctFrame(99); }
    const VYX::vyxNewBufferEventData* getBufferEventData() const override { return &m_record; }
    VYX::vyxNewBufferEventData* getBufferEventData() override { return &m_record; }
    void detach() override { ++detaches; }

    int detaches = 0;

private:
    std::uint64_t m_frameId;
    std::uint8_t m_bytes[2] = {};
    VYX::vyxNewBufferEventData m_record;
};

// The base over a frame it shares, as a wrapper over a weak or shared frame does.
class SharingFrame : public VYX::ForwardingFrame {
public:
    std::shared_ptr<VYX::Frame> target;

protected:
    std::shared_ptr<VYX::Frame> inner() const override { return target; }
};

// The base over a frame it owns.
class OwningFrame : public VYX::ForwardingFrame {
public:
    explicit OwningFrame(VYX::Frame* owned) : VYX::ForwardingFrame(std::unique_ptr<VYX::Frame>(owned)) {}
};

// Each call's answer as a number (values, addresses, flags) and what a frame without an inner
// frame answers.
struct Call {
    const char* name;
    std::uintptr_t (*ask)(VYX::Frame&);
    std::uintptr_t whenEmpty;
};

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

const Call kCalls[] = {
    {"getImageInfo",
     [](VYX::Frame& f) -> std::uintptr_t {
         const VYX::vyxImageInfo info = f.getImageInfo();
         return info.width * 100 + info.height;
     },
     0},
    {"getSize", [](VYX::Frame& f) -> std::uintptr_t { return f.getSize(); }, 0},
    {"getData", [](VYX::Frame& f) { return address(f.getData()); }, 0},
    {"getData const", [](VYX::Frame& f) { return address(std::as_const(f).getData()); }, 0},
    {"isEmpty", [](VYX::Frame& f) -> std::uintptr_t { return f.isEmpty(); }, 1},
    {"getFrameId", [](VYX::Frame& f) -> std::uintptr_t { return f.getFrameId(); }, 0},
    {"getTimestamp", [](VYX::Frame& f) -> std::uintptr_t { return f.getTimestamp(); }, 0},
    {"clone",
     [](VYX::Frame& f) -> std::uintptr_t {
         const std::unique_ptr<VYX::Frame> copy(f.clone());
         return copy ? copy->getFrameId() : 0;
     },
     0},
    {"getBufferEventData", [](VYX::Frame& f) { return address(f.getBufferEventData()); }, 0},
};

TEST(ForwardingFrame, AnswersEveryCallAsItsInnerFrame) {
    auto shared = std::make_shared<DistinctFrame>();
    SharingFrame sharing;
    sharing.target = shared;
    auto* owned = new DistinctFrame();
    OwningFrame owning(owned);
    // Asked twice, so an inner frame freed by the first forward would show.
    for (int round = 0; round < 2; ++round) {
        for (const Call& c : kCalls) {
            SCOPED_TRACE(c.name);
            ASSERT_NE(c.ask(*shared), c.whenEmpty);
            EXPECT_EQ(c.ask(sharing), c.ask(*shared));
            EXPECT_EQ(c.ask(owning), c.ask(*owned));
        }
    }
    EXPECT_EQ(shared.use_count(), 2);
}

TEST(ForwardingFrame, AnswersAsAnEmptyFrameWithoutAnInnerOne) {
    SharingFrame sharing;
    OwningFrame owning(nullptr);
    for (const Call& c : kCalls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ask(sharing), c.whenEmpty);
        EXPECT_EQ(c.ask(owning), c.whenEmpty);
    }
}

// Cutting a wrapper loose is the wrapper's own: the inner frame is not cut loose with it.
TEST(ForwardingFrame, DetachStaysWithTheWrapper) {
    auto shared = std::make_shared<DistinctFrame>();
    SharingFrame sharing;
    sharing.target = shared;
    sharing.detach();
    EXPECT_EQ(shared->detaches, 0);
    EXPECT_EQ(sharing.getFrameId(), 41u);
}

}  // namespace
