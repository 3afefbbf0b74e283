#pragma once

#include <opencv2/core.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// One Gabor kernel's parameters. The binary form is 60 packed little-endian bytes in this order.
struct GaborParams {
    double wavelength = 0;  // lambda, the wave period in pixels
    double orientation = 0; // theta, the wave's direction in radians
    double phase = 0;       // phi, the wave's phase offset in radians
    double aspect = 0;      // gamma, the aspect ratio of the Gaussian envelope
    double sigma = 0;       // the envelope's width in pixels
    int size = 0;           // the kernel image's width and height (odd)
    double kx = 0;          // 2 pi cos(theta) / lambda
    double ky = 0;          // 2 pi sin(theta) / lambda
};

// The 80 Gabor kernels every jet is computed from: five scales, eight orientations, two phases.
// Kernels 2i and 2i+1 differ only in phase and give jet coefficient i. The trained model is
// compared coefficient by coefficient with jets of these kernels, so the built-in table and the
// kernel formula must not change (not even the fourth orientation, 1.170897, which lies off the
// even grid). A complete bank is never changed, so any number of threads may read it.
class GaborKernelBank
{
public:
    // The built-in bank.
    GaborKernelBank();

    // The built-in bank of the process, built on first use and shared read-only.
    static const GaborKernelBank &shared();

    // An N x N float kernel, normalised to mean 0 and standard deviation 1.
    static cv::Mat makeKernel(const GaborParams &params);

    // Empties the bank.
    void clear();

    // Text form: the count, then per record wavelength, orientation, phase, aspect, sigma, size.
    // A missing or damaged record fails the read and leaves the bank empty.
    bool readText(std::istream &in);
    void writeText(std::ostream &out) const;
    // Binary form: int32 count, then the 60-byte records (kx and ky as stored).
    bool readBinary(std::istream &in);
    void writeBinary(std::ostream &out) const;
    // One 60-byte record; nothing when it is short or unusable (a size that is not odd and at
    // most 1001, a wavelength or sigma of 0, a value that is not finite).
    static std::optional<GaborParams> readBinaryRecord(std::istream &in);
    static void writeBinaryRecord(std::ostream &out, const GaborParams &params);

    // Image dumps for inspection: every kernel as "mask%02d.png" in `folder` (32 * v + 127), and
    // the 16 largest into a temporary folder whose path is logged.
    bool saveAll(const std::string &folder) const;
    void showLast() const;

    int count = 0;
    std::vector<cv::Mat> kernels;
    std::vector<GaborParams> params;

    // The kernels of the pairs laid out for a jet's single pass over the image: consecutive
    // pairs of one size form a group, cut into runs of kRun kernels (zero-padded at the end),
    // each run stored tap by tap with its kRun values side by side. Built with the kernels.
    static constexpr int kRun = 8;
    struct TapGroup {
        int firstKernel = 0; // the group's first kernel (always even)
        int kernelCount = 0; // an even number of kernels, all of `size`
        int size = 0;
        std::vector<float> taps; // [run][row][column][kRun]
    };
    std::vector<TapGroup> tapGroups;

private:
    void setRecords(std::vector<GaborParams> records);
    void buildTapGroups();
};
