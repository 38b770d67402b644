// Feature lists: the walks that fill them, cached properties, invalidation
// callbacks and the polling thread.
#include "support.h"
#include "threads/ThreadState.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <set>
#include <thread>

using namespace gentl_test;
using GenTLCpp::FeatureList;
using GenTLCpp::NodeMapPtr;

namespace {

// Wraps the given nodes in a minimal description with a port node named Cam, which polled
// registers refer to. The port is not connected to a device, so tests built on this map watch for
// invalidations and not for register values.
NodeMapPtr makeMap(const std::string& body) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<RegisterDescription ModelName=\"T\" VendorName=\"Brindle\" ToolTip=\"t\" "
        "StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
        "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
        "ProductGuid=\"0\" VersionGuid=\"0\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n" +
        body + "\n<Port Name=\"Cam\"/>\n</RegisterDescription>\n";
    GenApi::CNodeMapFactory factory(xml);
    return NodeMapPtr(factory.CreateNodeMap("Device", true));
}

std::string integer(const std::string& name, const std::string& extra = "") {
    return "<Integer Name=\"" + name + "\">" + extra + "<Value>0</Value></Integer>\n";
}

std::string category(const std::string& name, std::initializer_list<const char*> features) {
    std::string text = "<Category Name=\"" + name + "\">";
    for (const char* f : features) text += std::string("<pFeature>") + f + "</pFeature>";
    return text + "</Category>\n";
}

std::string selector(const std::string& name, std::initializer_list<const char*> selected) {
    std::string text = "<Integer Name=\"" + name + "\"><Value>0</Value>";
    for (const char* s : selected) text += std::string("<pSelected>") + s + "</pSelected>";
    return text + "</Integer>\n";
}

// A polling time of 100 means the node is due about every 100 ms, so waiting for a few deliveries
// stays far below the ten-second bound of waitFor().
std::string polled(const std::string& name, uint64_t address) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "<IntReg Name=\"%s\"><Address>0x%llx</Address><Length>4</Length>"
                  "<AccessMode>RO</AccessMode><pPort>Cam</pPort><PollingTime>100</PollingTime>"
                  "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n",
                  name.c_str(), static_cast<unsigned long long>(address));
    return text;
}

std::set<std::string> namesOf(const FeatureList& list) {
    std::set<std::string> names;
    for (const auto& [name, feature] : list.getFeatures()) {
        // Also checks that the key under which a feature is listed is the feature's own name.
        EXPECT_EQ(feature->getName(), name);
        names.insert(name);
    }
    return names;
}

// Counts callback deliveries by name; waits for them with a bound.
struct Deliveries {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, int> counts;
    // Optional hook that runs ahead of the counting. It is read without the lock, so it must be
    // set before the callback is registered.
    std::function<void(const char*)> during;

    static void callback(const char* name, void* context) {
        auto* self = static_cast<Deliveries*>(context);
        // Called before the lock is taken, so a hook that blocks does not block count() or
        // waitFor() on the test thread.
        if (self->during) self->during(name);
        std::lock_guard<std::mutex> guard(self->lock);
        ++self->counts[name];
        self->changed.notify_all();
    }
    void callbackOnNode(GenApi::INode* node) { callback(node->GetName().c_str(), this); }
    // Counts are totals since construction, and the condition is tested before sleeping, so
    // deliveries that came earlier are included. Returns false if the number is not reached within
    // ten seconds.
    bool waitFor(const std::string& name, int atLeast) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return counts[name] >= atLeast; });
    }
    int count(const std::string& name) {
        std::lock_guard<std::mutex> guard(lock);
        return counts[name];
    }
};

}  // namespace

