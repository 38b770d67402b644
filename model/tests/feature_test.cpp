/*
 * Drives the feature layer against a fake library that holds a small node tree and records calls.
 * The fixture builds the tree and then has the manager read it, so its tests start from a filled
 * feature list and can change the fake to provoke a reaction. They compare what was stored at
 * reading time with what a live query answers, count library calls to see what is skipped or
 * refused early, and fire the invalidation callback by hand. A separate test covers how
 * floating-point values are written as text.
 */
#include <gtest/gtest.h>

#include "FakeVyx.h"
#include "model/BaseFeature.h"
#include "model/Feature.h"
#include "model/FeatureManager.h"
#include "model/FeatureObserverInterface.h"
#include "model/FeatureTreeNode.h"
#include "model/FeatureValueText.h"

namespace {

using fake::F;
using fake::param;

// Root
//   CatA: Width (int), Shared (int), Mode (enum), Gain (float), Text (string), Ghost (type 0)
//   CatB (not available): Shared again, Hidden (int)
class FeatureTree : public testing::Test {
protected:
    void SetUp() override {
        fake.addNode("", param("Root", VYX_FT_CATEGORY));
        fake.addNode("Root", param("CatA", VYX_FT_CATEGORY));
        fake.addNode("Root", param("CatB", VYX_FT_CATEGORY, VYX_ACCESS_NOT_AVAILABLE));
        fake.addNode("CatA", param("Width", VYX_FT_INTEGER));
        fake.addNode("CatA", param("Shared", VYX_FT_INTEGER));
        fake.addNode("CatA", param("Mode", VYX_FT_ENUMERATION));
        fake.addNode("CatA", param("Gain", VYX_FT_FLOAT));
        fake.addNode("CatA", param("Text", VYX_FT_STRING));
        // Ghost is listed as a child but gets no node of its own; the reader must skip its type 0
        // before asking for a parameter.
        fake.nodes["CatA"].children.emplace_back("Ghost", 0);
        // The listing is repeated, not the node, so both categories lead to the same Shared
        // feature.
        fake.nodes["CatB"].children.emplace_back("Shared", VYX_FT_INTEGER);
        fake.addNode("CatB", param("Hidden", VYX_FT_INTEGER));
        auto& mode = fake.nodes["Mode"].entries;
        // Three of the five entries fail one condition each: visibility, availability and
        // readability. On and Off pass them all.
        mode.push_back(param("On", VYX_FT_ENUM_ENTRY));
        mode.push_back(param("Invisible", VYX_FT_ENUM_ENTRY, 3, true, VYX::VYX_VISIBILITY_INVISIBLE));
        mode.push_back(param("Unavailable", VYX_FT_ENUM_ENTRY, VYX_ACCESS_NOT_AVAILABLE));
        mode.push_back(param("Unreadable", VYX_FT_ENUM_ENTRY, 0));
        mode.push_back(param("Off", VYX_FT_ENUM_ENTRY));
        fake.nodes["Width"].intValue = 640;
        fake.nodes["Text"].stringValue = "hello";
        // Has to come last, as it reads the tree set up above. A handle of 0 would empty the list
        // instead.
        manager.readAllFeatures(7, 3);
    }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (auto& f : manager.getFeatures()) {
            std::string n;
            f->getName(n);
            out.push_back(n);
        }
        return out;
    }

    // Declared before the manager and so destroyed after it, which keeps the fake in place for any
    // library call made while the manager is torn down.
    fake::FakeVyx fake;
    VYX::FeatureManager manager;
};

TEST_F(FeatureTree, ReadsDepthFirstOnceEachUnderTheFirstCategory) {
    EXPECT_EQ(names(),
              (std::vector<std::string>{"Root", "CatA", "Width", "Shared", "Mode", "Gain", "Text", "CatB", "Hidden"}));
    auto root = manager.getFeatureTree();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->feature, manager.getFeatures().front());
    ASSERT_EQ(root->children.size(), 2u);
    auto catA = root->children[0];
    auto catB = root->children[1];
    EXPECT_EQ(catA->children.size(), 5u);
    ASSERT_EQ(catB->children.size(), 1u);  // Shared stays under CatA
    EXPECT_EQ(catB->children[0]->parent.lock(), catB);
    // Shared is listed twice but fetched once, so a repeat is recognised before the library is
    // asked.
    EXPECT_EQ(fake.count("getParameter Shared"), 1);
    EXPECT_EQ(fake.count("getParameter Ghost"), 0);
}

TEST_F(FeatureTree, FeatureBelowUnavailableCategoryIsStoredUnavailable) {
    auto stored = [&](const char* name) {
        auto base = std::dynamic_pointer_cast<VYX::BaseFeature>(manager.getFeature(name));
        // -1 stands for a feature that is missing or not a BaseFeature.
        return base ? base->storedParameter().accessMode : -1;
    };
    // Hidden's own node is available; the stored value is taken over from its category CatB.
    EXPECT_EQ(stored("Hidden"), VYX_ACCESS_NOT_AVAILABLE);
    EXPECT_EQ(stored("Width"), VYX_ACCESS_READ_WRITE);
    // The live access mode is not affected.
    bool available = false;
    EXPECT_EQ(manager.getFeature("Hidden")->isAvailable(&available), 0);
    EXPECT_TRUE(available);
}

