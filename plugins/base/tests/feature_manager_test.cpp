// The page feature manager, the camera gates, the frame-trigger check and the selector guard
// on the page camera: the test producer's camera through the real VYX.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/Exceptions.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_base/PageGates.h"
#include "plugin_base/PluginLogger.h"
#include "plugin_base/ScopedFeatureValue.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/RecordingFeature.h"

namespace {

using brindle::plugintest::PageCameras;
using brindle::plugintest::RecordingFeature;
using brindle::plugintest::WriteLog;
using FeatureVector = std::vector<std::shared_ptr<VYX::Feature>>;

constexpr std::uint64_t kTriggerModeRegister = 0x3110;  // one per TriggerSelector entry, 4 apart
// Writing 1 here makes TriggerSelector read-only and 0 makes it writable again.
constexpr std::uint64_t kTriggerLockRegister = 0x3120;
constexpr std::uint64_t kReadOnlyRegister = 0x3220;
// Holds the current entry of TestEntries. The tests use 1 for the entry that is invisible and 3
// for the one displayed as "High".
constexpr std::uint64_t kEntriesRegister = 0x3170;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives a feature list as a camera lacking one feature would have it. The list is new but the
// feature objects are shared, so texts set on the camera are still seen through it.
FeatureVector without(const FeatureVector& features, const std::string& name) {
    FeatureVector kept;
    for (const auto& feature : features) {
        std::string own;
        feature->getName(own);
        if (own != name) kept.push_back(feature);
    }
    return kept;
}

// The tests work on camera features wrapped so that writes through m_manager land in m_log.
// Register access and setCameraText go round the wrappers, which lets a test prepare the camera
// without spoiling the expected write list.
class PluginPageCamera : public testing::Test {
protected:
    void SetUp() override {
        m_cameras = std::make_unique<PageCameras>(1);
        m_log = std::make_shared<WriteLog>();
        m_features = brindle::plugintest::recordWrites(m_cameras->features(0), m_log);
        m_manager = std::make_unique<FeatureManager>(m_features);
    }
    // The logger is one object for the whole process, and a test may have given it a sink that
    // refers to local variables now gone, so the sink is dropped first. The manager and the
    // features follow before the cameras they come from.
    void TearDown() override {
        PluginLogger::instance().m_logSink = nullptr;
        m_manager.reset();
        m_features.clear();
        m_cameras.reset();
    }
    // Sets a text feature through the application's side, unrecorded.
    void setCameraText(const char* name, const std::string& value) {
        m_cameras->modelManager(0).setString(name, value);
    }

