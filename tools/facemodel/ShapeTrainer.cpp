/*
 * Collects face crops with their landmarks and fits a chain of linear maps that move a common set
 * of starting points onto those landmarks. add() stores the crop of the detection and randomly
 * moved copies of it. train() then repeats, for each stage, the same steps: features at the
 * current points, normal equations by fold, a ridge chosen on held-out people, and the points
 * moved on for the next stage. validate() runs train() on part of the people and measures the
 * rest. Only add() advances the random engine, so the order of its calls decides the crops.
 */
#include "ShapeTrainer.h"

#include "facetracking/core/FaceDetect.h"
#include "facetracking/core/FaceJets.h"
#include "facetracking/core/FaceTrack5.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

// Of the features' mean square: the ridges tried for each stage.
constexpr double kRidges[] = {0.003, 0.01, 0.03, 0.1, 0.3, 1, 3, 10, 30};

using Sample = ShapeTrainer::Sample;

// The points every crop starts from, in crop coordinates; floats, so that stages can move them by
// fractions of a pixel.
PointList modelStart()
{
    const std::vector<cv::Point> &points = FaceTrack5::modelPoints();
    return PointList(points.begin(), points.end());
}

// The features of samples `rows` at their `current` points (a row each), CV_32F.
cv::Mat featuresOf(const std::vector<Sample> &samples, const std::vector<size_t> &rows,
                   const std::vector<PointList> &current, float radius)
{
    // Row i belongs to rows[i] and current[i], not to sample i. Each index writes its own row
    // only, so the split between threads does not change the result.
    cv::Mat x(int(rows.size()), FaceShape::kFeatures, CV_32F);
    const int threads = cv::getNumThreads();
    cv::setNumThreads(std::min(4, std::max(1, cv::getNumberOfCPUs())));
    cv::parallel_for_(cv::Range(0, int(rows.size())), [&](const cv::Range &range) {
        for (int i = range.start; i < range.end; ++i) {
            const FaceShape::Edges edges = FaceShape::edgesOf(samples[rows[size_t(i)]].crop);
            FaceShape::features(edges, current[size_t(i)], radius, x.ptr<float>(i));
        }
    });
    // The thread count is global to OpenCV, so the caller's setting is put back.
    cv::setNumThreads(threads);
    return x;
}

// One stage's displacement of a row of features, as FaceShape::fit computes it.
void displace(const cv::Mat &map, const float *x, PointList &points)
{
    // Outputs alternate x and y: output 5 moves the y of point 2.
    for (int o = 0; o < FaceShape::kOutputs; ++o) {
        const float *row = map.ptr<float>(o);
        double d = 0;
        for (int f = 0; f < FaceShape::kFeatures; ++f)
            d += double(row[f]) * x[f];
        cv::Point2f &p = points[size_t(o / 2)];
        (o % 2 ? p.y : p.x) += float(d);
    }
}

// The weighted normal equations of some rows: X'WX and X'WY, in doubles.
struct Normal
{
    // Both are sums over rows, so folds can be added together and taken out again by subtraction,
    // which train() relies on.
    cv::Mat gram, cross;
};

Normal normalOf(const cv::Mat &x, const cv::Mat &y, const std::vector<double> &weights, const std::vector<int> &rows)
{
    cv::Mat xw(int(rows.size()), x.cols, CV_64F), yw(int(rows.size()), y.cols, CV_64F);
    for (size_t i = 0; i < rows.size(); ++i) {
        // The root goes on both factors, so each product carries the weight once: 0.25 scales x
        // and y by 0.5 each.
        const double root = std::sqrt(weights[size_t(rows[i])]);
        x.row(rows[i]).convertTo(xw.row(int(i)), CV_64F, root);
        y.row(rows[i]).convertTo(yw.row(int(i)), CV_64F, root);
    }
    Normal n;
    cv::gemm(xw, xw, 1, cv::noArray(), 0, n.gram, cv::GEMM_1_T);
    cv::gemm(xw, yw, 1, cv::noArray(), 0, n.cross, cv::GEMM_1_T);
    return n;
}

