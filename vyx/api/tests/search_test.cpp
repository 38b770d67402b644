// Producer search in temporary folder trees, selection of producer files,
// loading and releasing producers across refreshes, producer descriptions.
#include <unistd.h>

#include "vyx_support.h"

namespace {

using namespace vyx_test;
using VYX::TLDiscovery;

// Checks how producer files ending in .cti are found, chosen, loaded and released, beginning with
// the text helpers that split and compare paths. The Search tests build a folder tree in m_tree,
// set the search through addProducerPath or GENICAM_GENTL64_PATH, then read the outcome from
// getTLLocations, the exported C calls or the log. Files holding only "x" are enough where names
// and folders decide; tests that load a producer copy a mock library into the tree. Discovery is
// one shared object whose settings last from call to call, and log().clear() keeps the messages of
// one step apart from those before it.
TEST(SplitString, KeepsInnerEmptyPiecesButNoTrailingOne) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {}},          {"a", {"a"}},  {"a;b", {"a", "b"}}, {"a;;b", {"a", "", "b"}},
        {";a", {"", "a"}}, {"a;", {"a"}}, {";", {""}},         {";;", {"", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VYX::splitString(c.text, ';'), c.pieces) << '"' << c.text << '"';
    }
}

// Either slash, or a run of them, counts as one separator, so a mixed slash and backslash before
// "p" still matches "/opt/p/x.cti". Letter case, the leading separator and the last character must
// agree.
TEST(PathsEqual, SeparatorsAreOneAndEverythingElseExact) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"/opt/p/x.cti", "/opt/p/x.cti", true},    {"/opt/p/x.cti", "\\opt\\p\\x.cti", true},
        {"/opt//p///x.cti", "/opt/p/x.cti", true}, {"/opt/\\p/x.cti", "/opt/p/x.cti", true},
        {"/opt/P/x.cti", "/opt/p/x.cti", false},   {"opt/p/x.cti", "/opt/p/x.cti", false},
        {"/opt/p/x.cti", "/opt/p/x.ct", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VYX::pathsEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    }
}

// Two different texts are equal when links lead them to the same file, whether the link stands for
// the file itself or for a folder on the way.
TEST(PathsEqual, ALinkAndTheFileItNamesAreOne) {
    TempTree tree;
    const std::string file = tree.write("real/p.cti", "x");
    // The content is the same as in p.cti on purpose: comparing bytes instead of file identity
    // would call the two equal and fail the test.
    const std::string twin = tree.write("real/q.cti", "x");
    fs::create_symlink(file, tree.path("link.cti"));
    fs::create_directory_symlink(tree.path("real"), tree.path("folder"));
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    } cases[] = {
        {tree.path("link.cti"), file, true},
        {tree.path("folder/p.cti"), file, true},
        {tree.path("folder/p.cti"), tree.path("link.cti"), true},
        {twin, file, false},
        {tree.path("link.cti"), twin, false},
        {tree.path("missing.cti"), file, false},
        {tree.path("missing.cti"), tree.path("missing.cti"), true},
    };
    // The missing path covers names that lead to no file: it must still equal itself, but no
    // existing file.
    for (const Case& c : cases) {
        EXPECT_EQ(VYX::pathsEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    }
}

// GoogleTest makes a new fixture object for each test, so m_tree starts empty each time, while
// discovery() reaches the same instance the exported calls work on.
class Search : public VyxFixture {
protected:
    TLDiscovery& discovery() { return TLDiscovery::getInstance(); }
    TempTree m_tree;
};

TEST_F(Search, WalkTakesLowerCaseCtiFilesInSubfoldersAndSkipsReferenceProducers) {
    m_tree.write("root/good.cti", "x");
    m_tree.write("root/shout.CTI", "x");
    m_tree.write("root/TLSimu.cti", "x");
    m_tree.write("root/TLProxy.cti", "x");
    m_tree.write("root/notes.txt", "x");
    m_tree.write("root/sub/deep/inner.cti", "x");
    m_tree.write("root/folder.cti/within.cti", "x");  // a folder with the extension is walked
    m_tree.write("elsewhere/linked.cti", "x");
    // The walk does not enter a link to a folder, so linked.cti must not appear in the result.
    fs::create_directory_symlink(m_tree.path("elsewhere"), m_tree.path("root/dirlink"));
    fs::create_symlink(m_tree.path("root/good.cti"), m_tree.path("root/alias.cti"));

    const std::string root = m_tree.path("root");
    // Whole vectors are compared, so the order by path counts as well as the set of files:
    // alias.cti comes first and the subfolders are merged in between.
    std::vector<std::string> expected = {
        root + "/alias.cti",  // a link to a file counts as the file
        root + "/folder.cti/within.cti",
        root + "/good.cti",
        root + "/sub/deep/inner.cti",
    };
    EXPECT_EQ(discovery().findCTIFiles(root), expected);
    // The same folder given with a trailing separator joins the same way.
    EXPECT_EQ(discovery().findCTIFiles(root + "/"), expected);
}

