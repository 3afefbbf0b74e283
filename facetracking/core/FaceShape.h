#pragma once

#include "facetracking/core/cvUtils.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

// Where a face's four landmarks lie in its 128x128 crop, learned: stages of linear maps, each
// from histograms of the crop's edge directions about the current points to the points'
// remaining displacement. The jets' one estimate reaches a few pixels from where it starts; a
// coarse stage sees a window of the face wide enough to move a point by a fifth of the crop.
// Read from "ftshape.dat" beside "ft.dat"; once read it is only read.
class FaceShape
{
public:
    static constexpr int kStages = 5;
    static constexpr int kPoints = 4;
    static constexpr int kCells = 4, kDirections = 8;
    static constexpr int kPerPoint = kCells * kCells * kDirections;
    // Every point's histogram, then a constant.
    static constexpr int kFeatures = kPoints * kPerPoint + 1;
    static constexpr int kOutputs = 2 * kPoints;
    // Canonical pixels: half the side of each stage's window.
    static constexpr std::array<float, kStages> kRadii{32, 24, 16, 12, 8};
    // A histogram's share past which one strong edge stops counting more.
    static constexpr float kClip = 0.2f;

    // A crop's edges, taken once for all stages: magnitude, and direction in radians [0, 2 pi).
    struct Edges
    {
        cv::Mat magnitude, direction;
    };
    static Edges edgesOf(const cv::Mat &crop8);
    // The kFeatures values at `points` (kPoints of them) for a window of `radius`.
    static void features(const Edges &edges, const PointList &points, float radius, float *out);

    // Stage `stage`'s map: kOutputs rows (x then y of each point) of kFeatures, CV_32F.
    void setStage(int stage, const cv::Mat &map);
    const cv::Mat &stage(int stage) const { return m_maps[size_t(stage)]; }

    // `start` (kPoints canonical points in the 8-bit 128x128 grey `crop8`) moved by stages
    // [fromStage, toStage); `start` as it was for another count of points or an empty crop.
    PointList fit(const cv::Mat &crop8, PointList start, int fromStage = 0, int toStage = kStages) const;

    // Binary form, little-endian: "TFSH", version, stage, point, feature and output counts, the
    // radii, the maps, and an FNV-1a sum of every byte before it. A read that fails (a short or
    // damaged file, other sizes) leaves the stages as they were.
    bool read(std::istream &in);
    void write(std::ostream &out) const;

    // The process-wide shape: the first call reads `path` and logs a failure; later calls return
    // the status of that load (FaceCoreCheck::kStatusOk or kStatusFailed). Null until a load
    // succeeded.
    static std::int32_t loadShared(const std::string &path);
    static const FaceShape *shared();
    // "ftshape.dat" in the folder of the model file `modelPath`.
    static std::string pathBeside(const std::string &modelPath);

private:
    std::array<cv::Mat, kStages> m_maps;
};
