#pragma once

#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/legacy/GaborJet.h"

#include <opencv2/core.hpp>

#include <vector>

// A set of Gabor masks (single-channel float images) with the parameters of each, in the same
// order. Masks 2i and 2i + 1 give the real and imaginary parts of a jet's coefficient i.
struct JetMasks
{
    std::vector<cv::Mat> masks;
    std::vector<GaborParams> params;

    void clear();
};

// A size x size float mask: a Gabor kernel without normalisation, centred at size / 2 (half a
// pixel off the middle pixel for an odd size); empty for a size of 0 or less.
cv::Mat makeGaborMask(double wavelength, double orientation, double phase, double aspect, double sigma, int size);

// The correlation of `mask` centred on (column, row) of `image`, as the core's convolvePoint.
double convolvePoint(int column, int row, const cv::Mat &image, const cv::Mat &mask);

// The jet of `image` (float, one channel) at (x, y), rounded to the nearest pixel: one
// coefficient per pair of masks. No coefficients for an empty set or one whose two lists
// differ in length. Values that are not finite are reported on standard output and kept.
GaborJet extractJet(double x, double y, const cv::Mat &image, const JetMasks &masks);