TEST(FeatureWalks, WhichNodesAreListed) {
    // Root -> Cat (depth 1) -> Gain, Sel2 (depth 2) -> Y; Root -> Sel1 (depth 1) -> X.
    const std::string walks = category("Root", {"Cat", "Sel1", "X"}) + category("Cat", {"Gain", "Sel2", "Y"}) +
                              integer("Gain") + selector("Sel1", {"X"}) + integer("X") + selector("Sel2", {"Y"}) +
                              integer("Y") + integer("Hidden") + integer("Hidden2") + integer("TLParamsLocked") +
                              category("Device", {"Hidden2"});
    // Without a Root node nothing leads to Cat and Gain, so both stay unlisted although Cat is a
    // category. The Interface category is still found, but only by a list whose kind has that
    // name.
    const std::string withoutRoot = category("Cat", {"Gain"}) + integer("Gain") + integer("TLParamsLocked") +
                                    category("Interface", {"Hidden"}) + integer("Hidden");

    struct Case {
        const char* name;
        std::string body;
        const char* kind;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"three walks",
         walks,
         "Device",
         // X is skipped in the category (it has a selector) and, under a
         // selector at depth 1 with one selecting feature, also there. Y is
         // listed through its selector. Hidden is reached by no walk;
         // TLParamsLocked and the kind's category need no Root.
         {"Root", "Cat", "Gain", "Sel1", "Sel2", "Y", "TLParamsLocked", "Device", "Hidden2"}},
        {"another kind name", walks, "Interface", {"Root", "Cat", "Gain", "Sel1", "Sel2", "Y", "TLParamsLocked"}},
        {"no Root", withoutRoot, "Interface", {"TLParamsLocked", "Interface", "Hidden"}},
        {"none of the three", category("Cat", {"Gain"}) + integer("Gain"), "Device", {}},
    };
    // The first two cases use the same map and differ only in the kind name, which decides whether
    // the Device category and its Hidden2 are listed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatureList list(makeMap(c.body), c.kind);
        EXPECT_EQ(namesOf(list), c.expected);
        // An unknown name and a null name both give an empty pointer.
        EXPECT_FALSE(list.getFeature("NoSuchNode"));
        EXPECT_FALSE(list.getFeature(nullptr));
    }
}

TEST(FeatureWalks, CameraDescription) {
    MockTree tree;
    ASSERT_TRUE(tree.device);
    auto list = tree.device->getRemoteFeatureList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->getKindName(), "Device");
    for (const char* name : {"Root", "Width", "RegionSelector", "LUTSelector", "TLParamsLocked", "DeviceHealthCounter"})
        EXPECT_TRUE(list->getFeature(name)) << name;
    // Registers behind the features, and selected nodes that no category
    // lists, are no features.
    for (const char* name : {"DeviceHealthCounterReg", "RegionMode", "LUTEnable"})
        EXPECT_FALSE(list->getFeature(name)) << name;
    // The device hands out its cached list, so the pointers must be equal and not merely the
    // contents.
    EXPECT_EQ(tree.device->getRemoteFeatureList(), list);

    // Local modules list under their kind names.
    auto local = tree.tl->getFeatureList();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->getKindName(), "Transportlayer");
    EXPECT_TRUE(local->getFeature("TLVendorName"));
    // The module's node map has to be the very one its list was built on.
    EXPECT_EQ(tree.tl->getNodeMap(), local->getNodeMap());
}

TEST(Features, CachedDisplayProperties) {
    auto map = makeMap(category("Root", {"Rate", "Count"}) +
                       "<Float Name=\"Rate\"><Value>1.5</Value><Unit>Hz</Unit>"
                       "<Representation>Linear</Representation>"
                       "<DisplayNotation>Fixed</DisplayNotation><DisplayPrecision>3</DisplayPrecision>"
                       "</Float>\n" +
                       integer("Count"));
    FeatureList list(map, "Device");
    auto rate = list.getFeature("Rate");
    ASSERT_TRUE(rate);
    // The first round may fill the cache and the second may answer from it; both must give the
    // same texts.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(rate->getUnit(), "Hz");
        EXPECT_EQ(rate->getRepresentation(), "Linear");
        EXPECT_EQ(rate->getDisplayNotation(), "Fixed");
        EXPECT_EQ(rate->getDisplayPrecision(), "3");
    }
    auto count = list.getFeature("Count");
    ASSERT_TRUE(count);
    // Count has neither unit nor notation. An absent property must read as an empty text on both
    // rounds.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(count->getUnit(), "");
        EXPECT_EQ(count->getDisplayNotation(), "");
    }
}

TEST(Polling, PolledCameraNodeFiresItsCallback) {
    MockTree tree;
    ASSERT_TRUE(tree.device);
    auto list = tree.device->getRemoteFeatureList();
    ASSERT_TRUE(list);
    Deliveries deliveries;
    list->registerInvalidateCallback("DeviceHealthCounter", &deliveries, &Deliveries::callback);
    // Nothing has written to the node here, so both deliveries have to come from polling.
    EXPECT_TRUE(deliveries.waitFor("DeviceHealthCounter", 2));
    // The callback holds a raw pointer to deliveries, which is destroyed before the list, so it
    // must be taken out while both are alive.
    list->unregisterInvalidateCallback("DeviceHealthCounter");
    int after = deliveries.count("DeviceHealthCounter");
    // Unknown names are ignored.
    list->registerInvalidateCallback("NoSuchFeature", &deliveries, &Deliveries::callback);
    list->unregisterInvalidateCallback("NoSuchFeature");
    // A write invalidates on the writing thread.
    list->registerInvalidateCallback("Width", &deliveries, &Deliveries::callback);
    GenApi::CIntegerPtr width = list->getFeature("Width")->getNode();
    width->SetValue(128);
    // Read without waiting: the write delivers before SetValue returns, so a count of zero would
    // already be a failure.
    EXPECT_GE(deliveries.count("Width"), 1);
    list->unregisterInvalidateCallback("Width");
    EXPECT_GE(after, 2);
}

