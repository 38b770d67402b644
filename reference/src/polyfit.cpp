// Least-squares fit with orthogonal polynomials (three-term recurrence) and
// the static-target profile built on it.
#include "core.h"

#include <algorithm>
#include <cmath>

namespace quillfen {

// Fits y over x = 0..m, where m + 1 is the number of values. The polynomials are orthogonal on
// these points, so each coefficient stands alone, and the fit can stop at any degree without
// recomputing the lower ones.
int OrthoPolyFit::fit(const std::vector<double>& y, int requestedDegree) {
    std::fill(std::begin(alpha_), std::end(alpha_), 0.0);
    std::fill(std::begin(c_), std::end(c_), 0.0);
    std::fill(std::begin(beta_), std::end(beta_), 0.0);
    degree_ = 0;
    if (y.empty()) {
        last_ = -1;
        tolerance_ = 0.0;
        return degree_;
    }
    const int m = static_cast<int>(y.size()) - 1;
    last_ = m;
    // m + 1 points determine at most degree m: three values with a requested degree of 5 are
    // fitted with degree 2. A negative request becomes 0.
    const int limit = std::max(0, std::min({requestedDegree, kMaxDegree, m}));
    // Allows a squared error of 0.01 per point, a root mean square of 0.1: for 1000 values the fit
    // stops once the residual is below 10.
    tolerance_ = (m + 1) * 0.1 * 0.1;
    const size_t count = y.size();

    double sumY = 0.0;
    for (double v : y) sumY += v;
    c_[0] = sumY / double(count);
    double residual = 0.0;
    for (double v : y) residual += (v - c_[0]) * (v - c_[0]);
    // Set before the early returns below. Coefficients not reached stay zero, so evaluate adds
    // nothing for them.
    degree_ = limit;

    if (limit < 1 || residual < tolerance_) {
        return degree_;
    }
    alpha_[1] = double(m) / 2.0;  // mean of 0..m
    std::vector<double> pPrev2(count, 1.0), pPrev(count), pNext(count);
    double dPrev2 = double(m + 1), dPrev = 0.0, py = 0.0;
    for (size_t i = 0; i < count; ++i) {
        pPrev[i] = double(i) - alpha_[1];
        dPrev += pPrev[i] * pPrev[i];
        py += pPrev[i] * y[i];
    }
    c_[1] = py / dPrev;
    // Orthogonality lets the squared error shrink by c * c * d, with no need to evaluate the fit
    // at each point again.
    residual -= c_[1] * c_[1] * dPrev;

    if (limit < 2 || residual < tolerance_) {
        return degree_;
    }
    for (int k = 2; k <= limit; ++k) {
        double xpp = 0.0;
        // alpha and beta are chosen so that the next polynomial is orthogonal to the previous two,
        // and thereby to all lower ones.
        for (size_t i = 0; i < count; ++i) xpp += double(i) * pPrev[i] * pPrev[i];
        alpha_[k] = xpp / dPrev;
        beta_[k] = dPrev / dPrev2;
        double d = 0.0;
        py = 0.0;
        for (size_t i = 0; i < count; ++i) {
            pNext[i] = (double(i) - alpha_[k]) * pPrev[i] - beta_[k] * pPrev2[i];
            d += pNext[i] * pNext[i];
            py += pNext[i] * y[i];
        }
        c_[k] = py / d;
        residual -= c_[k] * c_[k] * d;
        // The two swaps rotate the buffers: the current polynomial becomes the older one, the new
        // one becomes current, and the oldest storage is reused.
        std::swap(pPrev2, pPrev);
        std::swap(pPrev, pNext);
        dPrev2 = dPrev;
        dPrev = d;
        if (residual < tolerance_) {
            degree_ = k;
            break;
        }
    }
    return degree_;
}

// Repeats the recurrence of fit with the stored alpha and beta. The values 0, 2, 4 give alpha 1
// and coefficients 2 and 2, so x = 2 yields 2 + 2 * (2 - 1) = 4.
double OrthoPolyFit::evaluate(double x) const {
    double p0 = 1.0;
    double p1 = x - alpha_[1];
    double s = c_[0] + c_[1] * p1;
    for (int k = 2; k <= degree_; ++k) {
        const double pk = (x - alpha_[k]) * p1 - beta_[k] * p0;
        s += c_[k] * pk;
        p0 = p1;
        p1 = pk;
    }
    return s;
}

// Averages each column over the full image height. Pixels are taken in pairs of six bytes, so even
// and odd pixels of each colour get separate profiles. After an unusable image ready_ stays false
// and the profiles are empty.
void prnu_profile_t::measure(const quillfenImage& image) {
    ready_ = false;
    for (auto& v : raw_) v.clear();
    for (auto& v : fitted_) v.clear();
    // Every plane reads three bytes per pixel; a line shorter than that
    // (grey or 16-bit images) has no colour profile.
    if (image.pixels == nullptr || image.height < 1 || image.width < 1 ||
        int64_t(image.linePitch) < 3 * int64_t(image.width)) {
        return;
    }
    // Planes 0 and 1 are the same colour in the even and the odd pixel, and likewise 2 and 3, 4
    // and 5. The second table swaps the outer colours, so plane numbers mean the same colour for
    // both sample orders.
    static constexpr int kRgb[6] = {0, 3, 1, 4, 2, 5};
    static constexpr int kBgr[6] = {2, 5, 1, 4, 0, 3};
    const int* offsets = image.sampleLayout == 1 ? kRgb : kBgr;
    // An odd width leaves its last pixel out.
    const int64_t n = image.width / 2;
    for (int plane = 0; plane < 6; ++plane) {
        starts_[plane] = image.pixels + offsets[plane];
        raw_[plane].assign(size_t(n), 0.0);
        for (int64_t j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int64_t y = 0; y < image.height; ++y) {
                sum += starts_[plane][y * image.linePitch + 6 * j];
            }
            raw_[plane][size_t(j)] = sum / double(image.height);
        }
    }
    ready_ = true;
}

// Does nothing before a successful measure. The degree is held to 3..50 here, and fit lowers it
// further for short profiles.
void prnu_profile_t::fitAll(int32_t requestedDegree) {
    if (!ready_) {
        return;
    }
    const int degree = std::clamp(requestedDegree, 3, 50);
    for (int plane = 0; plane < 6; ++plane) {
        OrthoPolyFit fit;
        fit.fit(raw_[plane], degree);
        fitted_[plane].resize(raw_[plane].size());
        for (size_t j = 0; j < raw_[plane].size(); ++j) {
            fitted_[plane][j] = fit.evaluate(double(j));
        }
    }
}

// Emits six words per pixel pair: planes 0, 2, 4 for the even pixel, then 1, 3, 5 for the odd one.
// That undoes the grouping made by measure.
std::vector<uint16_t> prnu_profile_t::table() const {
    static constexpr int kOrder[6] = {0, 2, 4, 1, 3, 5};
    const size_t n = fitted_[0].size();
    std::vector<uint16_t> words;
    words.reserve(6 * n);
    for (size_t j = 0; j < n; ++j) {
        for (int plane : kOrder) {
            // Scaled values are cut, not rounded, and limited to 1023: 100 gives 426.25 and is
            // stored as 426, while 250 gives 1065.6 and is stored as 1023.
            const double v = fitted_[plane][j] * 4.2625;
            uint16_t w = 0;
            if (v > 1023.0) {
                w = 1023;
            } else if (v >= 0.0) {  // below 0 and NaN give 0
                w = static_cast<uint16_t>(v);
            }
            words.push_back(w);
        }
    }
    return words;
}

}  // namespace quillfen
