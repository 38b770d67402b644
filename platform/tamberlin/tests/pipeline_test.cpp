// The colour-chart pipeline: known answers on rendered charts, recipe and input refusals.
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "ChartImage.h"
#include "ColourMath.h"
#include "tamberlin/IJob.h"
#include "tamberlin/IMatrix.h"
#include "tamberlin/IROI.h"
#include "tamberlin/JobElement.h"
#include "tamberlin/Pipeline.h"

namespace fs = std::filesystem;
using namespace QD::ImageProcessingModel;
using QD::ImageProcessing::Pipeline;
using QD::ImageProcessing::PipelineOptions;

namespace {

// Gives each test its own directory, named after the process and the test, so that parallel runs
// do not overwrite each other's recipes. It is removed with its contents after the test.
class PipelineTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(testing::TempDir()) / ("tamberlin_" + std::to_string(::getpid()) + "_" + info->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string recipe(const std::string& text) {
        const fs::path path = m_dir / "recipe.json";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the path is used. A second call in the same test overwrites the first recipe.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // The job only views the pixels of the cv::Mat, so the image must live until process returns;
    // a temporary passed as the argument does. The image has to be 8-bit with three channels, as
    // the fixed 3 and 1 say. step[0] is the real row size in bytes, padding included.
    static std::shared_ptr<IJobElement> process(Pipeline& pipeline, const cv::Mat& image) {
        const auto job = IJob::create(IImage::create(image.rows, image.cols, image.data, image.step[0], 3, 1));
        return pipeline.process(job);
    }

    fs::path m_dir;
};

// Searches the direct children only. Null means either that no child has the name or that the
// first one with it is not a T, so tests assert on the result before using it. The root must be a
// JobElement.
template <typename T>
std::shared_ptr<T> leaf(const std::shared_ptr<IJobElement>& root, const std::string& name) {
    for (const auto& child : std::dynamic_pointer_cast<JobElement>(root)->getChildren()) {
        if (child->getName() == name) return std::dynamic_pointer_cast<T>(child);
    }
    return nullptr;
}

// Averages the first column. No rows at all would give 0 / 0, which is not a number, and the
// comparison made with it would fail.
double meanOf(const std::vector<std::vector<float>>& rows) {
    double sum = 0;
    for (const auto& r : rows) sum += r.at(0);
    return sum / static_cast<double>(rows.size());
}

// The chart is rendered as rgb row * A, so the matrix that leads back to the reference colours is
// the inverse of A. That gives a known answer for all nine coefficients.
TEST_F(PipelineTest, DistortedChartGivesTheInverseMatrix) {
    tamberlin::test::ChartRendering rendering;
    rendering.distortion = cv::Matx33d(0.82, 0.06, 0.03,  //
                                       0.08, 0.78, 0.07,  //
                                       0.02, 0.09, 0.86);
    const cv::Mat image = tamberlin::test::renderChart(rendering);
    const auto pipeline = Pipeline::create(recipe(tamberlin::test::recipeText()), {});
    const auto result = process(*pipeline, image);

    const auto ccm = leaf<IMatrix>(result, "Color Correction Matrix");
    ASSERT_NE(ccm, nullptr);
    const cv::Matx33d inverse = rendering.distortion.inv();
    ASSERT_EQ(ccm->getValues().size(), 3u);
    for (int r = 0; r < 3; ++r) {
        ASSERT_EQ(ccm->getValues()[r].size(), 3u);
        // The tolerance leaves room for the noise and the rounding to 8 bits, which keep the
        // estimate from matching the inverse exactly.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(ccm->getValues()[r][c], inverse(r, c), 0.02) << r << "," << c;
    }
    const auto errors = leaf<IMatrix>(result, "Colour Error");
    ASSERT_NE(errors, nullptr);
    ASSERT_EQ(errors->getValues().size(), 24u);
    EXPECT_LT(meanOf(errors->getValues()), 0.5);
    EXPECT_EQ(errors->getColumnLabels(), std::vector<std::string>{"DeltaE"});

    const auto target = leaf<IMatrix>(result, "Target CIELab");
    const auto source = leaf<IMatrix>(result, "Source Transformed CIELab");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(source, nullptr);
    // Three Lab columns in each of the two colour tables and one error column make 7.
    EXPECT_EQ(target->getColumnLabels().size() + source->getColumnLabels().size() + errors->getColumnLabels().size(),
              7u);
    EXPECT_EQ(target->getValues()[0], (std::vector<float>{37.99f, 13.56f, 14.06f}));  // dark skin
    // Patches are numbered row by row with a letter for the row: index 23 is 3 * 6 + 5, the fourth
    // row and sixth column, hence D6.
    EXPECT_EQ(target->getLabels()[23], "D6");
    // Recomputes each error from the Lab values the pipeline reports, which ties the three
    // matrices together patch by patch. The values are floats, so the match is only good to a
    // small tolerance.
    for (std::size_t i = 0; i < 24; ++i) {
        const auto& s = source->getValues()[i];
        const auto& t = target->getValues()[i];
        EXPECT_NEAR(errors->getValues()[i][0], tamberlin::deltaE76({s[0], s[1], s[2]}, {t[0], t[1], t[2]}), 1e-3);
    }
}

// Without distortion the correction must be close to the identity. Two charts of different layout
// also check that the grid is divided by the chart's own rows and columns.
TEST_F(PipelineTest, UndistortedChartsGiveTheIdentityAndTheirCells) {
    struct Case {
        const char* chart;
        int rows, cols;
    };
    for (const Case c : {Case{"XRite-ColorChecker", 4, 6}, Case{"XRite-ColorCheckerDigitalSG", 10, 14}}) {
        SCOPED_TRACE(c.chart);
        tamberlin::test::ChartRendering rendering;
        rendering.chart = c.chart;
        rendering.cell = 24;
        rendering.border = 4;
        const auto pipeline = Pipeline::create(recipe(tamberlin::test::recipeText(c.chart)), {});
        const auto result = process(*pipeline, tamberlin::test::renderChart(rendering));

        const auto ccm = leaf<IMatrix>(result, "Color Correction Matrix");
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(ccm->getValues()[r][k], r == k ? 1.0 : 0.0, 0.01);
        }
        const auto roi = leaf<IROI>(result, "Patches");
        ASSERT_NE(roi, nullptr);
        ASSERT_EQ(roi->getPolygons().size(), static_cast<std::size_t>(c.rows * c.cols));
        // Polygons come row by row. On the chart with 6 columns, index 7 is column 1 of row 1, so
        // its cell starts at x = 24, y = 24.
        for (int i = 0; i < c.rows * c.cols; ++i) {
            const int x = (i % c.cols) * 24;
            const int y = (i / c.cols) * 24;
            const auto& p = roi->getPolygons()[i];
            ASSERT_EQ(p.size(), 4u);
            // The middle half of the cell: 6..17 of 24 pixels, clear of the 4-pixel frame.
            EXPECT_EQ(p[0].x, x + 6);
            EXPECT_EQ(p[0].y, y + 6);
            EXPECT_EQ(p[1].x, x + 17);
            EXPECT_EQ(p[1].y, y + 6);
            EXPECT_EQ(p[2].x, x + 17);
            EXPECT_EQ(p[2].y, y + 17);
            EXPECT_EQ(p[3].x, x + 6);
            EXPECT_EQ(p[3].y, y + 17);
        }
    }
}

// Both formulas give zero for equal colours, so it takes remaining errors to tell them apart; the
// noise is three times the default here. The column label and the recomputed values are checked
// separately, so a right label on the wrong formula would show.
TEST_F(PipelineTest, Ciede2000RecipeMeasuresWithCiede2000) {
    tamberlin::test::ChartRendering rendering;
    rendering.noise = 3.0;
    const auto pipeline = Pipeline::create(recipe(tamberlin::test::recipeText("XRite-ColorChecker", "DeltaE2000")), {});
    const auto result = process(*pipeline, tamberlin::test::renderChart(rendering));
    const auto errors = leaf<IMatrix>(result, "Colour Error");
    const auto source = leaf<IMatrix>(result, "Source Transformed CIELab");
    const auto target = leaf<IMatrix>(result, "Target CIELab");
    EXPECT_EQ(errors->getColumnLabels(), std::vector<std::string>{"DeltaE2000"});
    for (std::size_t i = 0; i < 24; ++i) {
        const auto& s = source->getValues()[i];
        const auto& t = target->getValues()[i];
        EXPECT_NEAR(errors->getValues()[i][0], tamberlin::deltaE2000({s[0], s[1], s[2]}, {t[0], t[1], t[2]}), 1e-3);
    }
}

TEST_F(PipelineTest, RecipeFailuresAreReadable) {
    const std::string good = tamberlin::test::recipeText();
    // Changes the first match only. The searched text must occur in the good recipe, as replace
    // throws out_of_range when find returns npos. The quotes in the arguments keep a key from
    // matching inside a longer name.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string text;
        std::string expected;  // part of the message
    };
    // Each recipe from the third on is the good one with a single change, so the checks before the
    // broken member pass and the message is the one under test. The case for differing target
    // values includes the key in its search, because the chart name alone would match the
    // detector's Chart first.
    const Case cases[] = {
        {"{", "is not valid JSON"},
        {"[]", "is not a JSON object"},
        {replaced("\"ProcessorChain\"", "\"Chain\""), "has no object \"ProcessorChain\""},
        {replaced("\"PatchDetector\"", "\"Detector\""), "has no object \"ProcessorChain\" / \"PatchDetector\""},
        {replaced("\"EstimateColourTransform\"", "\"Estimate\""),
         "has no object \"ProcessorChain\" / \"EstimateColourTransform\""},
        {replaced("\"ROI\"", "\"Roi\""), "has no text \"ProcessorChain\" / \"PatchDetector\" / \"ROI\""},
        {replaced("\"Patches\"", "7"), "has no text \"ProcessorChain\" / \"PatchDetector\" / \"ROI\""},
        {replaced("\"Target CIELab\"", "null"), "\"OutputTargetCIELab\""},
        {tamberlin::test::recipeText("XRite-ColorCheckerPassport"), "unknown chart \"XRite-ColorCheckerPassport\""},
        {tamberlin::test::recipeText("ANSI_CGATS_IT8"), "\"ANSI_CGATS_IT8\" as Chart, which is not supported"},
        {replaced("\"TargetValues\": \"XRite-ColorChecker\"", "\"TargetValues\": \"XRite-ColorCheckerDigitalSG\""),
         "target values \"XRite-ColorCheckerDigitalSG\" for the chart \"XRite-ColorChecker\""},
        {tamberlin::test::recipeText("XRite-ColorChecker", "CIE94"), "unknown distance metric \"CIE94\""},
        {replaced("\"sRGB\"", "\"AdobeRGB\""), "colour domain \"AdobeRGB\""},
    };
    // The message is inspected, which a plain EXPECT_THROW does not do. ADD_FAILURE does not stop
    // the test, so the remaining cases still run. Every message must also contain the path of the
    // recipe.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string path = recipe(c.text);
        try {
            Pipeline::create(path, {});
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    const std::string missing = (m_dir / "none.json").string();
    try {
        Pipeline::create(missing, {});
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        // Compared as a whole, so an absent file cannot pass as some other reading error.
        EXPECT_EQ(std::string(e.what()), "Recipe file not found: " + missing);
    }
}

TEST_F(PipelineTest, RefusesInputItCannotMeasure) {
    const auto pipeline = Pipeline::create(recipe(tamberlin::test::recipeText()), {});
    EXPECT_THROW(pipeline->process(nullptr), std::invalid_argument);
    EXPECT_THROW(pipeline->process(std::make_shared<JobElement>("not a job")), std::invalid_argument);

    // Sized for the largest job below, 64 rows of 96 pixels with four channels; the others view a
    // part of it. All samples are zero.
    std::vector<std::uint8_t> pixels(96 * 64 * 4);
    // Rows are packed without padding, so the row size fits each shape and it is left to the
    // pipeline to refuse the format.
    const auto jobOf = [&](std::uint64_t rows, std::uint64_t cols, std::uint64_t channels, std::uint64_t bytes) {
        return IJob::create(IImage::create(rows, cols, pixels.data(), cols * channels * bytes, channels, bytes));
    };
    EXPECT_THROW(pipeline->process(jobOf(64, 96, 1, 1)), std::invalid_argument);  // grey
    EXPECT_THROW(pipeline->process(jobOf(64, 96, 4, 1)), std::invalid_argument);  // four channels
    EXPECT_THROW(pipeline->process(jobOf(32, 48, 3, 2)), std::invalid_argument);  // 16-bit
    // 15 rows over 4 patch rows leave less than 4 pixels per patch, while the 96 columns would be
    // enough for 6.
    EXPECT_THROW(pipeline->process(jobOf(15, 96, 3, 1)), std::invalid_argument);  // too few rows for 4 x 6
    // A uniform image cannot determine a matrix; no result is better than a wrong one.
    EXPECT_THROW(pipeline->process(jobOf(64, 96, 3, 1)), std::runtime_error);
}

TEST_F(PipelineTest, LogsFromTheGivenLevelOn) {
    std::vector<QD::Logging::LogLevel> levels;
    PipelineOptions options;
    // The callback refers to the local vector, which is declared before the pipeline and so is
    // destroyed after it.
    options.logCallback = [&](QD::Logging::LogLevel level, std::string_view) { levels.push_back(level); };

    options.minimumLogLevel = 0;
    auto pipeline = Pipeline::create(recipe(tamberlin::test::recipeText()), options);
    process(*pipeline, tamberlin::test::renderChart({}));
    // Creating the pipeline and processing one image give two messages in total, both at Info
    // level.
    EXPECT_EQ(levels, (std::vector{QD::Logging::LogLevel::Info, QD::Logging::LogLevel::Info}));

    levels.clear();
    options.minimumLogLevel = static_cast<std::uint32_t>(QD::Logging::LogLevel::Error);
    pipeline = Pipeline::create(recipe(tamberlin::test::recipeText()), options);
    process(*pipeline, tamberlin::test::renderChart({}));
    // The same successful run stays silent when only errors are wanted.
    EXPECT_TRUE(levels.empty());
    EXPECT_THROW(pipeline->process(nullptr), std::invalid_argument);
    // A refused job is logged as well as thrown, and exactly once.
    EXPECT_EQ(levels, std::vector{QD::Logging::LogLevel::Error});
}

}  // namespace