// The map (kFeatures x kOutputs) of the ridge fit: the ridge is a share of the features' mean
// square, so that it means the same at every stage; the constant is not held back.
cv::Mat solveRidge(const Normal &n, double ridge)
{
    // A plain Mat copy would share its data, and the ridge would end up in the caller's matrix.
    cv::Mat g = n.gram.clone();
    const int last = FaceShape::kFeatures - 1;
    double mean = 0;
    // The last feature is the constant and is left out here and below. With a mean diagonal of
    // 200, a ridge of 0.03 adds 6 to each other diagonal element.
    for (int f = 0; f < last; ++f)
        mean += g.at<double>(f, f) / last;
    for (int f = 0; f < last; ++f)
        g.at<double>(f, f) += ridge * mean;
    cv::Mat a;
    // Cholesky fails when the matrix is not positive definite; SVD still gives a solution then.
    if (!cv::solve(g, n.cross, a, cv::DECOMP_CHOLESKY))
        cv::solve(g, n.cross, a, cv::DECOMP_SVD);
    return a;
}

// The weighted squared error of `map` (kFeatures x kOutputs) on `rows`.
double errorOf(const cv::Mat &x, const cv::Mat &y, const std::vector<double> &weights, const std::vector<int> &rows,
               const cv::Mat &map)
{
    cv::Mat xr(int(rows.size()), x.cols, CV_64F);
    for (size_t i = 0; i < rows.size(); ++i)
        x.row(rows[i]).convertTo(xr.row(int(i)), CV_64F);
    const cv::Mat predicted = xr * map;
    // A sum, not a mean, so that train() can add up the folds' errors with each crop counted once.
    double sum = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        double e = 0;
        for (int o = 0; o < FaceShape::kOutputs; ++o) {
            const double d = double(y.at<float>(rows[i], o)) - predicted.at<double>(int(i), o);
            e += d * d;
        }
        sum += weights[size_t(rows[i])] * e;
    }
    return sum;
}

} // namespace

ShapeTrainer::ShapeTrainer(std::uint32_t seed)
    : m_random(seed)
{
}

// The engine's 32-bit value becomes a share in [0, 1): 2147483648 gives 0.5, the middle of the
// range.
double ShapeTrainer::uniform(double low, double high)
{
    // The engine's own output, not a distribution: its algorithm is the same in every library.
    return low + (high - low) * (double(m_random()) / 4294967296.0);
}

void ShapeTrainer::add(const cv::Mat &frame, cv::Rect box, const PointList &landmarks, int person)
{
    // A face that cannot be used is dropped before any random number is drawn.
    if (landmarks.size() != size_t(FaceShape::kPoints) || box.width <= 0 || box.height <= 0)
        return;
    Sample detected;
    detected.crop = FaceDetect::cropFace(frame, box);
    if (detected.crop.empty())
        return;
    // A landmark 16 pixels into a box 64 wide lies a quarter of the way across the crop. Width and
    // height scale separately.
    for (const cv::Point2f &p : landmarks)
        detected.truth.emplace_back((p.x - float(box.x)) * float(FaceJets::kSize) / float(box.width),
                                    (p.y - float(box.y)) * float(FaceJets::kSize) / float(box.height));
    detected.person = person;
    detected.largeBox = box.width >= kLargeBox;
    m_samples.push_back(detected);
    // With the detection's own crop this makes 21 samples a face.
    for (int k = 0; k < kMoves; ++k) {
        Sample s = moved(frame, box, landmarks, kMove);
        s.person = person;
        s.kind = Kind::Moved;
        s.largeBox = detected.largeBox;
        m_samples.push_back(std::move(s));
    }
}

