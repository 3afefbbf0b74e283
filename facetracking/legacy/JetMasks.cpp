/*
 * Builds Gabor masks and samples an image with them to make a jet. extractJet correlates each pair
 * of masks at one pixel, stores the results as real and imaginary parts and then derives magnitude
 * and phase, which the jet comparisons read.
 */
#include "facetracking/legacy/JetMasks.h"

#include "facetracking/core/cvUtils.h"

#include <cmath>
#include <cstdio>

void JetMasks::clear()
{
    masks.clear();
    params.clear();
}

cv::Mat makeGaborMask(double wavelength, double orientation, double phase, double aspect, double sigma, int size)
{
    if (size <= 0)
        return cv::Mat();
    cv::Mat mask(size, size, CV_32FC1);
    // For size 5 this is 2.5, so the offsets run from -2.5 to 1.5.
    const double centre = size / 2.0;
    const double c = std::cos(orientation), s = std::sin(orientation);
    for (int r = 0; r < size; ++r) {
        float *row = mask.ptr<float>(r);
        for (int col = 0; col < size; ++col) {
            const double u = col - centre, v = r - centre;
            // xr runs along the wave and yr across it; aspect scales the decay across. sigma and
            // wavelength are divisors below and must not be 0.
            const double xr = u * c + v * s;
            const double yr = v * c - u * s;
            row[col] = float(std::exp((xr * xr + aspect * aspect * yr * yr) / (-2.0 * sigma * sigma))
                             * std::cos(6.28318530717958 * xr / wavelength + phase));
        }
    }
    return mask;
}

double convolvePoint(int column, int row, const cv::Mat &image, const cv::Mat &mask)
{
    // The cv::Point argument selects the core's overload, so this does not call itself.
    return convolvePoint(cv::Point(column, row), image, mask);
}

GaborJet extractJet(double x, double y, const cv::Mat &image, const JetMasks &masks)
{
    GaborJet jet;
    if (!masks.masks.empty() && masks.masks.size() == masks.params.size()) {
        // Halving drops an unpaired last mask: five masks give two coefficients.
        jet.resize(int(masks.masks.size() / 2));
        jet.params = masks.params;
        const int column = int(x + 0.5), row = int(y + 0.5);
        const auto report = [](const char *name, double value) {
            if (!std::isfinite(value))
                std::printf("ERROR: Not Finite - %10s:%5f <%10s,%10s,%3d>\n", name, value, "JetMasks.cpp",
                            "extractJet", __LINE__);
        };
        for (size_t i = 0; i < size_t(jet.length); ++i) {
            jet.realPart[i] = convolvePoint(column, row, image, masks.masks[2 * i]);
            report("jet.realPart[i]", jet.realPart[i]);
            jet.imagPart[i] = convolvePoint(column, row, image, masks.masks[2 * i + 1]);
            report("jet.imagPart[i]", jet.imagPart[i]);
        }
        computeMagnitudePhase(jet);
    }
    // The position is kept unrounded, although the sampling used the nearest pixel.
    jet.x = float(x);
    jet.y = float(y);
    return jet;
}
