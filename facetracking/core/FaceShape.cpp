/*
 * Refines four landmarks in a face crop by running learned linear maps one after another, and
 * loads and saves those maps. fit takes the crop's gradients once; each stage then turns the
 * windows around the current points into histograms, multiplies them by its map and adds the
 * result to the points, so the next stage looks where this one left off. loadShared makes one
 * attempt per process and publishes a successful result through an atomic pointer, which shared
 * reads without a lock.
 */
#include "facetracking/core/FaceShape.h"

#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/ModelStreams.h"
#include "platform/SystemLog.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>

namespace {
constexpr char kMagic[4] = {'T', 'F', 'S', 'H'};
constexpr std::int32_t kVersion = 1;

// sharedShape owns the object and sharedPointer publishes it. sharedStatus is written inside the
// call_once and read after it, so it needs no lock; it starts as failed, so the failure branch
// need not set it.
std::once_flag sharedOnce;
std::unique_ptr<FaceShape> sharedShape;
std::atomic<const FaceShape *> sharedPointer{nullptr};
std::int32_t sharedStatus = FaceCoreCheck::kStatusFailed;

// One point's histogram scaled to unit length with no bin above kClip of it, so that one hard
// edge (a spectacle frame, the crop's border) does not outweigh the rest of the window.
void normalise(float *h)
{
    // The first pass scales to unit length and clips, the second restores unit length, so a bin
    // can end above kClip. Two bins of 3 and 4 become 0.6 and 0.8, are both cut to 0.2, and end at
    // about 0.71 each.
    for (int pass = 0; pass < 2; ++pass) {
        double sum = 0;
        for (int i = 0; i < FaceShape::kPerPoint; ++i)
            sum += double(h[i]) * h[i];
        // An empty window stays all zero instead of dividing by zero; the negated test also
        // catches NaN.
        if (!(sum > 0))
            return;
        const float scale = float(1 / std::sqrt(sum));
        for (int i = 0; i < FaceShape::kPerPoint; ++i)
            h[i] = pass == 0 ? std::min(h[i] * scale, FaceShape::kClip) : h[i] * scale;
    }
}
} // namespace

FaceShape::Edges FaceShape::edgesOf(const cv::Mat &crop8)
{
    Edges edges;
    if (crop8.empty() || crop8.channels() != 1)
        return edges;
    // Float output keeps negative gradients, which 8 bits would cut to 0, and cartToPolar needs
    // float input. Aperture 1 is a plain central difference without smoothing.
    cv::Mat gx, gy;
    cv::Sobel(crop8, gx, CV_32F, 1, 0, 1);
    cv::Sobel(crop8, gy, CV_32F, 0, 1, 1);
    cv::cartToPolar(gx, gy, edges.magnitude, edges.direction);
    return edges;
}

