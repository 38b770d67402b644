// Producers tried in a check process before the library loads them: one that hangs, ends
// the process or crashes is named with its reason and never loaded; the verdict holds until
// the file changes; a producer's lists are bounded; asking about a producer never waits
// behind another producer's check.
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include "vyx_support.h"

namespace {

using namespace vyx_test;
using namespace std::chrono_literals;

class Screening : public VyxFixture {
protected:
    // Waits (bounded) until the log holds `text`.
    bool waitForLog(const std::string& text, std::chrono::seconds limit = 60s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!log().contains(text)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    std::string loadError(const std::string& path) {
        char text[1024] = {};
        EXPECT_EQ(vyxGetTLProducerLoadError(path.c_str(), text, sizeof text), 0);
        return text;
    }
};

TEST_F(Screening, AProducerThatHangsEndsOrCrashesIsNamedAndNeverLoaded) {
    struct Case {
        const char* name;
        const char* built;
        std::string reason;
    };
    const Case cases[] = {
        {"crashes in GCInitLib", VYX_HOSTILE_CRASH_CTI,
         "the producer crashed the separate check process in GCInitLib (signal 11 (Segmentation fault))"},
        {"exits in GCInitLib", VYX_HOSTILE_EXIT_CTI,
         "the producer ended the separate check process in GCInitLib (exit status 3)"},
        {"hangs in GCInitLib", VYX_HOSTILE_HANG_CTI,
         "the producer did not return in GCInitLib (no end within 10 s in a separate check process)"},
        // The check's words for a throw are the producer's own, as when it was loaded in the program.
        {"throws in GCInitLib", MOCKPRODUCER_MOCK_THROWING_CTI, "mock producer refused to start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const std::string bad = tree.copy(c.built, "p/a_bad.cti");
        tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/b_mock.cti");
        log().clear();
        // The sound producer beside it still gives its camera.
        EXPECT_EQ(discover(tree.path("p")).size(), 1u);
        EXPECT_TRUE(log().contains("Failed to load and initialize producer from " + bad + ". Error: " + c.reason));
        EXPECT_FALSE(isLoaded(bad));
        vyxTLProducerInfos info{};
        EXPECT_NE(vyxGetTLProducerInfobyFilePath(&info, bad.c_str()), 0);
        EXPECT_EQ(loadError(bad), c.reason);
        EXPECT_FALSE(isLoaded(bad));
        vyxReset();
    }
}

TEST_F(Screening, AVerdictHoldsUntilTheFileChanges) {
    TempTree tree;
    const std::string bad = tree.copy(VYX_HOSTILE_EXIT_CTI, "p/exits.cti");
    const std::string checking = "Checking producer " + bad + " in a separate process...";
    discover(tree.path("p"));
    discover(tree.path("p"));
    vyxTLProducerInfos info{};
    EXPECT_NE(vyxGetTLProducerInfobyFilePath(&info, bad.c_str()), 0);
    EXPECT_EQ(log().startingWith(checking).size(), 1u);
    // A new modification time: tried again.
    struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    times[1].tv_sec = 1000000;
    times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, bad.c_str(), times, 0), 0);
    discover(tree.path("p"));
    EXPECT_EQ(log().startingWith(checking).size(), 2u);
}

TEST_F(Screening, AProducerWithAMillionInterfacesBringsItsFirstOnes) {
    TempTree tree;
    const std::string many = tree.copy(VYX_HOSTILE_INTERFACES_CTI, "p/many.cti");
    const std::string bounded =
        "Producer [hostile_interfaces.cti] from " + many + " reports 1000000 interfaces; only the first 64 are used.";
    EXPECT_EQ(discoverInterfaces(tree.path("p")).size(), std::size_t{VYX_MAX_DISCOVERED});
    EXPECT_TRUE(log().contains(bounded));
    std::vector<vyxInterfaceInfo> all;
    ASSERT_EQ(VYX::TLDiscovery::getInstance().getIFList(false, all, 500), 0);
    EXPECT_EQ(all.size(), 64u);
    EXPECT_STREQ(all.back().interfaceID, "hostileif63");
    log().clear();
    EXPECT_TRUE(discover(tree.path("p")).empty());
    EXPECT_TRUE(log().contains(bounded));
}

TEST_F(Screening, AskingAboutAProducerDoesNotWaitForAnotherOnesCheck) {
    TempTree tree;
    const std::string hangs = tree.copy(VYX_HOSTILE_HANG_CTI, "hang/hangs.cti");
    const std::string mock = tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "mock/mock.cti");
    std::atomic<bool> discovered{false};
    std::thread discovery([&] {
        discover(tree.path("hang"));
        discovered = true;
    });
    ASSERT_TRUE(waitForLog("Checking producer " + hangs + " in a separate process..."));
    vyxTLProducerInfos info{};
    EXPECT_EQ(vyxGetTLProducerInfobyFilePath(&info, mock.c_str()), 0);
    EXPECT_STREQ(info.id, "mockproducer.cti");
    // Answered while the other check still ran (it lasts its full time limit).
    EXPECT_FALSE(discovered.load());
    discovery.join();
}

}  // namespace
