/*
 * Builds a bank of Gabor kernels from the built-in table or from a text or binary stream, and
 * writes it back. Whatever the source, the parameter records end in setRecords, which renders one
 * kernel per record and then lays equal-sized pairs out as tap groups, so that params, kernels,
 * count and tapGroups stay in step. One pair of reader templates serves both formats, with
 * TextForm or BinaryForm supplying the number readers and the source of the wave vectors. A read
 * empties the bank first and fills it only once the whole list of records has passed the checks.
 */
#include "facetracking/core/GaborKernelBank.h"

#include "facetracking/core/ModelStreams.h"
#include "facetracking/core/cvUtils.h"
#include "platform/SystemLog.h"

#include <opencv2/imgcodecs.hpp>

#include <QDir>

#include <cmath>
#include <istream>
#include <ostream>

namespace {
const double kPi = 2.0 * std::acos(0.0);

// Bounds that a kernel file must respect; the built-in table uses up to 77 pixels.
constexpr int kMaxKernelSize = 1001;
constexpr int kMaxKernelCount = 10000;

// The loop order fixes each kernel's index: 2 * (8 * scale + orientation) + phase. Scale 1,
// orientation 3, phase 0 gives kernel 22, hence jet coefficient 11. Phase must stay innermost to
// keep the two kernels of a pair adjacent, and scale outermost to keep equal sizes consecutive for
// buildTapGroups.
std::vector<GaborParams> builtInRecords()
{
    struct Scale {
        double wavelength, sigma;
        int size;
    };
    const Scale scales[5] = {
        {4.0, 3.0, 19}, {5.656854, 4.2375, 29}, {8.0, 6.0, 39}, {11.313709, 8.352814, 53}, {16.0, 12.0, 77},
    };
    // The fourth orientation is 1.170897, not 3 pi / 8: the trained model was made with it.
    const double orientations[8] = {0.0, 0.392699, 0.785398, 1.170897, 1.570796, 1.963495, 2.356194, 2.748894};
    const double phases[2] = {0.785398, 2.356194};

    std::vector<GaborParams> records;
    records.reserve(80);
    for (const Scale &s : scales) {
        for (double orientation : orientations) {
            for (double phase : phases) {
                GaborParams p;
                p.wavelength = s.wavelength;
                p.orientation = orientation;
                p.phase = phase;
                p.aspect = 1.0;
                p.sigma = s.sigma;
                p.size = s.size;
                records.push_back(p);
            }
        }
    }
    return records;
}

// The phase change per pixel of displacement along x and y, by which jets turn phase differences
// into pixels. For wavelength 4 and orientation 0 it is (pi / 2, 0): one pixel along x is a
// quarter turn.
void computeWaveVector(GaborParams &p)
{
    p.kx = 2.0 * kPi * std::cos(p.orientation) / p.wavelength;
    p.ky = 2.0 * kPi * std::sin(p.orientation) / p.wavelength;
}

// Wavelength and sigma are divisors in makeKernel, so neither may be 0. An odd size gives the
// kernel a centre pixel, which a jet places on its point through (size - 1) / 2.
bool isUsable(const GaborParams &p)
{
    return p.size > 0 && p.size <= kMaxKernelSize && (p.size & 1) && p.wavelength != 0.0 && p.sigma != 0.0;
}

// A count of 0 passes and yields an empty bank; a negative or oversized one is refused before any
// record is read.
bool isUsableCount(int count)
{
    return count >= 0 && count <= kMaxKernelCount;
}

// The text form has no wave vectors (they are computed); the binary form stores them.
struct TextForm {
    static std::optional<int> integer(std::istream &in) { return ModelStreams::readInt(in); }
    static std::optional<double> number(std::istream &in) { return ModelStreams::readDouble(in); }
    static bool waveVector(std::istream &, GaborParams &p)
    {
        computeWaveVector(p);
        return true;
    }
};

// The fields in the order writeBinaryRecord writes them: five doubles, the int32 size, then kx and
// ky, which makes 5 * 8 + 4 + 2 * 8 = 60 bytes.
struct BinaryForm {
    static std::optional<int> integer(std::istream &in) { return ModelStreams::readInt32LE(in); }
    static std::optional<double> number(std::istream &in) { return ModelStreams::readDoubleLE(in); }
    static bool waveVector(std::istream &in, GaborParams &p)
    {
        const std::optional<double> kx = number(in);
        const std::optional<double> ky = number(in);
        if (!kx || !ky)
            return false;
        p.kx = *kx;
        p.ky = *ky;
        return true;
    }
};

// One record; nothing when a field is missing or the record is unusable.
template <typename Form>
std::optional<GaborParams> readRecord(std::istream &in)
{
    GaborParams p;
    for (double *field : {&p.wavelength, &p.orientation, &p.phase, &p.aspect, &p.sigma}) {
        const std::optional<double> value = Form::number(in);
        if (!value)
            return std::nullopt;
        *field = *value;
    }
    const std::optional<int> size = Form::integer(in);
    if (!size)
        return std::nullopt;
    p.size = *size;
    // waveVector runs before the check: in the binary form its 16 bytes belong to the record, and
    // in the text form a wavelength of 0 only yields values that are dropped with the record.
    if (!Form::waveVector(in, p) || !isUsable(p))
        return std::nullopt;
    return p;
}

// The count and the records; nothing when any of them is missing or unusable.
template <typename Form>
std::optional<std::vector<GaborParams>> readRecords(std::istream &in)
{
    const std::optional<int> n = Form::integer(in);
    if (!n || !isUsableCount(*n))
        return std::nullopt;
    std::vector<GaborParams> records;
    for (int k = 0; k < *n; ++k) {
        std::optional<GaborParams> p = readRecord<Form>(in);
        if (!p)
            return std::nullopt;
        records.push_back(*p);
    }
    return records;
}
}

