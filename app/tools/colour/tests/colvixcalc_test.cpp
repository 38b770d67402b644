// Colour calibration: artefact retrieval over result trees, and the calculation
// over the shipped recipe.
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <hostile/HostileFiles.h>

#include <brindle/log/log.h>
#include <tamberlin/IJob.h>
#include <tamberlin/MatrixElement.h>
#include <tamberlin/Pipeline.h>
#include <tamberlin/RoiElement.h>

#include "ChartImage.h"
#include "colour/ArtefactSearch.h"
#include "colour/ColvixCalc.h"
#include "colour/ConfigFile.h"

namespace fs = std::filesystem;
using namespace QD::ImageProcessingModel;
using Marlo::ColvixCalc;

namespace {

// Builds a one-by-one matrix whose single row and column label match its single value. The
// retrieval tests look at nothing but the name and the kind of node, so the value keeps its
// default there.
std::shared_ptr<MatrixElement> matrix(const std::string& name, float value = 1.0f) {
    return std::make_shared<MatrixElement>(name, std::vector<std::string>{"row"}, std::vector<std::string>{"col"},
                                           std::vector<std::vector<float>>{{value}});
}

// The counterpart of matrix() for the other kind of result: one polygon of two points, enough to
// give a node that bears a wanted name yet implements no IMatrix.
std::shared_ptr<RoiElement> roi(const std::string& name) {
    return std::make_shared<RoiElement>(name, std::vector<std::string>{"p"}, std::vector<std::string>{"x", "y"},
                                        std::vector<Polygon>{{{1, 2}, {3, 4}}});
}

// A child that is neither a JobElement nor walked.
class ForeignNode : public IJobElement, public IMatrix {
public:
    const std::string& getName() const override { return m_name; }
    void setName(const std::string& name) override { m_name = name; }
    const std::vector<std::vector<float>>& getValues() const override { return m_values; }
    const std::vector<std::string>& getColumnLabels() const override { return m_labels; }
    const std::vector<std::string>& getLabels() const override { return m_labels; }

private:
    // The same name the retrieval cases search for. With the name right and IMatrix implemented,
    // the one thing that can keep this node out of the count is that it is no JobElement.
    std::string m_name = "CCM";
    std::vector<std::vector<float>> m_values;
    std::vector<std::string> m_labels;
};

// Catches std::runtime_error and its subclasses only. A std::invalid_argument is a logic_error, so
// it passes through here and fails the test instead of being compared as text; a test that expects
// one uses EXPECT_THROW.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // A marker that differs from the texts expected of failures, so an action that wrongly
    // succeeds shows up as a text mismatch. The recipe reader test also compares with it to state
    // that a file was read.
    return "(no failure)";
}

