// Producer kinds by TL_INFO_ID and the recording producer's exports.
#include <brindle/log/log.h>
#include <vyx/gentl/Utils.h>

#include <functional>

#include "ProducerKinds.h"
#include "Tavrin.h"
#include "vyx_support.h"

namespace {

using namespace vyx_test;

// Captures the "TLProxy" category for its lifetime.
class TLProxyCapture {
public:
    // Keeps a copy of each message. The lock guards the list in case records are written on a
    // thread other than the one that counts them.
    class Sink : public brindle::log::Sink {
    public:
        void write(const brindle::log::Record& record) override {
            std::lock_guard<std::mutex> guard(m_lock);
            m_messages.emplace_back(record.message);
        }
        std::size_t count(const std::string& text) {
            std::lock_guard<std::mutex> guard(m_lock);
            // Compares whole messages, so a longer message that merely contains the text is not
            // counted.
            return static_cast<std::size_t>(std::count(m_messages.begin(), m_messages.end(), text));
        }

    private:
        std::mutex m_lock;
        std::vector<std::string> m_messages;
    };

    // The old severity is read before it is raised to verbose, since the destructor has to put it
    // back. Without the raise, messages below the category's current limit would not reach the
    // sink.
    TLProxyCapture() : m_sink(std::make_shared<Sink>()) {
        auto& category = GenTLCpp::getLogCategory("TLProxy");
        m_previous = category.maxSeverity();
        category.setMaxSeverity(brindle::log::Severity::verbose);
        category.addSink(m_sink);
    }
    // The category outlives this object, so the sink is detached and the severity restored here.
    // Otherwise later tests would run with the changed category.
    ~TLProxyCapture() {
        auto& category = GenTLCpp::getLogCategory("TLProxy");
        category.removeSink(m_sink.get());
        category.setMaxSeverity(m_previous);
    }
    std::size_t count(const std::string& text) { return m_sink->count(text); }

private:
    std::shared_ptr<Sink> m_sink;
    brindle::log::Severity m_previous;
};

// Runs each test on private copies of a producer file. openOn stores the path of its latest copy
// in m_path, and tavrinLog and tavrinSet talk to that copy, so after a second openOn they no
// longer reach the first producer.
class Kinds : public VyxFixture {
protected:
    // Opens the one camera of a copy of `source`.
    // Every call takes a fresh folder: a loaded library file is never overwritten.
    vyxHandle openOn(const char* source, const std::string& name) {
        // The counter makes the folder unique within a test: the first two calls with "kind" use
        // kind1/kind.cti and kind2/kind.cti.
        const std::string folder = name + std::to_string(++m_copies);
        m_path = m_tree.copy(source, folder + "/" + name + ".cti");
        auto devices = discover(m_tree.path(folder));
        // Producers of devices still open stay loaded and are discovered too.
        auto own = std::find_if(devices.begin(), devices.end(),
                                [&](const vyxDeviceInfo& d) { return m_path == d.tlPathName; });
        // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
        // here and the next line leaves with handle 0.
        EXPECT_NE(own, devices.end());
        if (own == devices.end()) return 0;
        return open(*own);
    }
    std::string tavrinLog() {
        Knobs knobs(m_path);
        // Zero-filled, so the result is an empty string when the control functions cannot be
        // reached.
        char text[4096] = {};
        if (knobs.ok()) knobs.control.tavrin_log(text, sizeof(text));
        return text;
    }
    void tavrinSet(std::int32_t status, std::int32_t available, std::uint64_t value) {
        Knobs knobs(m_path);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(knobs.ok());
        knobs.control.tavrin_set(status, available, value);
        // Clearing last means that tavrinLog later shows just the calls made after this set-up.
        knobs.control.tavrin_clear_log();
    }
    TempTree m_tree;
    std::string m_path;
    int m_copies = 0;
};

TEST_F(Kinds, ProducerIdTellsTheKind) {
    // The cases show that letter case does not matter. The s2i name must be the whole id, while
    // the Tavrin name may follow a path, but has to be complete: without its final "i" it no
    // longer matches.
    struct Case {
        const char* id;
        bool s2i;
        bool kithara;
        bool tavrin;
    } cases[] = {
        {"gevtls2i.cti", true, false, false},         {"GEVTLS2I.CTI", true, false, false},
        {"my_gevtls2i.cti", false, false, false},  // equality, not containment
        {"RealTime-Kithara-GEV", false, true, false}, {"C:/x/TAVRIN_PRODUCER.CTI", false, false, true},
        {"tavrin_producer.ct", false, false, false},  {"mockproducer.cti", false, false, false},
    };
    for (const Case& c : cases) {
        // Has to be set before openOn loads the new copy, so that each pass gets a producer with
        // its own id.
        ScopedEnv config("MOCKPRODUCER_CONFIG", std::string("id=") + c.id);
        vyxHandle device = openOn(MOCKPRODUCER_MOCKPRODUCER_CTI, "kind");
        // Each flag starts as the opposite of the expected answer, so an export that returns 0
        // without writing its result fails the test.
        bool s2i = !c.s2i, kithara = !c.kithara, tavrin = !c.tavrin;
        EXPECT_EQ(vyxIsUsingS2iTL(device, &s2i), 0);
        EXPECT_EQ(vyxIsUsingKitharaTL(device, &kithara), 0);
        EXPECT_EQ(vyxIsUsingTavrinTL(device, &tavrin), 0);
        EXPECT_EQ(s2i, c.s2i) << c.id;
        EXPECT_EQ(kithara, c.kithara) << c.id;
        EXPECT_EQ(tavrin, c.tavrin) << c.id;
        EXPECT_EQ(VYX::isUsingSpecialTL(device, VYX::TavrinProducer), c.tavrin) << c.id;
        EXPECT_FALSE(VYX::isUsingSpecialTL(device, 3));
        EXPECT_EQ(vyxCloseDevice(device), 0);
    }
}

TEST_F(Kinds, OnlyDeviceHandlesAreTested) {
    vyxHandle device = openOn(MOCKPRODUCER_MOCK_KITHARA_CTI, "kithara");
    bool result = false;
    ASSERT_EQ(vyxIsUsingKitharaTL(device, &result), 0);
    EXPECT_TRUE(result);
    // Set to true so that the check after the refused call proves the output is reset to false on
    // an error.
    result = true;
    EXPECT_EQ(vyxIsUsingKitharaTL(device + 2, &result), -104);  // its interface handle
    EXPECT_FALSE(result);
    EXPECT_EQ(vyxIsUsingKitharaTL(device, nullptr), -105);
}

TEST_F(Kinds, RecordingExportsForwardAndMapTheStatus) {
    vyxHandle device = openOn(MOCKPRODUCER_TAVRIN_PRODUCER_CTI, "tavrin");
    // Each row pairs an export with the line the producer logs for it, arguments included. The
    // lambdas hold device by reference, so it must stay in scope while the table is used.
    struct Case {
        const char* name;
        std::function<vyxErr()> call;
        const char* logged;
    } cases[] = {
        {"start", [&] { return vyxTavrinStartRecording(device); }, "tavrinStartRecording()"},
        {"stop", [&] { return vyxTavrinStopRecording(device); }, "tavrinStopRecording()"},
        {"open", [&] { return vyxTavrinOpenRecordings(device, 0xABCDEF0123ull); },
         "tavrinOpenRecordings(0xABCDEF0123)"},
        {"close", [&] { return vyxTavrinCloseRecordings(device); }, "tavrinCloseRecordings()"},
        {"clear", [&] { return vyxTavrinClearAllRecordings(device); }, "tavrinClearAllRecordings()"},
        {"data", [&] { return vyxTavrinGetRecordingData(device, 3, 0x10); }, "tavrinGetRecordingData(3,0x10)"},
        {"select", [&] { return vyxTavrinSelectRecording(device, 7); }, "tavrinSelectRecording(7)"},
        {"free", [&] { return vyxTavrinFreeRecordImage(device, 0x20); }, "tavrinFreeRecordImage(0x20)"},
        {"info", [&] { return vyxTavrinGetRecordsInfo(device, 0x30); }, "tavrinGetRecordsInfo(0x30)"},
        {"rate", [&] { return vyxTavrinSetFrameRate(device, 30); }, "tavrinSetFrameRate(30)"},
        {"rgb", [&] { return vyxTavrinSetRGBConversionEnabled(device, true); }, "tavrinSetRGBConversionEnabled(1)"},
    };
    // A status of 0 stays 0; any other in the table becomes 0xF1000000 minus the status. So 5
    // gives 0xF0FFFFFB, 1 gives 0xF0FFFFFF and -1 gives 0xF1000001.
    struct Status {
        std::int32_t producer;
        vyxErr result;
    } statuses[] = {
        {0, 0},
        {5, static_cast<vyxErr>(0xF0FFFFFBu)},
        {1, static_cast<vyxErr>(0xF0FFFFFFu)},
        {-1, static_cast<vyxErr>(0xF1000001u)},
    };
    // Pins the signed reading of that code: 0xF0FFFFFB is -251658245 as a 32-bit number.
    EXPECT_EQ(statuses[1].result, -251658245);
    for (const Status& status : statuses) {
        for (const Case& c : cases) {
            // Set before each call because it also clears the producer's log. The exact comparison
            // below then proves that one export makes one producer call and no other.
            tavrinSet(status.producer, 1, 0);
            EXPECT_EQ(c.call(), status.result) << c.name << " status " << status.producer;
            EXPECT_EQ(tavrinLog(), std::string(c.logged) + "\n") << c.name;
        }
    }

    // The eight bytes all differ, so a result cut to 32 bits or with its halves swapped would be
    // noticed.
    tavrinSet(0, 1, 0x1122334455667788ull);
    EXPECT_EQ(vyxTavrinReadRecording(device, 0x40), 0x1122334455667788ull);
    EXPECT_EQ(tavrinLog(), "tavrinReadRecording(0x40)\n");
    EXPECT_TRUE(vyxTavrinIsRecordingAvailable(device));
    tavrinSet(0, 0, 0);
    EXPECT_FALSE(vyxTavrinIsRecordingAvailable(device));
}

TEST_F(Kinds, RecordingExportsOffTheRecordingProducer) {
    vyxHandle device = openOn(MOCKPRODUCER_MOCKPRODUCER_CTI, "plain");
    log().clear();
    EXPECT_EQ(vyxTavrinSetFrameRate(device, 30), -106);
    EXPECT_EQ(log().count(kWarningLevel, "Tavrin recording feature is not available!"), 1u);
    // A number that is no open handle gives the same -106 as a device on another producer.
    EXPECT_EQ(vyxTavrinStartRecording(12345), -106);
    // This export returns the value itself and has no room for an error code, so a refusal shows
    // as 0.
    EXPECT_EQ(vyxTavrinReadRecording(device, 1), 0u);
    EXPECT_FALSE(vyxTavrinIsRecordingAvailable(device));

    // A data stream handle is no device, even on the recording producer.
    vyxHandle tavrin = openOn(MOCKPRODUCER_TAVRIN_PRODUCER_CTI, "tavrin");
    VYX::DevicePtr module;
    ASSERT_EQ(VYX::ModuleRegistry::getInstance().getDevice(tavrin, module), 0);
    vyxHandle streamHandle = 0;
    // Registers a real data stream below the device, so the handle used next exists and is merely
    // of the wrong kind.
    ASSERT_EQ(VYX::ModuleRegistry::getInstance().addChild(tavrin, module->openDataStreamByIndex(0), VYX::DataStreamKind,
                                                          &streamHandle),
              0);
    // With 99 set, a forwarded read would return 99 and not 0. The empty log at the end confirms
    // that neither call reached the producer.
    tavrinSet(0, 1, 99);
    EXPECT_EQ(vyxTavrinReadRecording(streamHandle, 1), 0u);
    EXPECT_EQ(vyxTavrinSetFrameRate(streamHandle, 30), -106);
    EXPECT_EQ(tavrinLog(), "");
}

TEST_F(Kinds, MissingRecordingFunctionsAreReportedOnEveryCall) {
    vyxHandle device = openOn(MOCKPRODUCER_TAVRIN_PARTIAL_CTI, "partial");
    // Created after the device is open, so messages from opening it are not counted.
    TLProxyCapture proxy;
    log().clear();
    EXPECT_FALSE(vyxTavrinIsRecordingAvailable(device));
    EXPECT_EQ(log().count(kWarningLevel, "Function not available in TL!"), 1u);
    EXPECT_EQ(proxy.count("tavrinRecordingAvailable not exported."), 1u);
    // One call reports every missing function it looks up, not just the one it was asked for: the
    // frame rate function has not been called yet.
    EXPECT_EQ(proxy.count("tavrinSetFrameRate not exported."), 1u);

    // -107 stands for a recording producer that lacks the function, while -106 means that the
    // handle has no recording producer at all.
    EXPECT_EQ(vyxTavrinSetFrameRate(device, 30), -107);
    EXPECT_EQ(log().count(kWarningLevel, "Function not available in TL!"), 2u);
    // The counts add up over the test. A second message shows that the functions are looked up
    // again on each call and not remembered.
    EXPECT_EQ(proxy.count("tavrinRecordingAvailable not exported."), 2u);

    // Present functions still work.
    EXPECT_EQ(vyxTavrinStartRecording(device), 0);
    // Even a call that succeeds repeats the report about the functions that are missing.
    EXPECT_EQ(proxy.count("tavrinRecordingAvailable not exported."), 3u);
    EXPECT_EQ(proxy.count("tavrinStartRecording not exported."), 0u);
}

}  // namespace