ShapeTrainer::Sample ShapeTrainer::moved(const cv::Mat &frame, cv::Rect box, const PointList &landmarks,
                                         const Move &move)
{
    const double w = box.width, h = box.height;
    // The draws happen in the order written, and reordering them changes every crop made from the
    // same seed. A shift of 0.06 on a box 100 wide is up to 6 pixels each way.
    const double dx = uniform(-move.shift, move.shift) * w, dy = uniform(-move.shift, move.shift) * w;
    const double scale = 1 + uniform(-move.scale, move.scale);
    const double roll = uniform(-move.degrees, move.degrees) * CV_PI / 180;
    const double contrast = 1 + uniform(-0.4, 0.4), brightness = uniform(-20, 20), blur = uniform(0, 1.5);
    // Canonical (u, v) to the frame: the moved box's centre plus (u - 64, v - 64) scaled to the
    // box and rolled.
    const double half = 64, a = scale * w / 128, b = scale * h / 128, c = std::cos(roll), s = std::sin(roll);
    const cv::Point2d centre(box.x + w / 2 + dx, box.y + h / 2 + dy);
    // At u = v = 64 the terms with `half` cancel, leaving exactly the centre.
    const cv::Matx23d toFrame(c * a, -s * b, centre.x - half * (c * a - s * b), s * a, c * b,
                              centre.y - half * (s * a + c * b));
    Sample out;
    // WARP_INVERSE_MAP because the matrix already leads from crop to frame. What lies outside the
    // frame turns black.
    cv::warpAffine(frame, out.crop, toFrame, cv::Size(128, 128), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Matx23d toCrop;
    // Landmarks go the other way, from frame to crop, so they need the inverse.
    cv::invertAffineTransform(toFrame, toCrop);
    for (const cv::Point2f &p : landmarks)
        out.truth.emplace_back(toCrop * cv::Vec3d(p.x, p.y, 1));
    // Contrast turns about mid-grey: at 1.2 and no brightness, 128 becomes 153.6 - 25.6 = 128.
    // Results beyond 0 to 255 are clipped.
    out.crop.convertTo(out.crop, CV_8U, contrast, 128 * (1 - contrast) + brightness);
    // With an empty size OpenCV derives the kernel from the sigma, which must then be above zero.
    // A fifth of the draws fall below 0.3 and stay sharp.
    if (blur >= 0.3)
        cv::GaussianBlur(out.crop, out.crop, cv::Size(), blur);
    return out;
}

FaceShape ShapeTrainer::train(const std::vector<bool> &use, bool log) const
{
    // Indices into m_samples. The weights, folds, current points and matrix rows below are all
    // indexed by position in this list instead.
    std::vector<size_t> rows;
    std::map<int, int> count;
    for (size_t i = 0; i < m_samples.size(); ++i) {
        const int p = m_samples[i].person;
        if (use.empty() || (p >= 0 && size_t(p) < use.size() && use[size_t(p)])) {
            rows.push_back(i);
            ++count[p];
        }
    }
    FaceShape shape;
    if (rows.empty())
        return shape;
    // Folds of people in their order: a person's crops are never fitted and judged at once.
    std::map<int, int> foldOf;
    // The right side is evaluated first, so the size is the one before insertion: people 3, 7 and
    // 9 get folds 0, 1 and 2, and a seventh person fold 0 again.
    for (const auto &entry : count)
        foldOf[entry.first] = int(foldOf.size()) % kFolds;
    std::vector<double> weights;
    std::vector<std::vector<int>> folds(kFolds);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int p = m_samples[rows[i]].person;
        // A person's weights sum to 1: 21 crops weigh 1/21 each, 42 crops 1/42.
        weights.push_back(1.0 / count[p]);
        folds[size_t(foldOf[p])].push_back(int(i));
    }
    std::vector<PointList> current(rows.size(), modelStart());
    for (int stage = 0; stage < FaceShape::kStages; ++stage) {
        const cv::Mat x = featuresOf(m_samples, rows, current, FaceShape::kRadii[size_t(stage)]);
        cv::Mat y(x.rows, FaceShape::kOutputs, CV_32F);
        for (size_t i = 0; i < rows.size(); ++i) {
            for (int k = 0; k < FaceShape::kPoints; ++k) {
                // The target is what is still missing after the earlier stages, not the landmark
                // itself.
                const cv::Point2f d = m_samples[rows[i]].truth[size_t(k)] - current[i][size_t(k)];
                y.at<float>(int(i), 2 * k) = d.x;
                y.at<float>(int(i), 2 * k + 1) = d.y;
            }
        }
        std::vector<Normal> normals;
        Normal total;
        for (const std::vector<int> &fold : folds) {
            normals.push_back(normalOf(x, y, weights, fold));
            // Cloned because a later sum may be written into the existing buffer, which would
            // otherwise be the first fold's own.
            total.gram = total.gram.empty() ? normals.back().gram.clone() : total.gram + normals.back().gram;
            total.cross = total.cross.empty() ? normals.back().cross.clone() : total.cross + normals.back().cross;
        }
        // -1 means no error yet. On a tie the smaller ridge stays, as it is tried first.
        double bestRidge = kRidges[0], bestError = -1;
        for (const double ridge : kRidges) {
            double error = 0;
            for (size_t f = 0; f < folds.size(); ++f) {
                if (folds[f].empty())
                    continue;
                // Everything but fold f, without going through the samples again.
                const Normal rest{total.gram - normals[f].gram, total.cross - normals[f].cross};
                error += errorOf(x, y, weights, folds[f], solveRidge(rest, ridge));
            }
            if (bestError < 0 || error < bestError) {
                bestError = error;
                bestRidge = ridge;
            }
        }
        cv::Mat map;
        // The chosen ridge is refitted on all rows. The transpose gives a row per output, the
        // layout displace() reads.
        cv::Mat(solveRidge(total, bestRidge).t()).convertTo(map, CV_32F);
        shape.setStage(stage, map);
        double before = 0, after = 0, people = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            for (int o = 0; o < FaceShape::kOutputs; ++o)
                before += weights[i] * double(y.at<float>(int(i), o)) * y.at<float>(int(i), o);
            // Moves the points with the map as the shape holds it, so the next stage's features
            // and targets start from there.
            displace(shape.stage(stage), x.ptr<float>(int(i)), current[i]);
            for (int k = 0; k < FaceShape::kPoints; ++k) {
                const cv::Point2f d = m_samples[rows[i]].truth[size_t(k)] - current[i][size_t(k)];
                after += weights[i] * (double(d.x) * d.x + double(d.y) * d.y);
            }
            // Ends up as the number of people, which makes the printed errors averages over
            // people.
            people += weights[i];
        }
        if (log)
            std::printf("shape stage %d (radius %g): ridge %g, rms per coordinate %.2f to %.2f pixels (held out %.2f)\n",
                        stage, double(FaceShape::kRadii[size_t(stage)]), bestRidge,
                        std::sqrt(before / people / FaceShape::kOutputs), std::sqrt(after / people / FaceShape::kOutputs),
                        std::sqrt(bestError / people / FaceShape::kOutputs));
    }
    return shape;
}