// Runs the counting search and the single-result search on the same trees. findLeaves must give
// the stated count, and findArtefact must give a result for a count of exactly 1 and otherwise
// throw with the count in its text.
TEST(ColvixCalcRetrieval, CountsOnlyNamedLeavesOfTheKind) {
    struct Case {
        const char* what;
        // A function rather than a finished tree, so a tree is built when its case runs. The
        // std::function also turns the differing pointer types the lambdas return into one pointer
        // to IJobElement.
        std::function<std::shared_ptr<IJobElement>()> tree;
        std::size_t matrices;  // leaves found under "CCM" by getMatrixArtefact's search
    };
    const Case cases[] = {
        {"one leaf",
         [] {
             auto root = std::make_shared<JobElement>("root");
             root->addChild(matrix("CCM"));
             root->addChild(matrix("Other"));
             return root;
         },
         1},
        {"two leaves, one nested",
         [] {
             auto root = std::make_shared<JobElement>("root");
             auto group = std::make_shared<JobElement>("group");
             // Sits one level below the root and counts together with its namesake beside the
             // group. The total of 2 makes the single-result search fail with "size of artefacts:
             // 2".
             group->addChild(matrix("CCM"));
             root->addChild(matrix("CCM"));
             root->addChild(group);
             return root;
         },
         2},
        {"no leaf of that name",
         [] {
             auto root = std::make_shared<JobElement>("root");
             // Names must match exactly: neither a difference in case nor the trailing space in
             // the next child is forgiven, so both stay uncounted.
             root->addChild(matrix("ccm"));
             root->addChild(matrix("CCM "));
             return root;
         },
         0},
        {"a matrix node with children",
         [] {
             auto root = std::make_shared<JobElement>("root");
             auto node = matrix("CCM");
             // The child turns a matching matrix into an inner node. Only leaves count, and the
             // child itself is named "inner", so the result is 0 rather than 1.
             node->addChild(matrix("inner"));
             root->addChild(node);
             return root;
         },
         0},
        {"an IROI of that name",
         [] {
             auto root = std::make_shared<JobElement>("root");
             // The name fits but the node is no IMatrix. The search filters by the requested
             // interface as well as by name, which lets a region and a matrix be told apart.
             root->addChild(roi("CCM"));
             return root;
         },
         0},
        {"a child that is no JobElement",
         [] {
             auto root = std::make_shared<JobElement>("root");
             root->addChild(std::make_shared<ForeignNode>());
             return root;
         },
         0},
        {"a childless root that is the leaf", [] { return matrix("CCM"); }, 1},
        {"a root that is no JobElement", [] { return std::make_shared<ForeignNode>(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Held for the whole iteration, so both searches see the same tree and the nodes stay
        // alive while their results are compared.
        const auto tree = c.tree();
        EXPECT_EQ(brindle::colour::findLeaves<IMatrix>(tree, "CCM").size(), c.matrices);
        // One match is the only count that yields an artefact. Both 0 and 2 are failures, told
        // apart by the number at the end of the text.
        if (c.matrices == 1) {
            EXPECT_NE(brindle::colour::findArtefact<IMatrix>(tree, "CCM"), nullptr);
        } else {
            EXPECT_EQ(failureOf([&] { brindle::colour::findArtefact<IMatrix>(tree, "CCM"); }),
                      "size of artefacts: " + std::to_string(c.matrices));
        }
    }
}

// Gives each test a folder of its own for recipe files and removes it with its contents
// afterwards. Tests that read the shipped recipe leave the folder empty.
class ColvixCalcTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test programs that run at the same time apart, and the test name
        // does so for tests within one process.
        m_dir = fs::path(testing::TempDir()) / ("colvixcalc_" + std::to_string(::getpid()) + "_" + info->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes to one fixed name in the test's folder, so a second call replaces the first recipe.
    // The returned path is what ColvixCalc::init takes.
    std::string writeRecipe(const std::string& text) {
        const fs::path path = m_dir / "QDImageProcessing.ColvixCalcRecipe.json";
        // The temporary stream is closed at the end of this statement, so the text is completely
        // written before the path is handed to a reader. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path m_dir;
};

// Both getters are tried on a new object, and the matrix getter again after init. Building the
// pipeline alone yields no result; that takes a call of process.
TEST_F(ColvixCalcTest, NothingToRetrieveBeforeProcessing) {
    ColvixCalc calc;
    EXPECT_EQ(failureOf([&] { calc.getMatrixArtefact("Color Correction Matrix"); }), "No artefacts for retrieving");
    EXPECT_EQ(failureOf([&] { calc.getRoiArtefact("Detected Patches"); }), "No artefacts for retrieving");
    calc.init(COLOUR_DEFAULT_RECIPE);
    EXPECT_EQ(failureOf([&] { calc.getMatrixArtefact("Color Correction Matrix"); }), "No artefacts for retrieving");
}

TEST_F(ColvixCalcTest, ShippedRecipeCalibratesAndResultsOutliveImageAndPipeline) {
    // The artefact names come from the recipe, as the dialog reads them.
    const QD::Utils::ConfigFile recipe(COLOUR_DEFAULT_RECIPE);
    // Looks up a text below "ProcessorChain". std::get throws when the member holds another type,
    // so a changed recipe stops the test here instead of giving an empty name.
    const auto name = [&](const char* stage, const char* key) {
        return std::get<std::string>(recipe.getValue({"ProcessorChain", stage, key}));
    };
    // Pins the one artefact name that the tests below write out literally. If the shipped recipe
    // renamed it, this line would say so before the lookups fail.
    EXPECT_EQ(name("EstimateColourTransform", "OutputColorCorrectionMatrix"), "Color Correction Matrix");

    ColvixCalc calc;
    calc.init(COLOUR_DEFAULT_RECIPE);
    tamberlin::test::ChartRendering rendering;
    // The matrix must be invertible, as the expected correction is its inverse. Its determinant is
    // 0.9 * (0.85 * 0.9 - 0.05 * 0.1) - 0.05 * (0.05 * 0.9) = 0.684 - 0.00225 = 0.68175.
    rendering.distortion = cv::Matx33d(0.9, 0.05, 0.0, 0.05, 0.85, 0.05, 0.0, 0.1, 0.9);
    {
        cv::Mat image = tamberlin::test::renderChart(rendering);
        calc.process(image);
        image.setTo(cv::Scalar::all(0));  // nothing of the result may point in here
    }
    const auto ccm = calc.getMatrixArtefact("Color Correction Matrix");
    const auto errors = calc.getMatrixArtefact(name("EstimateColourTransform", "OutputError"));
    const auto source = calc.getMatrixArtefact(name("EstimateColourTransform", "OutputSourceTransformedCIELab"));
    const auto target = calc.getMatrixArtefact(name("EstimateColourTransform", "OutputTargetCIELab"));
    const auto patches = calc.getRoiArtefact(name("PatchDetector", "ROI"));

    // The correction has to undo the distortion, so each of its nine coefficients is compared with
    // the inverse, within 0.02.
    const cv::Matx33d inverse = rendering.distortion.inv();
    // An assertion that ends the test, because the loop below indexes three rows and would read
    // past the end of a shorter result.
    ASSERT_EQ(ccm.values.size(), 3u);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(ccm.values[r][c], inverse(r, c), 0.02);
    }
    EXPECT_EQ(errors.values.size(), 24u);
    // Seven columns in total: three for the transformed source colour, three for the target colour
    // and one for the error. The dialog sets them side by side in its error table.
    EXPECT_EQ(source.columnLabels.size() + target.columnLabels.size() + errors.columnLabels.size(), 7u);
    ASSERT_EQ(patches.polygons.size(), 24u);
    // The corners run from the top left to the right, then down and back. Both ends belong to the
    // patch, so 50 to 69 spans 20 pixels in each direction.
    EXPECT_EQ(patches.polygons[7], (std::vector<cv::Point>{{50, 50}, {69, 50}, {69, 69}, {50, 69}}));
    // The result does hold something of this name, but it is a region. Asked for as a matrix it
    // counts as 0 matches, not as an unknown name with a text of its own.
    EXPECT_EQ(failureOf([&] { calc.getMatrixArtefact(name("PatchDetector", "ROI")); }), "size of artefacts: 0");

    // A second init replaces the pipeline and keeps the result.
    calc.init(COLOUR_DEFAULT_RECIPE);
    // Exact equality is right here although the values are floats: nothing is calculated again, so
    // the stored result must equal the copy taken before.
    EXPECT_EQ(calc.getMatrixArtefact("Color Correction Matrix").values, ccm.values);

    // A failed processing keeps it too.
    EXPECT_THROW(calc.process(cv::Mat(60, 90, CV_8UC1, cv::Scalar(5))), std::invalid_argument);
    EXPECT_EQ(calc.getMatrixArtefact("Color Correction Matrix").values, ccm.values);
}

TEST_F(ColvixCalcTest, RegionOfALargerImageIsReadWithItsStride) {
    ColvixCalc calc;
    calc.init(COLOUR_DEFAULT_RECIPE);
    const cv::Mat chart = tamberlin::test::renderChart({});
    calc.process(chart);
    const auto whole = calc.getMatrixArtefact("Color Correction Matrix");

    // The canvas is 60 columns wider than the chart, so a row of the region starts 180 bytes later
    // than in a packed image. Ignoring that would mix the green surround into the patches and
    // shift the matrix.
    cv::Mat canvas(chart.rows + 40, chart.cols + 60, CV_8UC3, cv::Scalar(0, 255, 0));
    chart.copyTo(canvas(cv::Rect(30, 20, chart.cols, chart.rows)));
    // A view into the canvas, not a copy. Cloning it would give a continuous image, and the test
    // would then no longer exercise the stride; the assertion below guards that.
    const cv::Mat region = canvas(cv::Rect(30, 20, chart.cols, chart.rows));
    ASSERT_FALSE(region.isContinuous());
    calc.process(region);
    // The same pixels must give bit-for-bit the same matrix, so no tolerance is allowed between
    // the packed chart and the region.
    EXPECT_EQ(calc.getMatrixArtefact("Color Correction Matrix").values, whole.values);
}

// Collects what the logger passes on, so that the test can count the records and look at their
// severity and tag.
class RecordingSink : public brindle::log::Sink {
public:
    void write(const brindle::log::Record& record) override {
        const std::lock_guard lock(m_mutex);
        // Tag and message are copied into strings of the entry's own, so an entry stays valid once
        // the record passed in is gone.
        records.push_back({record.severity, std::string(record.tag), std::string(record.message)});
    }
    struct Entry {
        brindle::log::Severity severity;
        std::string tag;
        std::string message;
    };
    // The mutex covers the writes alone. Reading is done without it, after the sink has been taken
    // off the logger.
    std::vector<Entry> records;

private:
    std::mutex m_mutex;
};

TEST_F(ColvixCalcTest, RecipeFailuresReachTheCallerAndTheLog) {
    auto& logger = brindle::log::defaultLogger();
    const auto sink = std::make_shared<RecordingSink>();
    // The failures are logged at debug severity, as the checks below state. With a stricter limit
    // on the logger they would be dropped and the sink would stay empty.
    logger.setMaxSeverity(brindle::log::Severity::debug);
    logger.addSink(sink);

    const std::string good = tamberlin::test::recipeText();
    // Drops a member from its opening quote up to the end of its line, leaving the line break.
    // That suits a recipe with one member per line; for a name that is not in the text, erase
    // throws std::out_of_range.
    const auto without = [&](const std::string& member) {
        std::string text = good;
        const auto at = text.find("\"" + member + "\"");
        text.erase(at, text.find('\n', at) - at);
        return text;
    };
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {without("OutputError"), "has no text \"ProcessorChain\" / \"EstimateColourTransform\" / \"OutputError\""},
        {tamberlin::test::recipeText("XRite-ColorCheckerNano"), "unknown chart \"XRite-ColorCheckerNano\""},
        {tamberlin::test::recipeText("ANSI_CGATS_IT8"), "\"ANSI_CGATS_IT8\" as Chart, which is not supported"},
    };
    ColvixCalc calc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each case overwrites the same recipe file and runs init again on the same object, so a
        // failed init must leave the object able to take another recipe.
        const std::string message = failureOf([&] { calc.init(writeRecipe(c.text)); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
    // Detached before the records are read, so nothing is appended meanwhile. The logger is given
    // the bare pointer; the test's own shared pointer keeps the sink and its records alive.
    logger.removeSink(sink.get());

    // Three cases, one record each: a failure that is logged twice or not at all breaks this
    // count. It ends the test on a mismatch.
    ASSERT_EQ(sink->records.size(), 3u);
    for (const auto& record : sink->records) {
        EXPECT_EQ(record.severity, brindle::log::Severity::debug);
        EXPECT_NE(record.tag.find("ColvixCalc::logCallback"), std::string::npos) << record.tag;
    }
    EXPECT_THROW(calc.process(tamberlin::test::renderChart({})), std::runtime_error);  // no pipeline was built
}

// The dialog's reader and the pipeline's take the same recipe files: a FIFO, a folder, a huge
// file and a file one byte past the one bound are refused by both at once, naming the file and
// why; a file at the bound is read by both (the pipeline then refuses what it says).
TEST_F(ColvixCalcTest, BothRecipeReadersKeepToOneBound) {
    using brindle::testing::Hostile;
    constexpr std::uint64_t kBound = QD::ImageProcessing::kMaxRecipeFileBytes;
    // `{"a": "x...x"}` of `size` bytes.
    const auto sized = [](std::uint64_t size) {
        return [size](const fs::path& p) {
            // The text around the filler takes 9 bytes, 7 before it and 2 after, so the file comes
            // out at exactly `size` bytes. A size below 9 would wrap around in the unsigned
            // subtraction.
            std::ofstream(p, std::ios::binary) << "{\"a\": \"" << std::string(size - 9, 'x') << "\"}";
        };
    };
    const auto hostile = [](Hostile kind) {
        return [kind](const fs::path& p) { brindle::testing::makeHostile(kind, p); };
    };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;  // empty: read
    } cases[] = {
        {"FIFO", hostile(Hostile::Fifo), "not a regular file (a FIFO)"},
        {"folder", hostile(Hostile::Folder), "not a regular file (a folder)"},
        {"huge", hostile(Hostile::Huge),
         "larger than " + std::to_string(kBound) + " bytes (" + std::to_string(brindle::testing::kHugeFileBytes) +
             " bytes)"},
        {"one byte past the bound", sized(kBound + 1),
         "larger than " + std::to_string(kBound) + " bytes (" + std::to_string(kBound + 1) + " bytes)"},
        {"at the bound", sized(kBound), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = m_dir / "recipe.json";
        c.make(path);
        std::string dialogReader;
        std::string pipelineReader;
        // Opening a FIFO for reading normally blocks until a writer comes, so both readers run
        // inside the bounded helper. Their texts are kept outside it and compared afterwards.
        brindle::testing::runBounded(c.name, [&] {
            dialogReader = failureOf([&] { QD::Utils::ConfigFile file(path.string()); });
            // A new object per case, so no pipeline from an earlier file can hide that this one
            // was refused.
            ColvixCalc calc;
            pipelineReader = failureOf([&] { calc.init(path.string()); });
        });
        if (c.reason.empty()) {
            EXPECT_EQ(dialogReader, "(no failure)");
            // At the bound the size must not be the complaint. The pipeline still has to fail,
            // since the document holds one long text and no processor chain.
            EXPECT_EQ(pipelineReader.find("larger than"), std::string::npos) << pipelineReader;
            EXPECT_NE(pipelineReader, "(no failure)");
        } else {
            // The reason after the path is the same for both readers; only the opening words
            // differ. Changing the wording of a reason therefore means changing it for both.
            EXPECT_EQ(dialogReader, "Config file is invalid: " + path.string() + ": " + c.reason);
            EXPECT_EQ(pipelineReader, "Recipe file cannot be read: " + path.string() + ": " + c.reason);
        }
        // Removes a folder as well as a file, which the next case needs, as it creates its own
        // kind of entry at the same path.
        fs::remove_all(path);
    }
}

}  // namespace
