#include "facetracking/core/Jet.h"

#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/ModelStreams.h"
#include "facetracking/core/cvUtils.h"

#include <cmath>
#include <istream>
#include <ostream>

namespace {
constexpr const char *kSource = "FaceCore2/Jet";
const double kPi = 2.0 * std::acos(0.0);

double wrapPhase(double d)
{
    while (d > kPi)
        d -= 2.0 * kPi;
    while (d < -kPi)
        d += 2.0 * kPi;
    return d;
}

// Fills a jet of its bank's length with (real, imaginary) pairs read by `read`.
template <typename ReadNumber>
bool readPairs(Jet &jet, std::istream &in, ReadNumber read)
{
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
    Allocate(kernelBank->count / 2);
    const cv::Point pixel(static_cast<int>(x + 0.5), static_cast<int>(y + 0.5));
    for (int i = 0; i < length; ++i) {
        realPart[i] = convolvePoint(pixel, image, kernelBank->kernels[2 * i]);
        imagPart[i] = convolvePoint(pixel, image, kernelBank->kernels[2 * i + 1]);
    }
    ComputeMagnitudePhase();
}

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

double Jet::PhaseSimilarity(const Jet &other, double dx, double dy) const
{
    double sum = 0;
    for (int i = 0; i < length; ++i) {
        const GaborParams &k = kernelBank->params[2 * i];
        sum += magnitude[i] * other.magnitude[i]
               * std::cos((phase[i] - other.phase[i]) - (k.kx * dx + k.ky * dy));
    }
    return sum / std::sqrt(energy * other.energy);
}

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
        if (stepX * stepX + stepY * stepY < 0.001)
            break;
    }
    return PhaseSimilarity(other, dx, dy);
}

double Jet::DELocalSearch(const Jet &other, double &dx, double &dy) const
{
    dx = 0;
    dy = 0;
    double best = PhaseSimilarity(other, 0, 0);
    const double offsets[4][2] = {{0.5, 0.5}, {0.5, -0.5}, {-0.5, -0.5}, {-0.5, 0.5}};
    for (int iteration = 0; iteration < 4; ++iteration) {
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

void Jet::WriteBinary(std::ostream &out) const
{
    for (int i = 0; i < length; ++i) {
        ModelStreams::writeDoubleLE(out, realPart[i]);
        ModelStreams::writeDoubleLE(out, imagPart[i]);
    }
}
