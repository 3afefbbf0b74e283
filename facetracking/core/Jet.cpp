/*
 * Computes jets, the responses of a kernel bank's pairs at image points, and compares them. Points
 * inside the image go through extractGrouped when the bank's tap groups allow it, which correlates
 * up to four points at once; other points are convolved kernel by kernel. Extraction and the
 * stream readers fill realPart and imagPart and then call ComputeMagnitudePhase, since the
 * comparisons work on the derived magnitudes, phases and energy. The displacement estimates turn
 * phase differences into pixels through the wave vectors and return the PhaseSimilarity at the
 * displacement they settle on.
 */
#include "facetracking/core/Jet.h"

#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/ModelStreams.h"
#include "facetracking/core/cvUtils.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>

namespace {
constexpr const char *kSource = "FaceCore2/Jet";
const double kPi = 2.0 * std::acos(0.0);

// Brings an angle into [-pi, pi] by whole turns: 3.5 becomes 3.5 - 2 pi = -2.783. Two stored
// phases differ by less than a full turn, but DEPredictiveIter also subtracts a displacement term,
// so more than one turn may be needed.
double wrapPhase(double d)
{
    while (d > kPi)
        d -= 2.0 * kPi;
    while (d < -kPi)
        d += 2.0 * kPi;
    return d;
}

constexpr int kRun = GaborKernelBank::kRun;
// correlateRun spells out its four points p0 to p3, so this number cannot change without changing
// that loop.
constexpr int kPoints = 4; // points correlated in one pass over the kernel taps

typedef float RunFloats __attribute__((vector_size(kRun * sizeof(float))));
typedef double RunDoubles __attribute__((vector_size(kRun * sizeof(double))));

// The correlations of one run of kRun kernels of size n at kPoints points: `taps` holds the run
// tap by tap, `origins` the top-left pixel of each point's n x n patch (rows `stride` floats
// apart). Each tap's values are loaded once for all the points, which keeps the bank's 0.7 MB
// of taps from being read once per point. The float products are added in double as
// convolvePoint adds them; only the order of the additions differs. Built for AVX-512 and AVX2
// beside the baseline; the loader picks the widest the processor has. Not under
// ThreadSanitizer, which would instrument the loader's chooser, run before it starts.
#ifndef __SANITIZE_THREAD__
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void correlateRun(const float *taps, int n, const float *const *origins, size_t stride, double (*sums)[kRun])
{
    RunDoubles acc[kPoints] = {};
    for (int r = 0; r < n; ++r) {
        const float *t = taps + static_cast<size_t>(r) * n * kRun;
        const float *p0 = origins[0] + r * stride;
        const float *p1 = origins[1] + r * stride;
        const float *p2 = origins[2] + r * stride;
        const float *p3 = origins[3] + r * stride;
        for (int c = 0; c < n; ++c, t += kRun) {
            RunFloats k;
            // Copied rather than read through a vector pointer, because the taps lie in a plain
            // float vector that need not be aligned for RunFloats.
            std::memcpy(&k, t, sizeof k);
            // The product is rounded to float before it is widened; widening the factors first
            // would give slightly different sums from convolvePoint's.
            acc[0] += __builtin_convertvector(k * p0[c], RunDoubles);
            acc[1] += __builtin_convertvector(k * p1[c], RunDoubles);
            acc[2] += __builtin_convertvector(k * p2[c], RunDoubles);
            acc[3] += __builtin_convertvector(k * p3[c], RunDoubles);
        }
    }
    std::memcpy(sums, acc, sizeof acc);
}

// False when buildTapGroups left out a pair of unequal sizes; the grouped pass would then leave
// that pair's coefficients at 0.
bool coversEveryPair(const GaborKernelBank &bank)
{
    int covered = 0;
    for (const GaborKernelBank::TapGroup &group : bank.tapGroups)
        covered += group.kernelCount;
    return covered == bank.count / 2 * 2;
}

// The coefficients of `jets` at `pixels` (all inside `image`) through the bank's tap groups.
// The image is bordered with zeros: a tap on a zero adds nothing, exactly as a tap outside the
// image that convolvePoint skips.
void extractGrouped(const GaborKernelBank &bank, const cv::Mat &image, const std::vector<cv::Point> &pixels,
                    const std::vector<Jet *> &jets)
{
    // Half the largest kernel, 38 pixels for size 77, so that a patch centred on any pixel of the
    // image stays inside the padded one.
    int margin = 0;
    for (const GaborKernelBank::TapGroup &group : bank.tapGroups)
        margin = std::max(margin, (group.size - 1) / 2);
    cv::Mat padded;
    cv::copyMakeBorder(image, padded, margin, margin, margin, margin, cv::BORDER_CONSTANT, cv::Scalar(0));
    const size_t stride = padded.step1();
    for (size_t first = 0; first < pixels.size(); first += kPoints) {
        // Ten pixels make batches of 4, 4 and 2.
        const size_t count = std::min<size_t>(kPoints, pixels.size() - first);
        for (const GaborKernelBank::TapGroup &group : bank.tapGroups) {
            const int n = group.size;
            const int half = (n - 1) / 2;
            const float *origins[kPoints];
            for (size_t k = 0; k < kPoints; ++k) {
                // Unused slots repeat the last point; their sums are dropped.
                const cv::Point p = pixels[first + std::min(k, count - 1)];
                // Puts the kernel's centre on the point. With margin 38 and size 19, half is 9,
                // and the pixel (0, 0) has its patch start at (29, 29), its centre at (38, 38) in
                // the padded image.
                origins[k] = padded.ptr<float>(p.y + margin - half) + (p.x + margin - half);
            }
            const size_t runSize = static_cast<size_t>(n) * n * kRun;
            double sums[kPoints][kRun];
            for (int k = 0; k < group.kernelCount; k += kRun) {
                correlateRun(group.taps.data() + static_cast<size_t>(k / kRun) * runSize, n, origins, stride, sums);
                for (size_t point = 0; point < count; ++point) {
                    Jet &jet = *jets[first + point];
                    // The second bound drops the lanes that only hold the zero padding of a
                    // group's last run.
                    for (int j = 0; j < kRun && k + j < group.kernelCount; ++j) {
                        // A group starts at an even kernel, so parity tells the real from the
                        // imaginary part: kernel 37 goes to imagPart[18].
                        const int kernel = group.firstKernel + k + j;
                        (kernel % 2 == 0 ? jet.realPart : jet.imagPart)[kernel / 2] = sums[point][j];
                    }
                }
            }
        }
    }
}

// Fills a jet of its bank's length with (real, imaginary) pairs read by `read`.
template <typename ReadNumber>
bool readPairs(Jet &jet, std::istream &in, ReadNumber read)
{
    // The length comes from the bank, as the stream holds none, so a jet must be read on a bank
    // with as many pairs as the one it was written from. After a failed read the magnitudes and
    // energy are still 0.
    jet.Allocate(jet.kernelBank->count / 2);
    for (int i = 0; i < jet.length; ++i) {
        const std::optional<double> re = read(in);
        const std::optional<double> im = re ? read(in) : std::nullopt;
        if (!im)
            return false;
        jet.realPart[i] = *re;
        jet.imagPart[i] = *im;
    }
    jet.ComputeMagnitudePhase();
    return true;
}
}