    std::unique_ptr<PageCameras> m_cameras;
    std::shared_ptr<WriteLog> m_log;
    FeatureVector m_features;
    std::unique_ptr<FeatureManager> m_manager;
};

// Rows with an error leave the result unchecked, but their write list still counts: it must be
// empty, since a refused value may not reach the feature.
struct SetValueCase {
    const char* feature;
    double value;
    QStringList writes;  // what reached the feature
    double result;       // the value read back
    const char* error;   // an exception text that must appear; nullptr: none
};

// A number is limited to the feature's range, then lowered to the nearest grid point, written once
// and read back. On a grid of 16, 1000 gives 62 steps and so 992, while 40 gives 2 steps and so
// 32.
TEST_F(PluginPageCamera, SetValueSnapsClampsAndReadsBack) {
    // With a step of 0.1, dividing 0.3 gives slightly less than 3 in binary, and plain rounding
    // down would yield 0.2; the row demands 0.3. A boolean is true for values above zero, so NaN
    // counts as false. Text and enumeration features return the number unwritten.
    const SetValueCase cases[] = {
        {"TestInteger", 1000, {"TestInteger=992"}, 992, nullptr},  // aligned maximum
        {"TestInteger", 40, {"TestInteger=32"}, 32, nullptr},      // lower grid point
        {"TestInteger", -5, {"TestInteger=0"}, 0, nullptr},        // below minimum
        {"TestInteger", 48, {"TestInteger=48"}, 48, nullptr},      // on the grid
        {"TestFloat", 0.3, {"TestFloat=0.3"}, 0.3, nullptr},       // not 0.2
        {"TestFloat", 0.25, {"TestFloat=0.2"}, 0.2, nullptr},
        {"TestFloat", -1, {"TestFloat=0"}, 0, nullptr},
        {"TestFloatFree", 1.2345, {"TestFloatFree=1.2345"}, 1.2345, nullptr},  // increment 0
        {"TestBoolean", 0.5, {"TestBoolean=true"}, 1, nullptr},
        {"TestBoolean", -1, {"TestBoolean=false"}, 0, nullptr},
        {"TestBoolean", kNaN, {"TestBoolean=false"}, 0, nullptr},
        {"TestString", 7, {}, 7, nullptr},
        {"TestEnum", 1, {}, 1, nullptr},
        {"TestReadOnly", 50, {}, 0, "Code: [-112] - Error description: NoAccess"},
        {"TestInteger", kNaN, {}, 0, "is not a number"},
        {"TestFloat", kNaN, {}, 0, "is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.feature) + " " + std::to_string(c.value));
        m_log->clear();
        // The counters run on over the rows, so a refused write is judged by the difference from
        // this snapshot and not by an absolute count.
        const auto before = m_cameras->counters(0);
        if (c.error) {
            try {
                m_manager->setValue(c.feature, c.value);
                ADD_FAILURE() << "no exception";
            } catch (const std::exception& e) {
                // Looks for a part of the message, since the rows name just the piece that
                // identifies the cause.
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            // Nothing reached the camera.
            EXPECT_EQ(m_cameras->counters(0).portWrites, before.portWrites);
        } else {
            EXPECT_DOUBLE_EQ(m_manager->setValue(c.feature, c.value), c.result);
        }
        // Exact equality also rules out extra writes, such as the raw value being sent before the
        // adjusted one.
        EXPECT_EQ(m_log->entries(), c.writes);
    }
    // The last integer row that wrote was 48. The later NaN row threw before writing, so the
    // register still holds 48, and the read-only register has kept its 0.
    EXPECT_EQ(m_cameras->reg(0, 0x3200), 48u);
    EXPECT_EQ(m_cameras->reg(0, kReadOnlyRegister), 0u);
}

// Empty alternatives are skipped, so the third name is tried even when the second is blank. When
// nothing matches, the message names the last non-empty candidate: Missing, Gone and a blank
// report "Gone".
TEST_F(PluginPageCamera, LookupChainsTakeTheFirstNameThatExists) {
    struct Case {
        QString name, alternative1, alternative2;
        const char* found;      // nullptr: not found
        const char* errorText;  // when not found
    };
    const Case cases[] = {
        {"TestFloat", "TestInteger", "", "TestFloat", nullptr},
        {"Missing", "TestInteger", "", "TestInteger", nullptr},
        {"Missing", "", "TestInteger", "TestInteger", nullptr},
        {"Missing", "Gone", "TestInteger", "TestInteger", nullptr},
        {"Missing", "", "", nullptr, "Feature Missing was not found!"},
        {"Missing", "Gone", "", nullptr, "Feature Gone was not found!"},
        {"Missing", "", "Away", nullptr, "Feature Away was not found!"},
        {"Missing", "Gone", "Away", nullptr, "Feature Away was not found!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.name + "/" + c.alternative1 + "/" + c.alternative2).toStdString());
        try {
            auto feature = m_manager->getFeature(c.name, c.alternative1, c.alternative2);
            // A lookup that succeeds in a row expecting failure stops here, before the null
            // expected name would be compared.
            ASSERT_TRUE(c.found);
            std::string name;
            feature->getName(name);
            EXPECT_EQ(name, c.found);
        } catch (const std::exception& e) {
            ASSERT_FALSE(c.found) << e.what();
            EXPECT_STREQ(e.what(), c.errorText);
        }
    }
    // The table catches any standard exception, so the exact type is pinned down here. hasFeature
    // answers the same question without throwing.
    EXPECT_THROW(m_manager->getFeature(std::string("Missing")), VYX::NotFoundException);
    EXPECT_FALSE(m_manager->hasFeature("Missing"));
    EXPECT_TRUE(m_manager->hasFeature("LUTSelector"));
}

TEST_F(PluginPageCamera, RangesAlignTheMaximumAndReportWritability) {
    bool writable = false;
    // Starting at -1 makes sure that a minimum of 0 was really written by getRange and is not a
    // leftover initial value.
    double min = -1, max = -1, increment = -1;
    m_manager->setValue("TestInteger", 64);
    // The return value is the current value, 64, which lies on the grid as 4 times 16. The
    // reported maximum is the largest value that can be set, 992, and not the camera's 1000.
    EXPECT_EQ(m_manager->getRange("TestInteger", "", "", &writable, &min, &max, &increment), 64);
    EXPECT_TRUE(writable);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 992);
    EXPECT_EQ(increment, 16);
    // Increment 0: the maximum stays as read.
    m_manager->getRange("TestFloatFree", &min, &max, &increment);
    EXPECT_EQ(min, -5);
    EXPECT_EQ(max, 5);
    EXPECT_EQ(increment, 0);
    // A feature that cannot be written still has a range, so this call does not throw and reports
    // the state through the flag alone.
    m_manager->getRange("TestReadOnly", "", "", &writable, &min, &max, &increment);
    EXPECT_FALSE(writable);
    try {
        // A text feature has no limits to report; the caller gets an exception and no made-up
        // numbers.
        m_manager->getRange("TestString", &min, &max);
        ADD_FAILURE() << "no exception";
    } catch (const VYX::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Feature type not supporting min/max/inc!");
    }
}

// A camera feature under another name, or whose increment cannot be read.
class ScriptedFeature : public RecordingFeature {
public:
    // Overriding the name lets two real features answer to one name, and the flag makes increment
    // reads fail. Everything else goes on to the wrapped camera feature.
    ScriptedFeature(std::shared_ptr<VYX::Feature> inner, std::shared_ptr<WriteLog> log, std::string name,
                    bool failIncrement)
        : RecordingFeature(std::move(inner), std::move(log)), m_name(std::move(name)), m_failIncrement(failIncrement) {}
    vyxErr getName(std::string& out) override {
        out = m_name;
        return 0;
    }
    vyxErr getFloatIncrement(double* out) override {
        // The failure returns without touching the output, so a caller that ignored the code would
        // go on with whatever its variable held before.
        return m_failIncrement ? -107 : RecordingFeature::getFloatIncrement(out);
    }
    vyxErr getIntIncrement(std::int64_t* out) override {
        return m_failIncrement ? -107 : RecordingFeature::getIntIncrement(out);
    }

private:
    std::string m_name;
    bool m_failIncrement;
};

// Compares pointers, so it shows which object is found and not merely that the name is known: with
// two entries called "Twin", the one later in the list wins.
TEST_F(PluginPageCamera, TheLaterOfTwoFeaturesOfOneNameIsFound) {
    auto first = std::make_shared<ScriptedFeature>(m_manager->getFeature("TestInteger"), m_log, "Twin", false);
    auto second = std::make_shared<ScriptedFeature>(m_manager->getFeature("TestFloat"), m_log, "Twin", false);
    FeatureManager manager(FeatureVector{first, second});
    EXPECT_EQ(manager.getFeature("Twin"), second);
}

// When the increment read fails, getRange does not throw but assumes a step of 1 for integers and
// 0.01 for floating-point features.
TEST_F(PluginPageCamera, AnUnreadableIncrementFallsBackToADefault) {
    auto integer = std::make_shared<ScriptedFeature>(m_manager->getFeature("TestInteger"), m_log, "I", true);
    auto floating = std::make_shared<ScriptedFeature>(m_manager->getFeature("TestFloat"), m_log, "F", true);
    FeatureManager manager(FeatureVector{integer, floating});
    // The increment starts at 0, a value that elsewhere means "no grid", so the defaults checked
    // below can only come from getRange.
    double min = 0, max = 0, increment = 0;
    manager.getRange("I", &min, &max, &increment);
    EXPECT_EQ(increment, 1.0);
    EXPECT_EQ(max, 1000);  // not aligned
    manager.getRange("F", &min, &max, &increment);
    EXPECT_EQ(increment, 0.01);
    EXPECT_EQ(max, 10);
}

TEST_F(PluginPageCamera, TextsToolTipsAndValuesAsDouble) {
    QStringList sink;
    // A second manager on the same features, this one with a sink, so that what it reports can be
    // compared word for word.
    FeatureManager withSink(m_features, [&](PlugInHostLogLevel level, const QString& text) {
        sink << QString::number(level) + ':' + text;
    });
    // A text cannot become a number; the caller gets the lowest double as a marker, and the reason
    // goes to the sink as a level 1 line and not as an exception.
    EXPECT_EQ(withSink.getValueAsDouble("TestString"), std::numeric_limits<double>::lowest());
    EXPECT_EQ(sink, QStringList{"1:Feature TestString is not a integer nor floating point type. Cannot be "
                                "converted to double type!"});
    // For an enumeration the tool tip is that of the current entry, for other types that of the
    // feature. An invisible current entry and a missing feature both give an empty text, as the
    // checks below show.
    EXPECT_EQ(m_manager->getToolTip("TestEntries"), "Low sensitivity");
    EXPECT_EQ(m_manager->getToolTip("TestInteger"), "Integer on a grid of 16");
    m_cameras->setReg(0, kEntriesRegister, 1);  // the hidden entry
    EXPECT_EQ(m_manager->getToolTip("TestEntries"), "");
    EXPECT_EQ(m_manager->getToolTip("Missing"), "");
    EXPECT_EQ(m_manager->getAvailableEnumEntries("TestEntries"), QStringList({"Low", "High"}));
    EXPECT_EQ(m_manager->getStringIfWritable("DeviceErrorMessage"), "");
    EXPECT_EQ(m_manager->setString("TestString", "page text"), "page text");
    EXPECT_EQ(m_manager->getStringIfWritable("TestString"), "page text");
    // The list form passes over a name that does not exist and answers for the next one, here with
    // the display name of the selector's current entry.
    EXPECT_EQ(m_manager->getDisplayName(QStringList{"Missing", "LUTSelector"}), "Luminance");
    EXPECT_EQ(m_manager->getEnumEntryMap("LUTSelector"),
              (QMap<QString, QString>{{"Blue", "Blue"},
                                      {"DarkSignalNonUniformityLUT1", "DarkSignalNonUniformityLUT1"},
                                      {"DarkSignalNonUniformityLUT2", "DarkSignalNonUniformityLUT2"},
                                      {"Gamma", "Gamma"},
                                      {"Green", "Green"},
                                      {"Luminance", "Luminance"},
                                      {"PhotoResponseNonUniformityLUT1", "PhotoResponseNonUniformityLUT1"},
                                      {"PhotoResponseNonUniformityLUT2", "PhotoResponseNonUniformityLUT2"},
                                      {"Red", "Red"}}));
    // The name lookup with alternatives works here too. The record carries the camera's own
    // maximum of 1000, whereas getRange would give the aligned 992.
    EXPECT_EQ(m_manager->getFeatureParameter("Missing", "", "TestInteger").intMax, 1000);
    // Read-only and absent are different answers: the first is a plain false, the second an
    // exception.
    EXPECT_FALSE(m_manager->isFeatureWritable("TestReadOnly"));
    EXPECT_THROW(m_manager->isFeatureWritable("Missing"), VYX::NotFoundException);
    EXPECT_FALSE(m_manager->isWritable(QStringLiteral("TestReadOnly")));
    EXPECT_TRUE(m_manager->isAvailable("TestReadOnly"));
}

// An enumeration is named by its current entry and other types by the feature itself. An invisible
// current entry sends the list form on to the next name, and it gives an empty text if the list
// ends there.
TEST_F(PluginPageCamera, DisplayNamesTellEnumerationsByTheirCurrentEntry) {
    struct Case {
        const char* label;
        std::uint32_t entry;  // TestEntries register
        QStringList names;    // one element: the one-name form
        bool withSink;
        QString result;
        QStringList reports;
    };
    // The row that repeats TestEntries does so to get a list of two, because a single name would
    // go to the other overload. In the "missing" row the fallback is an empty name, which fails as
    // well, hence two reports.
    const Case cases[] = {
        {"entry display name, not symbolic", 0, {"TriggerSelector"}, true, "Frame Active", {}},
        {"other types: own display name", 0, {"DeviceErrorMessage"}, true, "Device Error Message", {}},
        {"invisible current entry: next name", 1, {"TestEntries", "TriggerSelector"}, true, "Frame Active", {}},
        {"invisible current entry alone", 1, {"TestEntries", "TestEntries"}, true, "", {}},
        {"visible current entry", 3, {"TestEntries", "TriggerSelector"}, true, "High", {}},
        {"missing: the name, then the empty name",
         0,
         {"Missing"},
         true,
         "",
         {"0:Feature Missing was not found!", "0:Feature  was not found!"}},
        {"missing without sink: silent", 0, {"Missing"}, false, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Set anew for each row, because the register keeps the entry chosen by the row before.
        m_cameras->setReg(0, kEntriesRegister, c.entry);
        QStringList reports;
        FeatureManager::ErrorSink sink = [&](PlugInHostLogLevel level, const QString& text) {
            reports << QString::number(level) + ':' + text;
        };
        // An empty sink is allowed: the failed lookup then gives the same empty result and the
        // report is dropped.
        FeatureManager manager(m_features, c.withSink ? sink : FeatureManager::ErrorSink{});
        const QString result =
            c.names.size() == 1 ? manager.getDisplayName(c.names.first()) : manager.getDisplayName(c.names);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(reports, c.reports);
    }
}

TEST_F(PluginPageCamera, ParameterRecordsEntryTablesRangesAndWritability) {
    // The library writes no unit for an entry: the field stays blank.
    const vyxFeatureParameter entry = m_manager->getCurrentEnumEntryParameter("TestEnum");
    // The whole array consists of blanks with no terminator, so it has to be read with its length;
    // treating it as a C string would run past its end.
    EXPECT_EQ(std::string(entry.unit, sizeof entry.unit), std::string(sizeof entry.unit, ' '));
    EXPECT_STREQ(entry.stringValue, "First");
    // A typed null pointer selects the overloads that take a feature and not those that take a
    // name. Both must refuse it with the same message before using it.
    const std::shared_ptr<VYX::Feature> none;
    const std::function<void()> nullCalls[] = {[&] { m_manager->getCurrentEnumEntryParameter(none); },
                                               [&] { m_manager->getFeatureParameter(none); }};
    for (const auto& call : nullCalls) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const VYX::InvalidParameterException& e) {
            EXPECT_STREQ(e.what(), "Feature was nullptr!");
        }
    }
    EXPECT_EQ(m_manager->getFeatureParameter(m_manager->getFeature("TestInteger")).intMax, 1000);
    EXPECT_THROW(m_manager->getCurrentEnumEntryParameter("Missing"), VYX::NotFoundException);

    // Ordered by symbolic name, not in camera order; invisible and unavailable entries left out.
    EXPECT_EQ(m_manager->getEnumEntryMap("TestEntries").keys(), QStringList({"High", "Low"}));
    // Keys are the symbolic names and values the display names, so "Continuous" maps to "Auto".
    // The sorted map leaves no trace of the camera's entry order.
    EXPECT_EQ(m_manager->getEnumEntryMap("TestAuto"),
              (QMap<QString, QString>{{"Continuous", "Auto"}, {"Off", "Disabled"}}));
    EXPECT_ANY_THROW(m_manager->getEnumEntryMap("Missing"));

    double min = -1, max = -1;
    m_manager->setValue("TestOffGrid", 2.5);
    EXPECT_DOUBLE_EQ(m_manager->getRange("TestOffGrid", &min, &max), 2.5);
    EXPECT_EQ(min, 0);
    // The maximum is allowed a tiny rounding error, unlike the minimum, which must be exactly 0.
    EXPECT_NEAR(max, 10.0, 1e-9);
}

// The two gates treat a missing feature in opposite ways: without a serial number the camera is
// not supported, without a product number it is not excluded.
TEST_F(PluginPageCamera, SerialAndProductGates) {
    struct Case {
        const char* serial;  // nullptr: the camera has no DeviceSerialNumber
        bool supported;
    };
    // The accepted range is 40000 to 41999 with both ends included. Leading digits decide, so
    // "40500-A" passes as 40500, while "A4000" has none and fails.
    const Case serials[] = {{"40000", true},  {"41999", true},  {"40500-A", true}, {"39999", false},
                            {"42000", false}, {"A4000", false}, {"", false},       {nullptr, false}};
    for (const auto& c : serials) {
        SCOPED_TRACE(c.serial ? c.serial : "missing");
        if (c.serial) setCameraText("DeviceSerialNumber", c.serial);
        // A null serial stands for a camera without the feature, which is not the same as one
        // whose text is empty; both are tested.
        const FeatureVector features = c.serial ? m_features : without(m_features, "DeviceSerialNumber");
        EXPECT_EQ(isSupportedSerialNumber(features), c.supported);
    }
    struct ProductCase {
        const char* product;
        bool excluded;
    };
    // The match is a case-sensitive prefix: "RQ0042190815" begins with RQ004219 and is excluded,
    // "RQ00421" is too short, and the lower-case form does not match.
    const ProductCase products[] = {{"RQ004219", true}, {"RQ0042190815", true}, {"RQ00421", false}, {"rq004219", false},
                                    {"", false},        {nullptr, false}};
    for (const auto& c : products) {
        SCOPED_TRACE(c.product ? c.product : "missing");
        if (c.product) setCameraText("DeviceProductNumber", c.product);
        const FeatureVector features = c.product ? m_features : without(m_features, "DeviceProductNumber");
        EXPECT_EQ(isExcludedProductNumber(features), c.excluded);
    }
}

// The trigger mode belongs to the selected trigger, so the check has to move the selector to read
// both modes and must then put it back for the rest of the application.
TEST_F(PluginPageCamera, FrameTriggersOffReadsBothModesAndRestoresTheSelector) {
    QStringList logged;
    PluginLogger::instance().m_logSink = [&](PlugInHostLogLevel level, const QString& text) {
        logged << QString::number(level) + ':' + text;
    };
    // Starts on an entry the check does not visit; otherwise a selector that was not put back
    // could go unnoticed.
    setCameraText("TriggerSelector", "LineStart");
    EXPECT_TRUE(areFrameTriggersOff(*m_manager));
    EXPECT_EQ(m_manager->getString("TriggerSelector"), "LineStart");
    EXPECT_EQ(m_log->entries(),
              QStringList({"TriggerSelector=FrameActive", "TriggerSelector=FrameStart", "TriggerSelector=LineStart"}));

    // The modes lie 4 apart, so this is the second entry's register, 0x3114. FrameActive is still
    // off: one active frame trigger is enough for false, and the selector must return on that path
    // too.
    m_cameras->setReg(0, kTriggerModeRegister + 4, 1);  // FrameStart on
    EXPECT_FALSE(areFrameTriggersOff(*m_manager));
    EXPECT_EQ(m_manager->getString("TriggerSelector"), "LineStart");

    // A read-only selector: true, nothing written.
    m_log->clear();
    m_cameras->setReg(0, kTriggerLockRegister, 1);
    // The FrameStart mode is still on, so this true does not come from the modes: a selector that
    // cannot be moved makes the check answer true without looking.
    EXPECT_TRUE(areFrameTriggersOff(*m_manager));
    EXPECT_TRUE(m_log->entries().isEmpty());
    EXPECT_TRUE(logged.isEmpty());

    // No selector at all: the error line and true.
    FeatureManager noSelector(without(m_features, "TriggerSelector"));
    // A missing selector gives the same answer as a locked one, but here the lookup fails and is
    // logged at level 0, with the exception's text joined directly to the prefix.
    EXPECT_TRUE(areFrameTriggersOff(noSelector));
    EXPECT_EQ(logged, QStringList{"0:Failed to get TriggerMode for FrameActive and FrameStartFeature TriggerSelector "
                                  "was not found!"});
}

// The selector a guard keeps, as the pages use it: what is written back, once, and where a
// failed read or put-back, or an error leaving the scope, goes.
TEST_F(PluginPageCamera, KeptSelectorGoesBackOnceAndReportsWhatFails) {
    // Answers a failed text read while `failing` is set; writes still go through.
    class FailingReads : public RecordingFeature {
    public:
        FailingReads(std::shared_ptr<VYX::Feature> inner, std::shared_ptr<WriteLog> log, const bool& failing)
            : RecordingFeature(std::move(inner), std::move(log)), m_failing(failing) {}
        vyxErr getString(std::string& out) override {
            return m_failing ? VYX::vyxErr(-112) : RecordingFeature::getString(out);
        }

    private:
        // A reference and not a copy, so the test can switch reads off and on after the feature
        // was handed to the manager.
        const bool& m_failing;
    };
    // Declared before the features that refer to it, so it outlives them.
    bool failing = false;
    FeatureVector features;
    // Takes the camera's plain features and not m_features, which already record: wrapping those
    // again would log a write twice.
    for (const auto& feature : m_cameras->features(0)) {
        std::string name;
        feature->getName(name);
        features.push_back(name == "TriggerSelector" ? std::make_shared<FailingReads>(feature, m_log, failing)
                                                     : std::make_shared<RecordingFeature>(feature, m_log));
    }
    FeatureManager page(features);
    // First the page's own selection, then the value the guard found at the start. Each entry may
    // appear once, so a double put-back would fail the comparison.
    const QStringList selectedAndBack{"TriggerSelector=LineStart", "TriggerSelector=FrameStart"};
    const struct {
        const char* what;
        bool onlyIfWritable;
        bool afterError;
        bool locked;       // the selector read-only
        bool failRead;     // reads fail from the start
        bool failPutBack;  // reads fail once the guard was made (the put-back reads back)
        bool throwAfter;   // an error leaves the guard's scope after the page's selection
        bool sinks;
        QStringList writes;  // the page's own selection of "LineStart" and what follows
        QStringList errors;
    } cases[] = {
        {"put back", false, true, false, false, false, false, true, selectedAndBack, {}},
        {"read-only: nothing kept", true, true, true, false, false, false, true, {}, {}},
        {"failed read: told, nothing put back",
         false,
         true,
         false,
         true,
         false,
         false,
         true,
         {"TriggerSelector=LineStart"},
         {"read"}},
        {"failed put-back: told", false, true, false, false, true, false, true, selectedAndBack, {"put back"}},
        {"failed put-back without a sink: quiet", true, true, false, false, true, false, false, selectedAndBack, {}},
        {"an error leaving the scope: put back", false, true, false, false, false, true, true, selectedAndBack, {}},
        {"an error leaving the scope: left as selected",
         false,
         false,
         false,
         false,
         false,
         true,
         true,
         {"TriggerSelector=LineStart"},
         {}},
    };
    // The guard reads the selector when it is made and writes it back when its scope ends. The
    // rows vary which of these two steps fails, who is told, and whether an error is on its way
    // out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Unlocked first, because the row before may have left the selector read-only and the
        // starting text could not be set; the lock this row wants is applied after that.
        m_cameras->setReg(0, kTriggerLockRegister, 0);
        setCameraText("TriggerSelector", "FrameStart");
        m_cameras->setReg(0, kTriggerLockRegister, c.locked ? 1 : 0);
        m_log->clear();
        QStringList errors;
        // Set before the guard is made, so that its very first read already fails in the "failed
        // read" row.
        failing = c.failRead;
        try {
            // Without sinks both handlers stay empty, which makes the failed put-back end quietly.
            ScopedFeatureValue::Keep keep{.onlyIfWritable = c.onlyIfWritable, .afterError = c.afterError};
            if (c.sinks) {
                keep.onReadError = [&](const std::exception&) { errors << "read"; };
                keep.onPutBackError = [&](const std::exception&) { errors << "put back"; };
            }
            // Lives until the end of the try block, and on a throw it is destroyed before the
            // handler runs. The log and the error list are therefore complete when they are
            // compared.
            const ScopedFeatureValue guard("TriggerSelector", page, keep);
            // Switched on only now, so the guard has its value and the failure hits the read that
            // follows the put-back. The write itself still goes through and shows in the log.
            failing = c.failRead || c.failPutBack;
            if (!c.locked) {
                // setString writes first and reads back afterwards, so in the failing rows the
                // selection is logged although the call throws.
                try {
                    page.setString("TriggerSelector", "LineStart");
                } catch (const std::exception&) {
                    // Failed read-back of the page's own selection.
                }
            }
            // Leaves the scope by exception after the selection was made; afterError then decides
            // whether the selector goes back to FrameStart or stays on LineStart.
            if (c.throwAfter) throw std::runtime_error("page error");
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "page error");
        }
        failing = false;
        EXPECT_EQ(m_log->entries(), c.writes);
        EXPECT_EQ(errors, c.errors);
    }
    m_cameras->setReg(0, kTriggerLockRegister, 0);

    // Without a sink a failed read is thrown, and restore() throws a failed put-back once.
    failing = true;
    // With no handler for read errors the constructor itself throws, so no guard exists and
    // nothing is put back.
    EXPECT_THROW(ScopedFeatureValue("TriggerSelector", page, {}), std::exception);
    failing = false;
    setCameraText("TriggerSelector", "FrameStart");
    m_log->clear();
    {
        ScopedFeatureValue guard("TriggerSelector", page, {});
        page.setString("TriggerSelector", "LineStart");
        failing = true;
        // Called explicitly, restore() passes the failure on to its caller, whereas the same
        // failure during destruction ended quietly in the table.
        EXPECT_THROW(guard.restore(), std::exception);
        failing = false;
        // The failed attempt has used up the guard, so neither this call nor the destructor writes
        // again; a retry would add a third entry to the log checked below.
        guard.restore();
    }
    EXPECT_EQ(m_log->entries(), selectedAndBack);
}

}  // namespace