void ShapeTrainer::validate() const
{
    int people = 0;
    for (const Sample &s : m_samples)
        people = std::max(people, s.person + 1);
    const char *labels[] = {"detections, boxes of 100 px or more", "detections, smaller boxes", "moved boxes"};
    struct Row
    {
        std::array<double, 4> start{}, fitted{};
        int n = 0;
    };
    Row table[3];
    for (int out = 0; out < kFolds; ++out) {
        std::vector<bool> use(size_t(people), true);
        bool any = false;
        // With 14 people, round 1 leaves out 1, 7 and 13.
        for (int p = out; p < people; p += kFolds) {
            use[size_t(p)] = false;
            any = true;
        }
        if (!any)
            continue;
        // train() splits the remaining people into folds of its own, so the ridge is chosen
        // without those left out.
        const FaceShape shape = train(use);
        for (const Sample &s : m_samples) {
            if (use[size_t(s.person)])
                continue;
            const PointList fitted = shape.fit(s.crop, modelStart());
            const PointList start = modelStart();
            // Both distances are in crop pixels, so the ratio does not depend on the face's size
            // in the frame.
            const double eyes = cv::norm(s.truth[1] - s.truth[0]);
            Row &row = table[s.kind == Kind::Detection ? (s.largeBox ? 0 : 1) : 2];
            for (size_t k = 0; k < 4; ++k) {
                row.start[k] += cv::norm(start[k] - s.truth[k]) / eyes;
                row.fitted[k] += cv::norm(fitted[k] - s.truth[k]) / eyes;
            }
            ++row.n;
        }
    }
    std::printf("the shape's stages, %d folds of people left out in turn; error / eye distance (%%): left eye, right "
                "eye, nose, mouth\n",
                kFolds);
    std::printf("%-38s %6s  %-26s  %s\n", "crops (people left out)", "n", "model points", "the stages");
    for (int r = 0; r < 3; ++r) {
        const Row &row = table[r];
        // A kind without crops prints zeros instead of dividing by zero.
        const double n = std::max(row.n, 1);
        std::printf("%-38s %6d  %5.1f %5.1f %5.1f %5.1f     %5.1f %5.1f %5.1f %5.1f\n", labels[r], row.n,
                    100 * row.start[0] / n, 100 * row.start[1] / n, 100 * row.start[2] / n, 100 * row.start[3] / n,
                    100 * row.fitted[0] / n, 100 * row.fitted[1] / n, 100 * row.fitted[2] / n,
                    100 * row.fitted[3] / n);
    }
}