void FaceShape::features(const Edges &edges, const PointList &points, float radius, float *out)
{
    // out needs room for 4 * 128 + 1 = 513 floats. It is filled before any return, so even a crop
    // without edges gives a valid vector. The closing 1 lets a map add a constant offset.
    std::fill(out, out + kFeatures, 0.0f);
    out[kFeatures - 1] = 1;
    if (edges.magnitude.empty() || !(radius > 0))
        return;
    const int cols = edges.magnitude.cols, rows = edges.magnitude.rows;
    // For radius 32 a cell is 16 pixels wide. The Gaussian's deviation equals the radius, so an
    // edge one radius away still counts exp(-0.5), about 0.61.
    const float cell = 2 * radius / kCells, spread = 2 * radius * radius;
    const float perRadian = float(kDirections / (2 * CV_PI));
    for (size_t k = 0; k < points.size() && k < size_t(kPoints); ++k) {
        float *h = out + k * kPerPoint;
        const cv::Point2f p = points[k];
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        // Clamped as floats first: a point far off the crop has an empty window.
        const int x0 = int(std::ceil(std::clamp(p.x - radius, 0.0f, float(cols))));
        // With 128 columns, p.x 500 and radius 32 give x0 = 128 and x1 = 127, so the loop does not
        // run.
        const int x1 = int(std::floor(std::clamp(p.x + radius, -1.0f, float(cols - 1))));
        const int y0 = int(std::ceil(std::clamp(p.y - radius, 0.0f, float(rows))));
        const int y1 = int(std::floor(std::clamp(p.y + radius, -1.0f, float(rows - 1))));
        for (int y = y0; y <= y1; ++y) {
            const float *magnitude = edges.magnitude.ptr<float>(y), *direction = edges.direction.ptr<float>(y);
            const float dy = float(y) - p.y;
            // Cell coordinates with the cells' centres on whole numbers: each edge is shared between
            // the two nearest cells across and down, and the two nearest directions.
            const float cy = dy / cell + kCells / 2.0f - 0.5f;
            // floor, not a cast, because cy can be negative. At radius 32, dy 0 gives cy 1.5,
            // split evenly between rows 1 and 2; dy -32 gives -0.5, where half goes to row 0 and
            // the half for row -1 is dropped below.
            const int iy = int(std::floor(cy));
            const float fy = cy - float(iy);
            for (int x = x0; x <= x1; ++x) {
                if (magnitude[x] <= 0)
                    continue;
                const float dx = float(x) - p.x;
                const float w = magnitude[x] * std::exp(-(dx * dx + dy * dy) / spread);
                const float cx = dx / cell + kCells / 2.0f - 0.5f;
                const int ix = int(std::floor(cx));
                const float fx = cx - float(ix);
                const float o = direction[x] * perRadian;
                const int io = int(std::floor(o));
                const float fo = o - float(io);
                // Directions wrap round: 6.0 radians gives o of about 7.64, so bin 7 gets 0.36 of
                // the weight and bin 0 gets 0.64. The modulo also covers an angle that rounds up
                // to bin 8.
                const int o0 = ((io % kDirections) + kDirections) % kDirections, o1 = (o0 + 1) % kDirections;
                for (int a = 0; a < 2; ++a) {
                    const int yy = iy + a;
                    if (yy < 0 || yy >= kCells)
                        continue;
                    const float wy = w * (a ? fy : 1 - fy);
                    for (int b = 0; b < 2; ++b) {
                        const int xx = ix + b;
                        if (xx < 0 || xx >= kCells)
                            continue;
                        const float wxy = wy * (b ? fx : 1 - fx);
                        // Order is cell row, cell column, direction: row 2, column 1 starts at (2
                        // * 4 + 1) * 8 = 72. The columns of the maps follow this order, so
                        // changing it invalidates stored maps.
                        float *bins = h + (yy * kCells + xx) * kDirections;
                        bins[o0] += wxy * (1 - fo);
                        bins[o1] += wxy * fo;
                    }
                }
            }
        }
        normalise(h);
    }
}

void FaceShape::setStage(int stage, const cv::Mat &map)
{
    // A wrong stage number or size is ignored silently, and the stage keeps its earlier map.
    if (stage < 0 || stage >= kStages || map.rows != kOutputs || map.cols != kFeatures)
        return;
    map.convertTo(m_maps[size_t(stage)], CV_32F);
}

PointList FaceShape::fit(const cv::Mat &crop8, PointList start, int fromStage, int toStage) const
{
    if (start.size() != size_t(kPoints) || crop8.empty())
        return start;
    const Edges edges = edgesOf(crop8);
    std::vector<float> x(kFeatures);
    for (int s = std::max(0, fromStage); s < std::min(toStage, kStages); ++s) {
        const cv::Mat &map = m_maps[size_t(s)];
        // A stage without a map moves nothing, so a shape with no maps returns start unchanged.
        if (map.empty())
            continue;
        // Computed before the points move, so all eight outputs of a stage rest on the same
        // positions.
        features(edges, start, kRadii[size_t(s)], x.data());
        for (int o = 0; o < kOutputs; ++o) {
            const float *row = map.ptr<float>(o);
            double d = 0;
            for (int f = 0; f < kFeatures; ++f)
                d += double(row[f]) * x[size_t(f)];
            // Output 5, for example, is the y of point 2. The sum is not clamped to the crop;
            // features copes with points outside it.
            cv::Point2f &p = start[size_t(o / 2)];
            (o % 2 ? p.y : p.x) += float(d);
        }
    }
    return start;
}