GaborKernelBank::GaborKernelBank()
{
    // The table carries no wave vectors and setRecords does not compute them, so they are filled
    // in before the records are moved on.
    std::vector<GaborParams> records = builtInRecords();
    for (GaborParams &p : records)
        computeWaveVector(p);
    setRecords(std::move(records));
}

const GaborKernelBank &GaborKernelBank::shared()
{
    // A function-local static is initialised once even when several threads make the first call;
    // the others wait until the bank is complete.
    static const GaborKernelBank bank;
    return bank;
}

// A cosine wave under a Gaussian envelope, both measured in axes turned by the orientation: xr
// runs along the wave, yr across it. The final normalisation takes out the mean, so a patch of
// even brightness gives a response of about 0.
cv::Mat GaborKernelBank::makeKernel(const GaborParams &params)
{
    const int n = params.size;
    cv::Mat raw(n, n, CV_32F);
    const double half = n / 2.0;
    const double cosTheta = std::cos(params.orientation);
    const double sinTheta = std::sin(params.orientation);
    const double aspect2 = params.aspect * params.aspect;
    const double twoSigma2 = 2.0 * params.sigma * params.sigma;
    // Samples sit at c - N/2, half a pixel off the pixel centres; the trained model relies on it.
    for (int r = 0; r < n; ++r) {
        float *row = raw.ptr<float>(r);
        for (int c = 0; c < n; ++c) {
            const double x = c - half;
            const double y = r - half;
            const double xr = x * cosTheta + y * sinTheta;
            const double yr = y * cosTheta - x * sinTheta;
            // For size 19, wavelength 4, sigma 3, orientation 0 and phase pi / 4, the middle pixel
            // (9, 9) has x = y = -0.5: the envelope is exp(-0.5 / 18) = 0.973 and the wave cos(-pi
            // / 4 + pi / 4) = 1.
            const double value = std::exp(-(xr * xr + aspect2 * yr * yr) / twoSigma2)
                                 * std::cos(2.0 * kPi * xr / params.wavelength + params.phase);
            row[c] = static_cast<float>(value);
        }
    }
    return ZeroMeanOneStdDev(raw);
}

void GaborKernelBank::clear()
{
    count = 0;
    kernels.clear();
    params.clear();
    tapGroups.clear();
}

// The order matters: buildTapGroups reads count, params and kernels, so all three must already
// describe the new records.
void GaborKernelBank::setRecords(std::vector<GaborParams> records)
{
    params = std::move(records);
    count = static_cast<int>(params.size());
    kernels.clear();
    kernels.reserve(params.size());
    for (const GaborParams &p : params)
        kernels.push_back(makeKernel(p));
    buildTapGroups();
}