TEST(Polling, NullContextNeverDeliversAndRegistrationReplaces) {
    auto map = makeMap(category("Root", {"A", "B"}) + polled("A", 0x10) + polled("B", 0x20));
    FeatureList list(map, "Device");
    // Static because the lambda below must convert to a plain function pointer and therefore
    // cannot capture a local.
    static std::atomic<int> nullContextCalls{0};
    Deliveries first, second;
    list.registerInvalidateCallback("A", nullptr, [](const char*, void*) { ++nullContextCalls; });
    list.registerInvalidateCallback("B", &first, &Deliveries::callback);
    // Registers the same feature again with another context. From here on only the second one may
    // be called, and nothing has to be unregistered in between.
    list.registerInvalidateCallback("B", &second, &Deliveries::callback);
    // A and B have the same polling time, so three deliveries for B give A enough chances to fire
    // before its counter is checked.
    ASSERT_TRUE(second.waitFor("B", 3));
    EXPECT_EQ(first.count("B"), 0);
    EXPECT_EQ(nullContextCalls.load(), 0);
}

TEST(Polling, DestructionWaitsForAPollInProgress) {
    auto map = makeMap(category("Root", {"A"}) + polled("A", 0x10));
    auto list = std::make_unique<FeatureList>(map, "Device");

    std::mutex gateLock;
    std::condition_variable gate;
    bool entered = false, open = false;
    std::vector<std::string> order;
    Deliveries deliveries;
    // Holds the first poll inside the callback until the gate opens. Later calls return at once,
    // and the bound keeps a failing test from hanging.
    deliveries.during = [&](const char*) {
        std::unique_lock<std::mutex> guard(gateLock);
        if (entered) return;
        entered = true;
        gate.notify_all();
        gate.wait_for(guard, std::chrono::seconds(10), [&] { return open; });
        order.push_back("poll finished");
    };
    list->registerInvalidateCallback("A", &deliveries, &Deliveries::callback);
    {
        std::unique_lock<std::mutex> guard(gateLock);
        // Destruction must not start until the callback is known to be running, otherwise there
        // would be no poll to wait for.
        ASSERT_TRUE(gate.wait_for(guard, std::chrono::seconds(10), [&] { return entered; }));
    }
    std::atomic<bool> destroyed{false};
    brindle::testthreads::ThreadId destroyerId;
    std::thread destroyer([&] {
        // Recorded before the reset, so that the main thread can look up whether this thread is
        // blocked.
        destroyerId.take();
        list.reset();
        std::lock_guard<std::mutex> guard(gateLock);
        order.push_back("destroyed");
        destroyed = true;
    });
    // The destroyer must still be waiting while the poll is held up: it blocks, or it is through.
    EXPECT_TRUE(brindle::testthreads::waitUntil([&] {
        return destroyed.load() || (destroyerId.known() && brindle::testthreads::threadBlocked(destroyerId.get()));
    }));
    // The wait above ends in two ways, with the destroyer blocked or already through. This check
    // tells them apart: being through while the gate is shut means the destructor did not wait.
    EXPECT_FALSE(destroyed.load());
    {
        std::lock_guard<std::mutex> guard(gateLock);
        // Changed under the lock so that the waiting callback cannot miss it between its test and
        // its sleep.
        open = true;
    }
    gate.notify_all();
    destroyer.join();
    // Both entries are added under gateLock, so the order shows that the callback had finished
    // before the destructor returned.
    EXPECT_EQ(order, (std::vector<std::string>{"poll finished", "destroyed"}));
}

TEST(Polling, ListWithoutFeaturesStillPolls) {
    // The map has no Root, no TLParamsLocked and no Device category, so none of the walks finds
    // anything to list.
    auto map = makeMap(polled("A", 0x10));
    FeatureList list(map, "Device");
    EXPECT_TRUE(list.getFeatures().empty());
    Deliveries deliveries;
    // Not in the list: no callback can be set through it; the node map is
    // polled all the same.
    GenApi::CallbackHandleType handle =
        GenApi::Register(map->GetNode("A"), deliveries, &Deliveries::callbackOnNode, GenApi::cbPostOutsideLock);
    // The callback sits on the node itself, so a single delivery is enough to show that the empty
    // list runs its polling.
    EXPECT_TRUE(deliveries.waitFor("A", 1));
    // Removed by hand because it was registered with GenApi directly and refers to deliveries,
    // which is destroyed before the list and the map.
    GenApi::Deregister(handle);
}
