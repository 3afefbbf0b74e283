#pragma once

#include <opencv2/core.hpp>

#include <iosfwd>
#include <vector>

class GaborKernelBank;

// The image around one point described by the responses of a kernel bank's pairs: one complex
// coefficient per pair (40 for the built-in bank), with magnitudes and phases. Jets are compared
// by magnitude, by phase at a displacement, and by estimating the displacement that best aligns
// them; that estimate is how far the tracker moves a landmark. A complete jet is only read, so
// any number of threads may compare it at once.
class Jet
{
public:
    // An empty jet on `bank`, which must outlive it.
    explicit Jet(const GaborKernelBank *bank);

    void Allocate(int n);
    // The jet of a one-channel float image at the pixel nearest (x, y), trunc(v + 0.5) per
    // coordinate.
    void Extract(const cv::Mat &image, double x, double y);
    // The jets of one image at several pixels, each exactly as Extract computes it there, in
    // one pass over the kernels (much faster than one Extract per pixel). jets[i] receives the
    // jet at pixels[i] on its own bank.
    static void ExtractAll(const cv::Mat &image, const std::vector<cv::Point> &pixels, Jet *const *jets);
    void ComputeMagnitudePhase();

    double MagnitudeSimilarity(const Jet &other) const;
    double PhaseSimilarity(const Jet &other, double dx, double dy) const;
    // Displacement estimates: (dx, dy) receives the displacement that moves `other` onto this
    // jet, the result is the phase similarity there. Both jets must have the same length.
    double DEPredictiveStep(const Jet &other, double &dx, double &dy) const;
    double DEPredictiveIter(const Jet &other, double &dx, double &dy) const;
    double DELocalSearch(const Jet &other, double &dx, double &dy) const;

    // Text form: the (real, imaginary) pairs on one line, six decimals, C locale. Binary form:
    // the pairs as little-endian doubles. The readers fail on a short or damaged jet.
    bool ReadText(std::istream &in);
    void WriteText(std::ostream &out) const;
    bool ReadBinary(std::istream &in);
    void WriteBinary(std::ostream &out) const;

    int length = 0;
    std::vector<double> realPart;  // responses to kernels 2i (phase pi/4)
    std::vector<double> imagPart;  // responses to kernels 2i+1 (phase 3 pi/4)
    std::vector<double> magnitude;
    std::vector<double> phase;     // in [-pi/2, 3 pi/2)
    double energy = 0;             // the sum of the squared magnitudes
    const GaborKernelBank *kernelBank;

private:
    struct Normal;
    Normal normalEquations(const Jet &other) const;
    void solve(const Normal &n, double phiX, double phiY, double &dx, double &dy) const;
};