TEST_F(Search, MissingFoldersAndPlainFilesYieldNothing) {
    const std::string file = m_tree.write("plain.cti", "x");
    // Three ways of not being a folder: nothing there, a plain file, and a path that goes on below
    // a plain file. None may throw or give a result.
    for (const std::string& path : {m_tree.path("missing"), file, file + "/below"}) {
        // Cleared in each round so that the message found below belongs to this path and not to an
        // earlier one.
        log().clear();
        EXPECT_TRUE(discovery().findCTIFiles(path).empty()) << path;
        EXPECT_TRUE(log().contains("Path is not a directory: " + path)) << path;
    }
}

TEST_F(Search, ALinkLoopIsReportedAndTheOtherFoldersStillSearched) {
    // The link names itself, so resolving it can never end and the system answers with an error
    // instead of "not found".
    fs::create_symlink(m_tree.path("loop"), m_tree.path("loop"));
    const std::string good = m_tree.write("good/p.cti", "x");
    discovery().addProducerPath(m_tree.path("loop") + ";" + m_tree.path("good"), true);
    // The loop cannot be asked about as a piece of the path text either.
    EXPECT_TRUE(log().contains("Cannot use producer path " + m_tree.path("loop")));
    ScopedEnv env("GENICAM_GENTL64_PATH", m_tree.path("loop") + ":" + m_tree.path("good"));
    // The text adds no folder here; with false as second argument the search takes in the
    // environment variable set above.
    discovery().addProducerPath("", false);
    // Cleared after the paths are set, so the message expected below has to come from the search
    // that getTLLocations runs.
    log().clear();
    EXPECT_EQ(discovery().getTLLocations(), std::vector<std::string>{good});
    EXPECT_TRUE(log().contains("Cannot search path " + m_tree.path("loop")));
}

TEST_F(Search, EnvironmentValueIsSplitAtColonAndSemicolonSkippingEmptyPieces) {
    const std::string a = m_tree.write("a/one.cti", "x");
    const std::string b = m_tree.write("b/two.cti", "x");
    const std::string dirA = m_tree.path("a");
    const std::string dirB = m_tree.path("b");
    // The first value has the pieces a, empty and b, with a separator at the end; the last has a
    // folder that does not exist. All four must give the same two files in the same order.
    const std::string values[] = {
        dirA + "::" + dirB + ":",
        dirA + ";;" + dirB + ";",
        ":" + dirA + ";" + dirB,
        dirA + ":" + m_tree.path("missing") + ":" + dirB,
    };
    for (const std::string& value : values) {
        ScopedEnv env("GENICAM_GENTL64_PATH", value);
        discovery().addProducerPath("", false);
        EXPECT_EQ(discovery().getTLLocations(), (std::vector<std::string>{a, b})) << value;
    }
}

// The missing variable is an error in the log but does not end the search: the folder given as
// text still yields its file.
TEST_F(Search, UnsetEnvironmentIsLoggedAndExtraFoldersStillSearched) {
    ScopedEnv env("GENICAM_GENTL64_PATH", std::nullopt);
    const std::string file = m_tree.write("extra/p.cti", "x");
    discovery().addProducerPath(m_tree.path("extra"), false);
    EXPECT_EQ(discovery().getTLLocations(), std::vector<std::string>{file});
    auto errors = log().startingWith("Error adjusting search path for TL. Maybe the environment ");
    // An assertion, because the next line reads the first entry.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, kErrorLevel);
}