TEST_F(FeatureTree, HandleZeroEmptiesTheListAndKeepsTheTree) {
    auto tree = manager.getFeatureTree();
    manager.readAllFeatures(0, 3);
    EXPECT_TRUE(manager.getFeatures().empty());
    EXPECT_EQ(manager.getFeatureTree(), tree);
}

TEST_F(FeatureTree, LookupIsCaseSensitiveAndTypedOperationsThrow) {
    EXPECT_FALSE(manager.getFeature("width"));
    try {
        std::int64_t v = 0;
        manager.getInt("width", &v);
        FAIL();
    } catch (const VYX::NotFoundException& e) {
        EXPECT_STREQ(e.what(), "Feature with name \")width\" was not found!");
    }
    std::int64_t width = 0;
    manager.getInt("Width", &width);
    EXPECT_EQ(width, 640);
    manager.setInt("Width", 1024);
    EXPECT_EQ(fake.nodes["Width"].intValue, 1024);
    std::string text;
    manager.getString("Text", text);
    EXPECT_EQ(text, "hello");
    // The manager still has the feature, so the lookup succeeds and it is the library's error code
    // that becomes the exception.
    fake.nodes.erase("Width");  // the library now fails the read
    EXPECT_THROW(manager.getInt("Width", &width), VYX::NotFoundException);
}

TEST_F(FeatureTree, EnumEntryListsHonourTheAllFlag) {
    auto mode = manager.getFeature("Mode");
    std::vector<std::string> visible, all;
    EXPECT_EQ(mode->getEnumEntrySymbolics(visible, false), 0);
    EXPECT_EQ(visible, (std::vector<std::string>{"On", "Off"}));
    // With the flag set, invisible and unavailable entries are listed as well, but an unreadable
    // one is still left out.
    EXPECT_EQ(mode->getEnumEntrySymbolics(all, true), 0);
    EXPECT_EQ(all, (std::vector<std::string>{"On", "Invisible", "Unavailable", "Off"}));
    // Lists append, the map replaces.
    mode->getEnumEntrySymbolics(visible, false);
    EXPECT_EQ(visible.size(), 4u);
    // The stale key must be gone afterwards. Keys are symbolic names, values are display names.
    std::map<std::string, std::string> map{{"stale", "x"}};
    mode->getEnumEntryMap(map, false);
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"On", "On display"}, {"Off", "Off display"}}));
    std::vector<std::string> tips;
    mode->getEnumEntryToolTips(tips, false);
    EXPECT_EQ(tips, (std::vector<std::string>{"On tip", "Off tip"}));
    bool available = false;
    EXPECT_EQ(mode->isEnumEntryAvailable("Off", &available), 0);
    EXPECT_TRUE(available);
    // An unknown entry returns an error and also resets the flag, which is still true from the
    // call before.
    EXPECT_NE(mode->isEnumEntryAvailable("Nope", &available), 0);
    EXPECT_FALSE(available);
}

TEST_F(FeatureTree, TypeChecksAndEdgeResults) {
    // Ranges and increments of the other type answer "not available" without a library
    // call, and leave the outputs alone.
    struct Case {
        const char* feature;
        // Each function fills its outputs with 5 and passes the result on if they still hold 5; a
        // changed output turns it into 0 and fails the comparison.
        vyxErr (*ask)(VYX::Feature&);
    };
    const Case cases[] = {
        {"Gain",
         [](VYX::Feature& f) {
             std::int64_t lo = 5, hi = 5;
             const vyxErr r = f.getIntRange(&lo, &hi);
             return lo == 5 && hi == 5 ? r : vyxErr{0};
         }},
        {"Gain",
         [](VYX::Feature& f) {
             std::int64_t inc = 5;
             const vyxErr r = f.getIntIncrement(&inc);
             return inc == 5 ? r : vyxErr{0};
         }},
        {"Width",
         [](VYX::Feature& f) {
             double lo = 5, hi = 5;
             const vyxErr r = f.getFloatRange(&lo, &hi);
             return lo == 5 && hi == 5 ? r : vyxErr{0};
         }},
        {"Width",
         [](VYX::Feature& f) {
             double inc = 5;
             const vyxErr r = f.getFloatIncrement(&inc);
             return inc == 5 ? r : vyxErr{0};
         }},
        {"Text",
         [](VYX::Feature& f) {
             double lo = 5, hi = 5;
             const vyxErr r = f.getFloatRange(&lo, &hi);
             return lo == 5 && hi == 5 ? r : vyxErr{0};
         }},
    };
    for (const Case& c : cases) {
        const std::string call = std::string("getParameter ") + c.feature;
        // The fixture's first read is already in the log, so the count is compared with its value
        // just before the call.
        const int before = fake.count(call);
        EXPECT_EQ(c.ask(*manager.getFeature(c.feature)), VYX::SystemNotAvailable) << c.feature;
        EXPECT_EQ(fake.count(call), before) << c.feature;
    }
    fake.nodes["Text"].stringValue.clear();
    std::string text = "old";
    // An empty string value is answered with -105 rather than with an empty text.
    EXPECT_EQ(manager.getFeature("Text")->getString(text), -105);
    auto width = manager.getFeature("Width");
    // The cast picks the 32-bit overload. -1 has to be sign-extended: filling with zeros would
    // store 4294967295.
    EXPECT_EQ(width->setInt(static_cast<std::int32_t>(-1)), 0);
    EXPECT_EQ(fake.nodes["Width"].intValue, -1);
    EXPECT_THROW(width->unsupported(), std::logic_error);
}

