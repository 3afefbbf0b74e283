/*
 * Turns complex filter responses into magnitude and phase and compares two jets by them.
 * computeMagnitudePhase has to run before either comparison, since both read the derived lists and
 * not the real and imaginary parts. jetPhaseSimilarity scores the phases as they stand;
 * DEPredictiveIter4 first solves for the displacement that best explains the phase differences,
 * applies it to a copy of j2's phases and scores the result.
 */
#include "facetracking/legacy/GaborJet.h"

#include "facetracking/core/FaceCoreCheck.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kTwoPi = 6.28318530717958;
constexpr double kHalfPi = 1.570796326794895;

double similarity(const std::vector<double> &m1, const std::vector<double> &m2, const std::vector<double> &p1,
                  const std::vector<double> &p2, int n)
{
    double sum = 0, e1 = 0, e2 = 0;
    for (int i = 0; i < n; ++i) {
        sum += m1[size_t(i)] * m2[size_t(i)] * std::cos(p1[size_t(i)] - p2[size_t(i)]);
        e1 += m1[size_t(i)] * m1[size_t(i)];
        e2 += m2[size_t(i)] * m2[size_t(i)];
    }
    const double norm = std::sqrt(e1 * e2);
    return norm > 0 ? sum / norm : 0.0;
}

// params is not looked at, so DEPredictiveIter4 checks its size itself.
bool complete(const GaborJet &jet)
{
    const size_t n = size_t(std::max(jet.length, 0));
    return jet.realPart.size() >= n && jet.imagPart.size() >= n && jet.magnitude.size() >= n
           && jet.phase.size() >= n;
}

} // namespace

void GaborJet::resize(int n)
{
    length = std::max(n, 0);
    for (std::vector<double> *list : {&realPart, &imagPart, &magnitude, &phase})
        list->resize(size_t(length), 0.0);
}

void computeMagnitudePhase(GaborJet &jet)
{
    if (!complete(jet))
        jet.resize(jet.length);
    for (size_t i = 0; i < size_t(jet.length); ++i) {
        const double a = jet.realPart[i], b = jet.imagPart[i];
        jet.magnitude[i] = std::sqrt(a * a + b * b);
        // atan covers only the right half plane, so a negative a adds half a turn: a = b = -1
        // gives 5pi/4. A coefficient of 0 gets pi/2, which has no effect in the sums because its
        // magnitude is 0.
        if (a == 0)
            jet.phase[i] = b >= 0 ? kHalfPi : -kHalfPi;
        else if (a > 0)
            jet.phase[i] = std::atan(b / a);
        else
            jet.phase[i] = std::atan(b / a) + kPi;
    }
}

double jetPhaseSimilarity(const GaborJet &j1, const GaborJet &j2)
{
    if (!FaceCoreCheck::check(complete(j1) && complete(j2) && j2.length >= j1.length, "jetPhaseSimilarity",
                              "facetracking/legacy/GaborJet", "j2.length >= j1.length"))
        return FaceCoreCheck::kNoMatch;
    return similarity(j1.magnitude, j2.magnitude, j1.phase, j2.phase, j1.length);
}

double DEPredictiveIter4(const GaborJet &j1, const GaborJet &j2, double &dx, double &dy)
{
    dx = 0;
    dy = 0;
    const int n = j1.length;
    if (n <= 0 || j2.length != n || !complete(j1) || !complete(j2) || j1.params.size() < size_t(2 * n)
        || j2.params.size() < size_t(2 * n))
        return 0;

    std::vector<double> phase = j2.phase;
    double totalX = 0, totalY = 0;
    for (int stage = 1; stage <= 5; ++stage) {
        double gxx = 0, gxy = 0, gyy = 0, px = 0, py = 0;
        // The window widens from the end of the lists: for n = 40 it starts at 32, 24, 16, 8 and
        // 0. A shorter jet reaches 0 sooner and repeats the full range.
        for (int i = std::max(n - 8 * stage, 0); i < n; ++i) {
            double d = j1.phase[size_t(i)] - phase[size_t(i)];
            // Stepping by whole turns would never end for a value that is not finite, and
            // would take long for a huge one.
            if (!std::isfinite(d))
                d = 0;
            else if (std::abs(d) > 64 * kPi)
                d = std::remainder(d, kTwoPi);
            // A phase is known only up to whole turns, so the smallest difference is taken: 3pi/2
            // becomes -pi/2.
            while (d > kPi)
                d -= kTwoPi;
            while (d < -kPi)
                d += kTwoPi;
            const double w = j1.magnitude[size_t(i)] * j2.magnitude[size_t(i)];
            const double kx = j1.params[size_t(2 * i)].kx, ky = j1.params[size_t(2 * i)].ky;
            // Sums for a least-squares fit of d to kx * sx + ky * sy, weighted by both magnitudes.
            gxx += w * kx * kx;
            gxy += w * kx * ky;
            gyy += w * ky * ky;
            px += w * kx * d;
            py += w * ky * d;
        }
        // Zero when the wave vectors share one direction or the weights vanish; the stage then
        // adds no step. Terms (1, 0) with d = 0.5 and (0, 2) with d = 0.4, both of weight 1, give
        // det = 4, sx = 0.5, sy = 0.2.
        const double det = gxx * gyy - gxy * gxy;
        const double sx = det != 0 ? (gyy * px - gxy * py) / det : 0.0;
        const double sy = det != 0 ? (gxx * py - gxy * px) / det : 0.0;
        totalX += sx;
        totalY += sy;
        // All phases move, not just this stage's, so the next stage measures only what is left and
        // the steps add up.
        for (int i = 0; i < n; ++i)
            phase[size_t(i)] += sx * j2.params[size_t(2 * i)].kx + sy * j2.params[size_t(2 * i)].ky;
    }
    dx = totalX;
    dy = totalY;
    return similarity(j1.magnitude, j2.magnitude, j1.phase, phase, n);
}