void GaborKernelBank::buildTapGroups()
{
    tapGroups.clear();
    const int used = count / 2 * 2; // a jet reads pairs only
    for (int first = 0; first < used;) {
        TapGroup group;
        group.firstKernel = first;
        group.size = params[first].size;
        // Both bounds are even, so testing end < used also covers params[end + 1].
        int end = first;
        while (end < used && params[end].size == group.size && params[end + 1].size == group.size)
            end += 2;
        if (end == first) {
            // A pair whose two kernels differ in size cannot share a pass; never in the
            // built-in bank, and a jet then correlates it kernel by kernel.
            first += 2;
            continue;
        }
        group.kernelCount = end - first;
        const int n = group.size;
        const int runs = (group.kernelCount + kRun - 1) / kRun;
        // The zero fill supplies the padding: with 10 kernels there are two runs, and the last six
        // lanes of the second stay 0.
        group.taps.assign(static_cast<size_t>(runs) * n * n * kRun, 0.0f);
        for (int k = 0; k < group.kernelCount; ++k) {
            // Points at the kernel's lane in its run's first tap; later taps follow kRun floats
            // apart. Kernel 11 of a group lands in run 1, lane 3.
            float *run = group.taps.data() + static_cast<size_t>(k / kRun) * n * n * kRun + k % kRun;
            const cv::Mat &kernel = kernels[first + k];
            for (int r = 0; r < n; ++r) {
                const float *row = kernel.ptr<float>(r);
                for (int c = 0; c < n; ++c)
                    run[(static_cast<size_t>(r) * n + c) * kRun] = row[c];
            }
        }
        tapGroups.push_back(std::move(group));
        first = end;
    }
}

bool GaborKernelBank::readText(std::istream &in)
{
    clear();
    std::optional<std::vector<GaborParams>> records = readRecords<TextForm>(in);
    if (!records)
        return false;
    setRecords(std::move(*records));
    return true;
}

// Single spaces separate the numbers and a newline follows the last record. Wave vectors are left
// out because reading computes them again.
void GaborKernelBank::writeText(std::ostream &out) const
{
    ModelStreams::writeInt(out, count);
    out.put(' ');
    for (int k = 0; k < count; ++k) {
        const GaborParams &p = params[k];
        for (double value : {p.wavelength, p.orientation, p.phase, p.aspect, p.sigma}) {
            ModelStreams::writeDouble(out, value);
            out.put(' ');
        }
        ModelStreams::writeInt(out, p.size);
        out.put(k + 1 < count ? ' ' : '\n');
    }
}

bool GaborKernelBank::readBinary(std::istream &in)
{
    clear();
    std::optional<std::vector<GaborParams>> records = readRecords<BinaryForm>(in);
    if (!records)
        return false;
    setRecords(std::move(*records));
    return true;
}

void GaborKernelBank::writeBinary(std::ostream &out) const
{
    ModelStreams::writeInt32LE(out, count);
    for (const GaborParams &p : params)
        writeBinaryRecord(out, p);
}

std::optional<GaborParams> GaborKernelBank::readBinaryRecord(std::istream &in)
{
    return readRecord<BinaryForm>(in);
}

// kx and ky are written as they stand in the record, and reading takes them back without
// recomputing them.
void GaborKernelBank::writeBinaryRecord(std::ostream &out, const GaborParams &p)
{
    for (double value : {p.wavelength, p.orientation, p.phase, p.aspect, p.sigma})
        ModelStreams::writeDoubleLE(out, value);
    ModelStreams::writeInt32LE(out, p.size);
    ModelStreams::writeDoubleLE(out, p.kx);
    ModelStreams::writeDoubleLE(out, p.ky);
}

bool GaborKernelBank::saveAll(const std::string &folder) const
{
    bool ok = true;
    for (int k = 0; k < count; ++k) {
        const std::string path = cv::format("%s/mask%02d.png", folder.c_str(), k);
        // imwrite stands left of && so that the remaining kernels are still written after one
        // fails.
        ok = cv::imwrite(path, floatImageTo8U(kernels[k])) && ok;
    }
    return ok;
}

void GaborKernelBank::showLast() const
{
    const QString folder = QDir::temp().filePath(QStringLiteral("tandrel-gabor-kernels"));
    QDir().mkpath(folder);
    const std::string path = folder.toStdString();
    // With 80 kernels this starts at 64, the first of the 77-pixel scale; with fewer than 16 it
    // starts at 0.
    for (int k = std::max(0, count - 16); k < count; ++k)
        cv::imwrite(cv::format("%s/mask%02d.png", path.c_str(), k), floatImageTo8U(kernels[k]));
    SystemLog::format("Gabor kernels %d to %d written to %s", std::max(0, count - 16), count - 1, path.c_str());
}