struct Observer : VYX::FeatureObserverInterface {
    int calls = 0;
    std::shared_ptr<VYX::Feature> last;
    void onFeatureInvalidated(const std::shared_ptr<VYX::Feature>& f) override {
        ++calls;
        last = f;
    }
};

TEST_F(FeatureTree, ObserversAndTheInvalidationCallback) {
    auto width = manager.getFeature("Width");
    auto observer = std::make_shared<Observer>();
    EXPECT_TRUE(width->registerObserver(observer));
    EXPECT_FALSE(width->registerObserver(observer));
    // The refused duplicate must not register a second library callback.
    EXPECT_EQ(fake.count("registerCB Width"), 1);
    ASSERT_TRUE(fake.callbacks["Width"]);
    // Plays the library's part: the stored callback is given the context kept from registration
    // and must lead back to the same feature object.
    fake.callbacks["Width"]("Width", fake.contexts["Width"]);
    EXPECT_EQ(observer->calls, 1);
    EXPECT_EQ(observer->last, width);
    observer->last.reset();
    EXPECT_TRUE(width->unregisterObserver(observer));
    EXPECT_FALSE(width->unregisterObserver(observer));
    // The callback can still arrive after the observer has left and must then not reach it.
    fake.callbacks["Width"]("Width", fake.contexts["Width"]);
    EXPECT_EQ(observer->calls, 1);
}

TEST_F(FeatureTree, FailedCallbackRegistrationRefusesAndRetries) {
    fake.registerCallbackResult = VYX::SystemNotAvailable;
    auto width = manager.getFeature("Width");
    auto observer = std::make_shared<Observer>();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(width->registerObserver(observer));
    EXPECT_FALSE(width->registerObserver(observer));
    const std::string err = testing::internal::GetCapturedStderr();
    // Two library calls for two attempts: a failed registration is not remembered as done.
    EXPECT_EQ(fake.count("registerCB Width"), 2);
    EXPECT_NE(err.find("Failed to register invalidation callback! Err: "), std::string::npos);
    fake.registerCallbackResult = 0;
    // Success also shows that the failures did not leave the observer listed, since it would then
    // be refused as a duplicate.
    EXPECT_TRUE(width->registerObserver(observer));
    width->unregisterObserver(observer);
}

}  // namespace

// A float as a user reads it: the values a camera shows without a display precision of
// its own (GenICam's six digits), and the fixed and scientific notations.
TEST(FloatFeatureText, NotationAndPrecision) {
    struct Case {
        double value;
        std::int32_t notation;
        int precision;
        const char* text;
    };
    // Automatic notation counts six significant digits in all, so 1234567 is rounded to
    // 1.23457e+06. For fixed and scientific the precision counts digits after the point: 2.5 with
    // 3 gives 2.500.
    const Case cases[] = {
        {10.0, VYX_NOTATION_AUTOMATIC, VYX::kDefaultFloatPrecision, "10"},
        {25.0, VYX_NOTATION_AUTOMATIC, VYX::kDefaultFloatPrecision, "25"},
        {781.25, VYX_NOTATION_AUTOMATIC, VYX::kDefaultFloatPrecision, "781.25"},
        {-0.125, VYX_NOTATION_AUTOMATIC, VYX::kDefaultFloatPrecision, "-0.125"},
        {1234567.0, VYX_NOTATION_AUTOMATIC, VYX::kDefaultFloatPrecision, "1.23457e+06"},
        {0.0000125, VYX_NOTATION_AUTOMATIC, VYX::kDefaultFloatPrecision, "1.25e-05"},
        {2.5, VYX_NOTATION_FIXED, 3, "2.500"},
        {781.25, VYX_NOTATION_FIXED, 0, "781"},
        {781.25, VYX_NOTATION_SCIENTIFIC, 2, "7.81e+02"},
        {10.0, 7, VYX::kDefaultFloatPrecision, "10"},  // unknown notation: automatic
        {1e308, VYX_NOTATION_FIXED, 255, nullptr},     // long, but written whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " notation " << c.notation << " precision " << c.precision);
        const std::string text = VYX::floatFeatureText(c.value, c.notation, c.precision);
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        } else {
            // 1e308 has 309 digits before the point, then the point and 255 decimals, 565
            // characters in all; a shorter buffer would cut it.
            EXPECT_EQ(text.size(), 309u + 1u + 255u);
            EXPECT_EQ(text.substr(0, 4), "1000");
        }
    }
}