// The folder comes in once through the variable and once through the text, yet its files are
// listed once, and the exported count and index follow that same list.
TEST_F(Search, AFolderReachedTwiceIsListedOnceAndCountedByTheExports) {
    const std::string one = m_tree.write("dir/one.cti", "x");
    const std::string two = m_tree.write("dir/two.cti", "x");
    ScopedEnv env("GENICAM_GENTL64_PATH", m_tree.path("dir"));
    discovery().addProducerPath(m_tree.path("dir"), false);
    EXPECT_EQ(discovery().getTLLocations(), (std::vector<std::string>{one, two}));

    std::uint32_t count = 0;
    ASSERT_EQ(vyxGetNumberOfTLProducers(&count), 0);
    EXPECT_EQ(count, 2u);
    char path[512];
    // Indexes start at 0, so with two producers 1 is the last one and 2 is refused with -105.
    ASSERT_EQ(vyxGetTLProducerPathByIndex(path, sizeof(path), 1), 0);
    EXPECT_EQ(std::string(path), two);
    EXPECT_EQ(vyxGetTLProducerPathByIndex(path, sizeof(path), 2), -105);
    EXPECT_EQ(vyxGetTLProducerPathByIndex(nullptr, sizeof(path), 0), -105);
    EXPECT_EQ(vyxGetNumberOfTLProducers(nullptr), -105);

    // A buffer that cannot hold the path and its zero is refused, not overrun.
    std::vector<char> small(two.size() + 8, '#');
    // The size must cover the closing zero: a path of 30 characters is refused at size 30 and fits
    // at 31. The 8 spare bytes let the '#' just behind the stated size show an overrun.
    EXPECT_EQ(vyxGetTLProducerPathByIndex(small.data(), two.size(), 1), -113);
    EXPECT_EQ(small[two.size()], '#');
    EXPECT_EQ(vyxGetTLProducerPathByIndex(small.data(), two.size() + 1, 1), 0);
    EXPECT_EQ(std::string(small.data()), two);
}

// In one text a file is a selection and a folder is a place to search. What is selected is then
// narrowed from what the search found.
TEST_F(Search, PathTextSelectsFilesAndAddsFolders) {
    const std::string inside = m_tree.write("searched/chosen.cti", "x");
    const std::string other = m_tree.write("searched/other.cti", "x");
    const std::string outside = m_tree.write("apart/lonely.cti", "x");
    const std::string searched = m_tree.path("searched");

    // A selected file whose folder is not searched is never taken.
    discovery().addProducerPath(outside + ";" + searched, true);
    EXPECT_EQ(discovery().getTLLocations(), (std::vector<std::string>{inside, other}));
    // lonely.cti still counts as a selection although the search cannot find it, so the selected
    // list is empty and does not fall back to all files found.
    EXPECT_TRUE(discovery().getSelectedTLLocations().empty());

    // A selected file inside is taken under its own text.
    const std::string spelled = searched + "//chosen.cti";
    discovery().addProducerPath(spelled + ";" + searched + ";" + m_tree.path("nowhere"), true);
    // The entry keeps the double slash of the caller's text, although the walk spells the same
    // file with one. The folder that does not exist does no harm.
    EXPECT_EQ(discovery().getSelectedTLLocations(), std::vector<std::string>{spelled});

    // Excluded names and other extensions are not files to select.
    const std::string simu = m_tree.write("searched/TLSimu.cti", "x");
    discovery().addProducerPath(simu + ";" + searched, true);
    // TLSimu.cti is no valid choice, so this text selects nothing, and without a selection all
    // files found count as selected.
    EXPECT_EQ(discovery().getSelectedTLLocations(), (std::vector<std::string>{inside, other}));

    // An empty text clears everything.
    discovery().addProducerPath("", true);
    EXPECT_TRUE(discovery().getTLLocations().empty());
}

TEST_F(Search, ANullPathTextKeepsTheSettingsOfThePreviousDiscovery) {
    ScopedEnv config("MOCKPRODUCER_CONFIG", "devices=2");
    m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    EXPECT_EQ(discover(m_tree.path("p")).size(), 2u);
    auto info = std::make_unique<vyxDiscoveryInfo>();
    ASSERT_EQ(vyxDiscoverDevices(info.get(), 500, nullptr, nullptr, 0), 0);
    EXPECT_EQ(info->numDevices, 2u);
}

// Paths of the producers whose transport layers discovery holds.
std::vector<std::string> heldProducers() {
    std::vector<VYX::TransportLayerPtr> held;
    TLDiscovery::getInstance().refresh(false, held);
    std::vector<std::string> paths;
    // Only the path text leaves the function, so asking does not hold on to a transport layer
    // after the call.
    for (const auto& tl : held) paths.push_back(tl->getParent()->getPathName());
    return paths;
}