// The weighted normal equations of the phase differences: weights a_i a'_i on the squared
// wave vectors.
struct Jet::Normal {
    double xx = 0, xy = 0, yy = 0;
    double det() const { return xx * yy - xy * xy; }
};

Jet::Jet(const GaborKernelBank *bank)
    : kernelBank(bank)
{
}

// Sizes the arrays and zeroes them, so nothing from an earlier use of the jet survives.
void Jet::Allocate(int n)
{
    length = n;
    realPart.assign(n, 0.0);
    imagPart.assign(n, 0.0);
    magnitude.assign(n, 0.0);
    phase.assign(n, 0.0);
    energy = 0;
}

void Jet::Extract(const cv::Mat &image, double x, double y)
{
    Jet *self = this;
    // The cast truncates toward zero: 12.5 gives pixel 13 and 12.4 gives 12, but -1.2 gives 0,
    // which is still inside the image.
    ExtractAll(image, {cv::Point(static_cast<int>(x + 0.5), static_cast<int>(y + 0.5))}, &self);
}

void Jet::ExtractAll(const cv::Mat &image, const std::vector<cv::Point> &pixels, Jet *const *jets)
{
    // The grouped pass walks the image through float pointers with a stride counted in floats, so
    // another element type would be misread.
    FaceCoreCheck::require(image.type() == CV_32FC1, "Jet::Extract", kSource, "img->depth==32");
    std::vector<cv::Point> grouped;
    std::vector<Jet *> groupedJets;
    for (size_t i = 0; i < pixels.size(); ++i) {
        Jet &jet = *jets[i];
        jet.Allocate(jet.kernelBank->count / 2);
        const cv::Point p = pixels[i];
        // One grouped pass serves a single bank, that of jets[0]; a jet on another bank takes the
        // slower path below, with its own kernels.
        if (p.x >= 0 && p.y >= 0 && p.x < image.cols && p.y < image.rows && jet.kernelBank == jets[0]->kernelBank
            && coversEveryPair(*jet.kernelBank)) {
            grouped.push_back(p);
            groupedJets.push_back(&jet);
            continue;
        }
        // Far outside the image, or a bank with pairs of unequal sizes: kernel by kernel.
        for (int k = 0; k < jet.length; ++k) {
            jet.realPart[k] = convolvePoint(p, image, jet.kernelBank->kernels[2 * k]);
            jet.imagPart[k] = convolvePoint(p, image, jet.kernelBank->kernels[2 * k + 1]);
        }
    }
    if (!grouped.empty())
        extractGrouped(*groupedJets[0]->kernelBank, image, grouped, groupedJets);
    // Runs after both paths, because the grouped jets receive their coefficients only in the call
    // above.
    for (size_t i = 0; i < pixels.size(); ++i)
        jets[i]->ComputeMagnitudePhase();
}

