/*
 * Checks how a module keeps its listeners and event records, and how firing an event reaches those
 * listeners. Most tests register a small listener, fire on the module and compare what the
 * listener noted. The later ones run firing and unregistering on different threads: a listener is
 * called without the module's lock held, yet unregistering from another thread returns only when a
 * running call has ended. Tests that register directly also unregister before the module goes,
 * since a module destroyed with listeners prints a warning.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "model/EventListenerWrapper.h"
#include "model/FeatureManager.h"
#include "model/Module.h"

namespace {

using VYX::vyxEventType;
constexpr auto kDisplayReady = static_cast<vyxEventType>(24657);

// Notes calls in the order they arrive. The module pointers are only compared, not owned, and
// nothing here is locked, so events for it are fired on the test's own thread.
struct Recorder : VYX::IEventListener {
    std::vector<std::pair<int, VYX::ModuleInterface*>> seen;
    VYX::CallbackUserData* lastUserData = nullptr;
    void onEvent(vyxEventType type, VYX::ModuleInterface* module, VYX::CallbackUserData* data) override {
        seen.emplace_back(type, module);
        lastUserData = data;
    }
};

// Type 0 is the one that depends on the level: refused on 1 and 3, accepted on 5. The other types
// in the table are accepted on whichever level they are tried.
TEST(ModuleListeners, RegistrationRulesByLevelAndType) {
    const struct {
        VYX::vyxModuleLevel level;
        int type;
        bool accepted;
    } cases[] = {
        {3, 0, false}, {1, 0, false}, {5, 0, true}, {3, 1, true}, {3, 2, true}, {1, 24657, true}, {5, 24657, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " type " << c.type);
        VYX::Module module(c.level, "m");
        auto listener = std::make_shared<Recorder>();
        const auto type = static_cast<vyxEventType>(c.type);
        if (c.accepted) {
            EXPECT_NO_THROW(module.registerEvent(type, listener, nullptr));
            EXPECT_TRUE(module.hasListeners(type));
            // The module dies at the end of this round, and a listener still registered then would
            // set off the destruction warning.
            module.unregisterEvent(type, listener);
        } else {
            try {
                module.registerEvent(type, listener, nullptr);
                // Unlike FAIL, this does not leave the test function, so the remaining cases still
                // run.
                ADD_FAILURE();
            } catch (const VYX::InvalidParameterException& e) {
                EXPECT_STREQ(e.what(), "VYX_EVT_NEWIMAGEDATA event can only be registered on Data Stream module!");
            }
            // A refused registration must leave nothing behind.
            EXPECT_FALSE(module.hasListeners(type));
        }
    }
}

// What must be unique is the pair of type and listener: the same listener may take another type,
// and another listener may take the same type.
TEST(ModuleListeners, SameListenerTwiceForOneTypeIsRefused) {
    VYX::Module module(3, "cam");
    auto a = std::make_shared<Recorder>();
    auto b = std::make_shared<Recorder>();
    module.registerEvent(VYX::VYX_EVT_ERROR, a, nullptr);
    try {
        module.registerEvent(VYX::VYX_EVT_ERROR, a, nullptr);
        FAIL();
    } catch (const VYX::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Event type already registered!");
    }
    EXPECT_NO_THROW(module.registerEvent(VYX::VYX_EVT_MODULE, a, nullptr));
    EXPECT_NO_THROW(module.registerEvent(VYX::VYX_EVT_ERROR, b, nullptr));
    module.fireEvent(VYX::VYX_EVT_ERROR, &module);
    // One call, although a was offered twice for this type and is also registered for a second
    // one: the refused attempt added no entry, and the other type is not fired.
    EXPECT_EQ(a->seen.size(), 1u);
    EXPECT_EQ(b->seen.size(), 1u);
    for (auto t : {VYX::VYX_EVT_ERROR, VYX::VYX_EVT_MODULE}) module.unregisterEvent(t, a);
    module.unregisterEvent(VYX::VYX_EVT_ERROR, b);
}

TEST(ModuleListeners, DispatchPassesSourceAndUserDataAndStopsAfterUnregister) {
    VYX::Module module(5, "stream");
    VYX::Module outer(5, "outer");
    auto listener = std::make_shared<Recorder>();
    // An address that is only passed through and compared. Nothing here may dereference it.
    auto* userData = reinterpret_cast<VYX::CallbackUserData*>(0x42);
    module.registerEvent(kDisplayReady, listener, userData);
    // Fired on one module with another as the source, so the listener shows whether it receives
    // the argument or the module that dispatches.
    module.fireEvent(kDisplayReady, &outer);
    ASSERT_EQ(listener->seen.size(), 1u);
    EXPECT_EQ(listener->seen[0].first, 24657);
    EXPECT_EQ(listener->seen[0].second, &outer);
    EXPECT_EQ(listener->lastUserData, userData);

    module.unregisterEvent(kDisplayReady, listener);
    EXPECT_FALSE(module.hasListeners(kDisplayReady));
    module.fireEvent(kDisplayReady, &outer);
    EXPECT_EQ(listener->seen.size(), 1u);
    // The record of the type outlives its listeners; unknown types have none.
    VYX::EventRecord* record = nullptr;
    module.getEventData(kDisplayReady, &record);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->eventType, 24657);
    // Nothing was registered or stored for this type on this module, so there is no record to hand
    // out, which is a different error from the bad argument on the next line.
    EXPECT_THROW(module.getEventData(VYX::VYX_EVT_ERROR, &record), VYX::NotFoundException);
    EXPECT_THROW(module.getEventData(kDisplayReady, nullptr), VYX::InvalidParameterException);
    // Unregistering what is not registered is quiet.
    EXPECT_NO_THROW(module.unregisterEvent(VYX::VYX_EVT_MODULE, listener));
}

TEST(Module, StoredEventDataIsACopyReplacedPerType) {
    VYX::Module camera(3, "cam");
    std::vector<std::uint8_t> text(1028, 'a');
    camera.storeEventData(VYX::VYX_EVT_ERROR, 0xC265E874, text.data(), text.size());
    // Overwrites the caller's buffer after storing. A record that merely pointed at it would now
    // read 'b'.
    text.assign(1028, 'b');
    VYX::EventRecord* record = nullptr;
    camera.getEventData(VYX::VYX_EVT_ERROR, &record);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->tag, 0xC265E874u);
    ASSERT_EQ(record->payloadSize, 1028u);
    EXPECT_EQ(static_cast<const std::uint8_t*>(record->payload)[0], 'a');
    const std::uint32_t counters[2] = {3, 4};
    // The record pointer is not fetched again after this call, so the checks below also require
    // that the record is updated in place. The payload shrinks from 1028 bytes to two 4-byte
    // counters, 8 bytes.
    camera.storeEventData(VYX::VYX_EVT_ERROR, 0x3B1B1732, counters, sizeof(counters));
    EXPECT_EQ(record->payloadSize, 8u);
    EXPECT_EQ(record->tag, 0x3B1B1732u);
    EXPECT_EQ(std::memcmp(record->payload, counters, 8), 0);
    // A null payload with a size other than zero is refused.
    EXPECT_THROW(camera.storeEventData(VYX::VYX_EVT_MODULE, 1, nullptr, 4), VYX::InvalidParameterException);
}

TEST(ModuleListeners, NewImageDataRecordOnlyOnStreams) {
    VYX::Module camera(3, "cam");
    VYX::EventRecord* record = nullptr;
    // The level is what counts here: the error is the one for a bad parameter, not the one for a
    // type that has no record yet.
    EXPECT_THROW(camera.getEventData(VYX::VYX_EVT_NEWIMAGEDATA, &record), VYX::InvalidParameterException);
}

// Throws either one of the library's exceptions or a plain int, which no handler for an exception
// class can catch.
struct Thrower : VYX::IEventListener {
    bool standard;
    explicit Thrower(bool s) : standard(s) {}
    void onEvent(vyxEventType, VYX::ModuleInterface*, VYX::CallbackUserData*) override {
        if (standard) throw VYX::TimeoutException("slow");
        throw 7;
    }
};

TEST(ModuleListeners, StandardExceptionsAreDroppedOthersEndTheDispatch) {
    for (bool standard : {true, false}) {
        VYX::Module module(2, "if");
        auto thrower = std::make_shared<Thrower>(standard);
        auto after = std::make_shared<Recorder>();
        // Listeners run in pointer order: make sure the thrower comes first.
        std::shared_ptr<VYX::IEventListener> first = thrower, second = after;
        // Puts the lower pointer in first. Which of the two objects that is depends on where they
        // were allocated, so the checks below have to hold for both orders.
        if (std::less<>()(second, first)) std::swap(first, second);
        module.registerEvent(VYX::VYX_EVT_MODULE, first, nullptr);
        module.registerEvent(VYX::VYX_EVT_MODULE, second, nullptr);
        // Null when the thrower is ahead, set when the recorder is.
        auto* firstRecorder = dynamic_cast<Recorder*>(first.get());
        if (standard) {
            EXPECT_NO_THROW(module.fireEvent(VYX::VYX_EVT_MODULE, &module));
            // Holds in either order, because the dropped exception does not keep the next listener
            // from its call.
            EXPECT_EQ(after->seen.size(), 1u);
        } else {
            // The int leaves fireEvent and ends the loop over the listeners, so a recorder behind
            // the thrower hears nothing.
            EXPECT_THROW(module.fireEvent(VYX::VYX_EVT_MODULE, &module), int);
            // Only a recorder ahead of the thrower has heard the event.
            EXPECT_EQ(after->seen.size(), firstRecorder ? 1u : 0u);
        }
        // Also reached after the int has come through fireEvent, so the module must still be
        // usable after a dispatch that ended early.
        module.unregisterEvent(VYX::VYX_EVT_MODULE, first);
        module.unregisterEvent(VYX::VYX_EVT_MODULE, second);
    }
}

// Unregistering normally waits for a running call, but here the running call is the one that asks.
// It must not wait for itself.
TEST(ModuleListeners, ListenerUnregistersItselfDuringDispatch) {
    VYX::Module module(5, "stream");
    int calls = 0;
    // Declared ahead of the wrapper and captured by reference: the callback is built before the
    // pointer is set, and a copy taken then would be null.
    std::shared_ptr<VYX::EventListenerWrapper> self;
    self = std::make_shared<VYX::EventListenerWrapper>(
        &module, VYX::VYX_EVT_NEWIMAGEDATA, [&](vyxEventType, VYX::ModuleInterface*, VYX::CallbackUserData*) {
            ++calls;
            self->unregisterListener();  // takes the module lock: would deadlock under it
        });
    self->registerListener();
    module.fireEvent(VYX::VYX_EVT_NEWIMAGEDATA, &module);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(self->isRegistered());
    EXPECT_FALSE(module.hasListeners(VYX::VYX_EVT_NEWIMAGEDATA));
    module.fireEvent(VYX::VYX_EVT_NEWIMAGEDATA, &module);
    EXPECT_EQ(calls, 1);
}

// The callback joins a thread that registers on the same module. If fireEvent held the lock during
// the call, that thread would block and the join would never return, so a failure shows as a hang.
TEST(ModuleListeners, ListenerRunsOutsideTheLockSoOtherThreadsCanRegister) {
    VYX::Module module(3, "cam");
    std::atomic<bool> registeredMeanwhile{false};
    auto other = std::make_shared<Recorder>();
    auto listener = std::make_shared<VYX::EventListenerWrapper>(
        &module, VYX::VYX_EVT_ERROR, [&](vyxEventType, VYX::ModuleInterface*, VYX::CallbackUserData*) {
            std::thread t([&] {
                module.registerEvent(VYX::VYX_EVT_MODULE, other, nullptr);
                registeredMeanwhile = true;
            });
            t.join();
        });
    listener->registerListener();
    module.fireEvent(VYX::VYX_EVT_ERROR, &module);
    EXPECT_TRUE(registeredMeanwhile);
    listener->unregisterListener();
    module.unregisterEvent(VYX::VYX_EVT_MODULE, other);
}

// The module itself throws on a second registration of the same pair, whereas the wrapper
// remembers its state and makes repeated calls harmless in both directions.
TEST(EventListenerWrapper, RegistersOnceAndCallsWithReceivedArguments) {
    VYX::Module module(3, "cam");
    VYX::Module other(3, "other");
    std::vector<std::pair<int, VYX::ModuleInterface*>> seen;
    auto wrapper = std::make_shared<VYX::EventListenerWrapper>(
        &module, VYX::VYX_EVT_ERROR,
        [&](vyxEventType t, VYX::ModuleInterface* m, VYX::CallbackUserData*) { seen.emplace_back(t, m); });
    wrapper->registerListener();
    EXPECT_NO_THROW(wrapper->registerListener());  // second call does nothing
    // Called directly, past the module, with a type and source other than those the wrapper was
    // built with. The callback must get the received ones.
    wrapper->onEvent(VYX::VYX_EVT_MODULE, &other, nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 2);
    EXPECT_EQ(seen[0].second, &other);
    wrapper->unregisterListener();
    EXPECT_NO_THROW(wrapper->unregisterListener());
    EXPECT_FALSE(module.hasListeners(VYX::VYX_EVT_ERROR));

    // A null callback is accepted at construction and becomes an empty std::function, which throws
    // only when it is called.
    auto empty = std::make_shared<VYX::EventListenerWrapper>(&module, VYX::VYX_EVT_ERROR, nullptr);
    EXPECT_THROW(empty->onEvent(VYX::VYX_EVT_ERROR, &module, nullptr), std::bad_function_call);
}

// The inner scope makes the destructor run while output is still being captured. The whole text is
// compared, so any further output would fail the test too.
TEST(Module, DestructionWithListenersWarnsWithLevel) {
    testing::internal::CaptureStdout();
    {
        VYX::Module module(5, "stream");
        module.registerEvent(VYX::VYX_EVT_NEWIMAGEDATA, std::make_shared<Recorder>(), nullptr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Module: There are registered listeners remaining on destruction (module type: 5)\n");
}

struct CountingManager : VYX::FeatureManager {
    std::vector<std::pair<vyxHandle, VYX::vyxModuleLevel>> handles;
    void onModuleHandle(vyxHandle h, VYX::vyxModuleLevel l) override { handles.emplace_back(h, l); }
};

TEST(Module, FactoryMakesTheFeatureManagerAndSetHandleReachesIt) {
    auto made = std::make_shared<CountingManager>();
    // The factory is shared by all modules and this lambda refers to a local, so it has to be
    // taken out again before the test ends.
    VYX::setFeatureManagerFactory([&] { return made; });
    {
        VYX::Module module(3, "cam");
        EXPECT_EQ(module.getFeatureManager(), made);
        module.setHandle(77);
        EXPECT_EQ(module.nativeHandle(), 77u);
        module.setHandle(0);
        EXPECT_EQ(module.nativeHandle(), 0u);
    }
    VYX::setFeatureManagerFactory(nullptr);
    // Counted after the module is gone: only the two setHandle calls arrived, none from
    // construction or destruction. Handle 0 is passed on like any other.
    ASSERT_EQ(made->handles.size(), 2u);
    EXPECT_EQ(made->handles[0], (std::pair<vyxHandle, VYX::vyxModuleLevel>{77, 3}));
    EXPECT_EQ(made->handles[1].first, 0u);
    VYX::Module plain(1, "tl");
    // With the factory removed, a module still gets a feature manager of its own accord.
    EXPECT_NE(std::dynamic_pointer_cast<VYX::FeatureManager>(plain.getFeatureManager()), nullptr);
}

}  // namespace

namespace {

// A listener whose owner is gone once unregistering returned: a call that runs (or
// starts) after that would use a destroyed object.
struct Owned : VYX::IEventListener {
    // Both point to values that outlive the listener, so even a call that comes too late reads
    // valid memory and can be counted.
    std::atomic<bool>* ownerAlive = nullptr;
    std::atomic<int>* lateCalls = nullptr;
    void onEvent(vyxEventType, VYX::ModuleInterface*, VYX::CallbackUserData*) override {
        if (!ownerAlive->load()) ++*lateCalls;
    }
};

}  // namespace

// The callback holds itself open for up to 500 ms while another thread unregisters it. If
// unregistering waits, returned stays false until the time runs out and the test passes after
// about half a second. If it does not wait, returned is set, the callback wakes early and notes
// it.
TEST(ModuleListeners, UnregisteringWaitsForTheRunningCall) {
    VYX::Module module(5, "stream");
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, returned = false, returnedWhileRunning = false;
    auto listener = std::make_shared<VYX::EventListenerWrapper>(
        &module, VYX::VYX_EVT_NEWIMAGEDATA, [&](vyxEventType, VYX::ModuleInterface*, VYX::CallbackUserData*) {
            std::unique_lock lock(m);
            entered = true;
            cv.notify_all();
            // Gives an unregistering that does not wait the chance to return meanwhile.
            cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return returned; });
            returnedWhileRunning = returned;
        });
    listener->registerListener();
    std::thread frames([&] { module.fireEvent(VYX::VYX_EVT_NEWIMAGEDATA, &module); });
    {
        std::unique_lock lock(m);
        // Unregistering must not start before the callback is running, or there would be no call
        // to wait for. The predicate also covers a callback that entered before this wait began.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
    }
    std::thread closing([&] {
        listener->unregisterListener();
        // Taken only after unregistering has returned. The callback needs this mutex to wake from
        // its wait and finish, so holding it across unregisterListener would block both threads
        // for good.
        std::lock_guard lock(m);
        returned = true;
        cv.notify_all();
    });
    closing.join();
    frames.join();
    // Both threads are joined, so the flag can be read without the mutex.
    EXPECT_FALSE(returnedWhileRunning) << "the listener's owner could be gone while it ran";
}

TEST(ModuleListeners, NoListenerRunsAfterItsUnregisteringReturned) {
    // Frames keep arriving on two threads while listeners come and go; each listener's
    // owner dies the moment its unregistering returns.
    VYX::Module module(5, "stream");
    std::atomic<bool> stop{false};
    std::atomic<int> lateCalls{0};
    std::vector<std::thread> frames;
    for (int t = 0; t < 2; ++t)
        frames.emplace_back([&] {
            while (!stop) module.fireEvent(VYX::VYX_EVT_NEWIMAGEDATA, &module);
        });
    // Stays true to the end, so calls to the keeper are never counted as late.
    std::atomic<bool> keeperAlive{true};
    auto keeper = std::make_shared<Owned>();  // one that stays, so calls overlap
    keeper->ownerAlive = &keeperAlive;
    keeper->lateCalls = &lateCalls;
    module.registerEvent(VYX::VYX_EVT_NEWIMAGEDATA, keeper, nullptr);
    // Each flag has its own allocation, so its address stays valid as the vector grows, and it is
    // kept until the end for a late call to read.
    std::vector<std::unique_ptr<std::atomic<bool>>> owners;
    for (int round = 0; round < 300; ++round) {
        owners.push_back(std::make_unique<std::atomic<bool>>(true));
        auto listener = std::make_shared<Owned>();
        listener->ownerAlive = owners.back().get();
        listener->lateCalls = &lateCalls;
        module.registerEvent(VYX::VYX_EVT_NEWIMAGEDATA, listener, nullptr);
        module.unregisterEvent(VYX::VYX_EVT_NEWIMAGEDATA, listener);
        // From here on a call to this round's listener counts as late. Clearing the flag before
        // unregistering would count calls that are still allowed.
        owners.back()->store(false);
    }
    // The firing threads use the module and these locals, so they are stopped and joined before
    // the count is read and anything is destroyed.
    stop = true;
    for (auto& t : frames) t.join();
    module.unregisterEvent(VYX::VYX_EVT_NEWIMAGEDATA, keeper);
    EXPECT_EQ(lateCalls.load(), 0);
}