bool FaceShape::read(std::istream &in)
{
    const std::optional<std::string> body = ModelStreams::checkedBody(in, kMagic);
    if (!body)
        return false;
    std::istringstream s(*body);
    // Sizes must equal the constants this code is built with, in the order write puts them.
    for (const std::int32_t expected : {kVersion, std::int32_t(kStages), std::int32_t(kPoints),
                                        std::int32_t(kPerPoint), std::int32_t(kOutputs)}) {
        if (ModelStreams::readInt32LE(s) != expected)
            return false;
    }
    for (const float radius : kRadii) {
        // An exact match is meant: a map only fits histograms taken at its own radius. A short
        // file yields an empty optional, which also compares unequal.
        if (ModelStreams::readFloatLE(s) != radius)
            return false;
    }
    // Filled aside and assigned at the end, so a failure halfway leaves m_maps whole.
    std::array<cv::Mat, kStages> maps;
    for (cv::Mat &map : maps) {
        map.create(kOutputs, kFeatures, CV_32F);
        for (int o = 0; o < kOutputs; ++o) {
            for (int f = 0; f < kFeatures; ++f) {
                const std::optional<float> value = ModelStreams::readFloatLE(s);
                // One NaN weight would make a point NaN, and it would stay so through the later
                // stages.
                if (!value || !std::isfinite(*value))
                    return false;
                map.at<float>(o, f) = *value;
            }
        }
    }
    if (s.peek() != std::char_traits<char>::eof())
        return false;
    m_maps = maps;
    return true;
}

void FaceShape::write(std::ostream &out) const
{
    std::ostringstream s;
    s.write(kMagic, sizeof kMagic);
    for (const std::int32_t value : {kVersion, std::int32_t(kStages), std::int32_t(kPoints), std::int32_t(kPerPoint),
                                     std::int32_t(kOutputs)})
        ModelStreams::writeInt32LE(s, value);
    for (const float radius : kRadii)
        ModelStreams::writeFloatLE(s, radius);
    for (const cv::Mat &map : m_maps) {
        for (int o = 0; o < kOutputs; ++o) {
            // An unset stage is stored as zeros and reads back as a map that moves nothing.
            for (int f = 0; f < kFeatures; ++f)
                ModelStreams::writeFloatLE(s, map.empty() ? 0.0f : map.at<float>(o, f));
        }
    }
    ModelStreams::writeChecked(out, s.str());
}

std::int32_t FaceShape::loadShared(const std::string &path)
{
    // Concurrent callers wait here until the load ends. A failed read is final too: later calls do
    // not try again, even with another path.
    std::call_once(sharedOnce, [&path] {
        auto shape = std::make_unique<FaceShape>();
        std::ifstream in(path, std::ios::binary);
        if (in.is_open() && shape->read(in)) {
            sharedShape = std::move(shape);
            sharedStatus = FaceCoreCheck::kStatusOk;
            // Stored last with release, pairing with the acquire in shared, so a thread that sees
            // the pointer also sees the filled maps.
            sharedPointer.store(sharedShape.get(), std::memory_order_release);
        } else {
            SystemLog::format("Could not read the face shape \"%s\"; new faces are placed without it.", path.c_str());
        }
    });
    return sharedStatus;
}

const FaceShape *FaceShape::shared()
{
    return sharedPointer.load(std::memory_order_acquire);
}

std::string FaceShape::pathBeside(const std::string &modelPath)
{
    // "models/ft.dat" gives "models/ftshape.dat"; a bare "ft.dat" gives "ftshape.dat".
    const size_t slash = modelPath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : modelPath.substr(0, slash + 1)) + "ftshape.dat";
}
