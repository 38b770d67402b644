// Orthogonal polynomial fit and the static-target profile.
#include "core.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillfen;
using quillfen_test::TestImage;

namespace {

// x is the sample index, the same scale that evaluate is called with.
std::vector<double> sampled(int count, double (*f)(double)) {
    std::vector<double> y(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) y[size_t(i)] = f(double(i));
    return y;
}

double cubic(double x) { return 1.0 + 0.5 * x - 0.01 * x * x + 0.0001 * x * x * x; }
double quadratic(double x) { return 40.0 - 0.3 * x + 0.002 * x * x; }
// Far from any polynomial of degree 14: the residual never drops below the tolerance.
double wavy(double x) { return 100.0 * std::sin(x / 3.0) + std::fmod(x * 37.0, 11.0); }

// fit returns the degree it stopped at, not the requested one: once the residual falls below the
// tolerance, no further degree is added. Requesting 10 for the cubic gives 3, and 60 for the
// quadratic gives 2.
TEST(OrthoPolyFit, ReproducesAPolynomialAndStopsAtItsDegree) {
    struct Case {
        double (*f)(double);
        int requested;
        int degree;
    } cases[] = {{cubic, 10, 3}, {cubic, 3, 3}, {quadratic, 14, 2}, {quadratic, 60, 2}};
    for (const Case& c : cases) {
        const auto y = sampled(200, c.f);
        OrthoPolyFit fit;
        EXPECT_EQ(fit.fit(y, c.requested), c.degree) << "requested " << c.requested;
        for (int i = 0; i < 200; i += 13) {
            EXPECT_NEAR(fit.evaluate(i), y[size_t(i)], 1e-6) << i;
        }
    }
}

// The degree is min(requested, 14, samples - 1): 5 samples with 10 requested give 4, a single
// sample gives 0. The wavy input keeps the tolerance from ending the 500-sample fits early, so the
// caps decide.
TEST(OrthoPolyFit, DegreeIsCappedAt14AndAtTheLastSampleIndex) {
    struct Case {
        int samples, requested, degree;
    } cases[] = {{500, 60, 14}, {500, 50, 14}, {500, 15, 14}, {500, 14, 14},
                 {500, 7, 7},   {500, 0, 0},   {5, 10, 4},    {1, 3, 0}};
    for (const Case& c : cases) {
        OrthoPolyFit fit;
        EXPECT_EQ(fit.fit(sampled(c.samples, wavy), c.requested), c.degree)
            << c.samples << " samples, requested " << c.requested;
    }
}

TEST(OrthoPolyFit, DegreeZeroIsTheMean) {
    OrthoPolyFit fit;
    fit.fit({1.0, 2.0, 6.0}, 0);
    EXPECT_DOUBLE_EQ(fit.evaluate(0.0), 3.0);
    EXPECT_DOUBLE_EQ(fit.evaluate(2.0), 3.0);
}

TEST(OrthoPolyFit, HigherDegreeFitsCloser) {
    const auto y = sampled(300, wavy);
    // Larger than the residuals met here, so the first degree passes and each later one must be
    // strictly better.
    double previous = 1e300;
    for (int degree : {2, 6, 10, 14}) {
        OrthoPolyFit fit;
        fit.fit(y, degree);
        double residual = 0.0;
        for (size_t i = 0; i < y.size(); ++i) {
            const double e = fit.evaluate(double(i)) - y[i];
            residual += e * e;
        }
        EXPECT_LT(residual, previous) << degree;
        previous = residual;
    }
}

// ---- static target -----------------------------------------------------

TEST(StaticTarget, WordsPerPixelFromEvenAndOddPlanes) {
    // Even pixels red 240, green 120, blue 0; odd pixels red 0, green 240, blue 60.
    auto colour = [](int, int x, int c) -> uint32_t {
        static const uint32_t even[3] = {240, 120, 0};
        static const uint32_t odd[3] = {0, 240, 60};
        return x % 2 == 0 ? even[c] : odd[c];
    };
    // Layout 1 stores red, green, blue; any other layout blue, green, red.
    for (int layout : {1, 0}) {
        // Sample c holds colour c in layout 1 and colour 2 - c otherwise, so both images show the
        // same colours and must give the same words.
        TestImage img(8, 3, layout, 3, 8, [&](int y, int x, int c) { return colour(y, x, layout == 1 ? c : 2 - c); });
        prnu_profile_t profile;
        profile.measure(img.record);
        ASSERT_TRUE(profile.ready());
        profile.fitAll(2);  // raised to 3
        // Six words per pixel pair: red, green, blue of the even pixel, then of the odd one.
        // Products are truncated, not rounded.
        const auto words = profile.table();
        // x 4.2625: 240 -> 1023, 120 -> 511 (511.5), 60 -> 255 (255.75).
        const std::vector<uint16_t> pair = {1023, 511, 0, 0, 1023, 255};
        ASSERT_EQ(words.size(), 24u) << "layout " << layout;
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i], pair[i % 6]) << "layout " << layout << " word " << i;
        }
    }
}

TEST(StaticTarget, FitsARampAndClampsTheWords) {
    // Red of even pixels rises by 50 per pair: 0, 50, ..., 250.
    TestImage img(12, 2, 1, 3, 8,
                  [](int, int x, int c) -> uint32_t { return c == 0 && x % 2 == 0 ? uint32_t(25 * x) : 10; });
    prnu_profile_t profile;
    profile.measure(img.record);
    // Each plane has six samples, so the request of 60 is cut to at most 5; a straight ramp needs
    // degree 1.
    profile.fitAll(60);
    const auto words = profile.table();
    ASSERT_EQ(words.size(), 36u);
    // 50 x 4.2625 = 213.125 becomes 213 and 200 x 4.2625 = 852.5 becomes 852; 250 would give 1065
    // and is held at 1023.
    const uint16_t expected[6] = {0, 213, 426, 639, 852, 1023};
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(words[size_t(6 * j)], expected[j]) << j;
        EXPECT_EQ(words[size_t(6 * j + 1)], 42) << j;  // 10 x 4.2625
    }
}

TEST(StaticTarget, NoProfileWithoutThreeBytesPerPixel) {
    struct Case {
        int32_t pitch, height;
    } cases[] = {{8, 2}, {16, 2}, {23, 2}, {24, 0}};
    for (const Case& c : cases) {
        // The buffer gets 32-byte lines and at least one line. The record is changed afterwards to
        // claim less, so the memory stays larger than the record says.
        TestImage img(
            8, std::max(c.height, 1), 0, 1, 8, [](int, int, int) { return 7u; }, 32);
        img.record.linePitch = c.pitch;
        img.record.height = c.height;
        prnu_profile_t profile;
        profile.measure(img.record);
        profile.fitAll(5);
        // False in all four cases: 8 pixels need 24 bytes, the first three pitches fall short and
        // the fourth has no lines. fitAll and table must still cope with the unmeasured profile.
        EXPECT_EQ(profile.ready(), c.pitch >= 24 && c.height > 0) << c.pitch;
        EXPECT_TRUE(profile.table().empty()) << c.pitch;
    }
}

}  // namespace