// Must run again after realPart or imagPart change. The phase covers one turn from -pi / 2: re =
// im = -1 gives pi + pi / 4 = 5 pi / 4, where atan2 would give -3 pi / 4. A coefficient of 0 gets
// phase pi / 2 and, having magnitude 0, no weight in the comparisons.
void Jet::ComputeMagnitudePhase()
{
    energy = 0;
    for (int i = 0; i < length; ++i) {
        const double re = realPart[i];
        const double im = imagPart[i];
        magnitude[i] = std::sqrt(re * re + im * im);
        if (re > 0)
            phase[i] = std::atan(im / re);
        else if (re < 0)
            phase[i] = kPi + std::atan(im / re);
        else
            phase[i] = im >= 0 ? kPi / 2 : -kPi / 2;
        energy += magnitude[i] * magnitude[i];
    }
}

// The cosine between the two magnitude vectors, so scaling one jet's contrast leaves it unchanged.
// The loop runs over this jet's length, so the other must be at least as long.
double Jet::MagnitudeSimilarity(const Jet &other) const
{
    double product = 0, own = 0, theirs = 0;
    for (int i = 0; i < length; ++i) {
        product += magnitude[i] * other.magnitude[i];
        own += magnitude[i] * magnitude[i];
        theirs += other.magnitude[i] * other.magnitude[i];
    }
    return product / std::sqrt(own * theirs);
}

// Each coefficient counts by the product of its magnitudes and by how well the displacement
// explains its phase difference. With kx = pi / 2, a difference of pi / 2 and dx = 1, the cosine
// is 1. Dividing by the energies keeps the result within -1 to 1.
double Jet::PhaseSimilarity(const Jet &other, double dx, double dy) const
{
    double sum = 0;
    for (int i = 0; i < length; ++i) {
        // The two kernels of a pair differ only in phase, so the even one's wave vector serves for
        // both.
        const GaborParams &k = kernelBank->params[2 * i];
        sum += magnitude[i] * other.magnitude[i]
               * std::cos((phase[i] - other.phase[i]) - (k.kx * dx + k.ky * dy));
    }
    return sum / std::sqrt(energy * other.energy);
}

// Depends on the magnitudes and wave vectors but not on the displacement, which is why
// DEPredictiveIter builds it only once.
Jet::Normal Jet::normalEquations(const Jet &other) const
{
    Normal n;
    for (int i = 0; i < length; ++i) {
        const GaborParams &k = kernelBank->params[2 * i];
        const double w = magnitude[i] * other.magnitude[i];
        n.xx += w * k.kx * k.kx;
        n.xy += w * k.kx * k.ky;
        n.yy += w * k.ky * k.ky;
    }
    return n;
}

// Cramer's rule for the 2 by 2 system. With xx = 2, xy = 0, yy = 4 and phi = (1, 2), d is 8 and
// the result (0.5, 0.5). A determinant of 0, as when the weights are all 0, leaves the direction
// undetermined and yields no displacement.
void Jet::solve(const Normal &n, double phiX, double phiY, double &dx, double &dy) const
{
    const double d = n.det();
    if (d != 0) {
        dx = (n.yy * phiX - n.xy * phiY) / d;
        dy = (n.xx * phiY - n.xy * phiX) / d;
    } else {
        dx = 0;
        dy = 0;
    }
}