// A producer is kept across a refresh only while a device of it is open. The test runs the same
// search again, then an empty one, then an empty one after closing the device.
TEST_F(Search, RefreshReleasesUnusedProducersAndKeepsThoseOfOpenDevices) {
    // Two producers whose cameras differ by serial number.
    ScopedEnv serials("MOCKPRODUCER_CONFIG_S2I", "serial=5000");
    const std::string used = m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "used/mock.cti");
    const std::string idle = m_tree.copy(MOCKPRODUCER_GEVTLS2I_CTI, "idle/gevtls2i.cti");
    const std::string both = m_tree.path("used") + ";" + m_tree.path("idle");
    auto devices = discover(both);
    ASSERT_EQ(devices.size(), 2u);
    auto onUsed =
        std::find_if(devices.begin(), devices.end(), [&](const vyxDeviceInfo& d) { return used == d.tlPathName; });
    // The iterator is dereferenced next, so a camera not found must end the test here.
    ASSERT_NE(onUsed, devices.end());
    vyxHandle device = open(*onUsed);
    EXPECT_EQ(heldProducers(), (std::vector<std::string>{used, idle}));

    // The same search again: the idle producer is reloaded, the used one kept.
    log().clear();
    discover(both);
    EXPECT_TRUE(log().contains("Loading TL from " + idle));
    EXPECT_FALSE(log().contains("Loading TL from " + used));
    EXPECT_EQ(heldProducers(), (std::vector<std::string>{used, idle}));

    // Nothing searched any more: only the open device's producer stays.
    log().clear();
    discover("");
    EXPECT_EQ(heldProducers(), std::vector<std::string>{used});
    EXPECT_FALSE(log().contains("Loading TL from"));
    {
        // The inner scope drops this DevicePtr before the close below; kept longer, it could hold
        // the device and its producer in use.
        VYX::DevicePtr module;
        // The handle opened before both refreshes must still lead to the same device.
        ASSERT_EQ(VYX::ModuleRegistry::getInstance().getDevice(device, module), 0);
        EXPECT_EQ(module->getId(), std::string(onUsed->deviceID));
    }

    EXPECT_EQ(vyxCloseDevice(device), 0);
    discover("");
    EXPECT_TRUE(heldProducers().empty());
}

TEST_F(Search, ProducerDescriptionLoadsOnlyForTheQuestion) {
    const std::string producer = m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    const std::string text = m_tree.write("p/fake.cti", "not a library");
    const std::string noInit = m_tree.copy(MOCKPRODUCER_MOCK_NOINIT_CTI, "q/noinit.cti");

    vyxTLProducerInfos info;
    std::memset(&info, 0, sizeof(info));
    // A marker in a field the call must leave alone; it is checked again after the successful
    // call.
    info.reserved = 77;
    ASSERT_EQ(vyxGetTLProducerInfobyFilePath(&info, producer.c_str()), 0);
    EXPECT_EQ(std::string(info.pathName), producer);
    // The id comes from the library and the name from the file, which the copy to mock.cti makes
    // visible.
    EXPECT_EQ(std::string(info.id), "mockproducer.cti");
    EXPECT_EQ(std::string(info.name), "mock.cti");
    EXPECT_EQ(std::string(info.tlType), "GEV");
    EXPECT_NE(info.displayName[0], '\0');
    EXPECT_EQ(info.reserved, 77u);
    EXPECT_FALSE(isLoaded(producer));

    // A loaded producer stays loaded.
    discover(m_tree.path("p"));
    ASSERT_TRUE(isLoaded(producer));
    ASSERT_EQ(vyxGetTLProducerInfobyFilePath(&info, producer.c_str()), 0);
    EXPECT_TRUE(isLoaded(producer));
    std::vector<VYX::TransportLayerPtr> loaded;
    TLDiscovery::getInstance().refresh(false, loaded);
    // fake.cti lies in the searched folder too and has the right extension, but is no library, so
    // one layer is held and not two.
    EXPECT_EQ(loaded.size(), 1u);

    EXPECT_EQ(vyxGetTLProducerInfobyFilePath(&info, text.c_str()), -106);
    // This library fails only after it was loaded, hence another code than for the text file, and
    // it must be unloaded again on that failure path.
    EXPECT_EQ(vyxGetTLProducerInfobyFilePath(&info, noInit.c_str()), -200);
    EXPECT_FALSE(isLoaded(noInit));
    EXPECT_EQ(vyxGetTLProducerInfobyFilePath(&info, nullptr), -105);
    EXPECT_EQ(vyxGetTLProducerInfobyFilePath(nullptr, producer.c_str()), -105);
}

// The id must match as a whole: without its extension it is unknown (-104), while an empty or null
// id is a bad argument (-105).
TEST_F(Search, TransportLayerLookupById) {
    m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    discover(m_tree.path("p"));
    VYX::TransportLayerPtr tl;
    EXPECT_EQ(TLDiscovery::getInstance().getTransportLayerById("mockproducer.cti", tl), 0);
    EXPECT_NE(tl, nullptr);
    EXPECT_EQ(TLDiscovery::getInstance().getTransportLayerById("mockproducer", tl), -104);
    EXPECT_EQ(TLDiscovery::getInstance().getTransportLayerById("", tl), -105);
    EXPECT_EQ(TLDiscovery::getInstance().getTransportLayerById(nullptr, tl), -105);
}

}  // namespace