// A single weighted least-squares fit of the displacement to the wrapped phase differences. A
// wrapped phase is unambiguous only up to half a wavelength, so a coefficient of wavelength 4
// misleads the fit beyond 2 pixels along its wave.
double Jet::DEPredictiveStep(const Jet &other, double &dx, double &dy) const
{
    FaceCoreCheck::require(length == other.length, "Jet::DEPredictiveStep", kSource, "j2 && length == j2->length");
    const Normal n = normalEquations(other);
    double phiX = 0, phiY = 0;
    for (int i = 0; i < length; ++i) {
        const GaborParams &k = kernelBank->params[2 * i];
        const double w = magnitude[i] * other.magnitude[i];
        const double delta = wrapPhase(phase[i] - other.phase[i]);
        phiX += w * k.kx * delta;
        phiY += w * k.ky * delta;
    }
    solve(n, phiX, phiY, dx, dy);
    return PhaseSimilarity(other, dx, dy);
}

// Repeats the fit on what the current estimate leaves unexplained, starting from (0, 0) whatever
// dx and dy held. Wrapping the remainder anew lets the fine scales correct themselves: at
// wavelength 4 a shift of 3 pixels first looks like -1, but once the estimate is 2 the remainder
// reads +1.
double Jet::DEPredictiveIter(const Jet &other, double &dx, double &dy) const
{
    FaceCoreCheck::require(length == other.length, "Jet::DEPredictiveIter", kSource, "j2 && length == j2->length");
    const Normal n = normalEquations(other);
    dx = 0;
    dy = 0;
    for (int iteration = 0; iteration < 8; ++iteration) {
        double phiX = 0, phiY = 0;
        for (int i = 0; i < length; ++i) {
            const GaborParams &k = kernelBank->params[2 * i];
            const double w = magnitude[i] * other.magnitude[i];
            const double delta = wrapPhase(phase[i] - other.phase[i] - (k.kx * dx + k.ky * dy));
            phiX += w * k.kx * delta;
            phiY += w * k.ky * delta;
        }
        double stepX = 0, stepY = 0;
        solve(n, phiX, phiY, stepX, stepY);
        dx += stepX;
        dy += stepY;
        // Stops once a step is shorter than about 0.032 pixels, the root of 0.001; that last step
        // is already added.
        if (stepX * stepX + stepY * stepY < 0.001)
            break;
    }
    return PhaseSimilarity(other, dx, dy);
}

// Hill climbing on PhaseSimilarity in diagonal half-pixel steps, using no wave-vector fit. Four
// rounds reach at most 2 pixels along each axis.
double Jet::DELocalSearch(const Jet &other, double &dx, double &dy) const
{
    dx = 0;
    dy = 0;
    double best = PhaseSimilarity(other, 0, 0);
    const double offsets[4][2] = {{0.5, 0.5}, {0.5, -0.5}, {-0.5, -0.5}, {-0.5, 0.5}};
    for (int iteration = 0; iteration < 4; ++iteration) {
        // The centre is held fixed for the round, so the four neighbours are tried around one
        // point even after dx and dy have moved to a better one.
        const double cx = dx;
        const double cy = dy;
        bool improved = false;
        for (const auto &o : offsets) {
            const double s = PhaseSimilarity(other, cx + o[0], cy + o[1]);
            if (s > best) {
                best = s;
                dx = cx + o[0];
                dy = cy + o[1];
                improved = true;
            }
        }
        if (!improved)
            break;
    }
    return best;
}

bool Jet::ReadText(std::istream &in)
{
    return readPairs(*this, in, ModelStreams::readDouble);
}

// A space goes between numbers but not after the last, and an empty jet writes just the newline.
void Jet::WriteText(std::ostream &out) const
{
    for (int i = 0; i < length; ++i) {
        if (i > 0)
            out.put(' ');
        ModelStreams::writeDouble(out, realPart[i]);
        out.put(' ');
        ModelStreams::writeDouble(out, imagPart[i]);
    }
    out.put('\n');
}

bool Jet::ReadBinary(std::istream &in)
{
    return readPairs(*this, in, ModelStreams::readDoubleLE);
}

// Only the pairs are written, 16 bytes each or 640 for 40 pairs; magnitudes, phases and energy are
// computed again on reading.
void Jet::WriteBinary(std::ostream &out) const
{
    for (int i = 0; i < length; ++i) {
        ModelStreams::writeDoubleLE(out, realPart[i]);
        ModelStreams::writeDoubleLE(out, imagPart[i]);
    }
}
