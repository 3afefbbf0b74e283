#pragma once

#include "facetracking/core/FaceShape.h"

#include <cstdint>
#include <random>
#include <vector>

// Trains FaceShape's stages on training faces: each face's crop as its detection cut it and as
// boxes moved a little off it cut it (a detection of another size, a followed quad), with the
// light and focus changed. Boxes moved by a fifth of their side were tried and cost more on
// near boxes than they mended on far ones (tools/facemodel/README.md). Each stage
// is a ridge least-squares fit, every person weighted the same, its ridge chosen by leaving
// folds of people out; the next stage starts where the previous leaves every crop. A fixed
// seed: the same faces give the same file byte for byte.
class ShapeTrainer
{
public:
    // Moved boxes a face, near the detection's box.
    static constexpr int kMoves = 20;
    struct Move
    {
        double shift;   // of the box's width, each way
        double scale;   // of the box's size, each way
        double degrees; // roll, each way
    };
    static constexpr Move kMove{0.06, 0.08, 6};
    static constexpr int kFolds = 6;

    enum class Kind { Detection, Moved };
    struct Sample
    {
        cv::Mat crop;    // 8-bit 128x128
        PointList truth; // the landmarks in it
        int person = 0;
        Kind kind = Kind::Detection;
        bool largeBox = false; // a detection box of kLargeBox pixels or more
    };
    static constexpr int kLargeBox = 100;

    explicit ShapeTrainer(std::uint32_t seed = 20261221);

    // A face of `person` in the 8-bit grey `frame`, found in `box`, its landmarks (frame pixels).
    void add(const cv::Mat &frame, cv::Rect box, const PointList &landmarks, int person);
    const std::vector<Sample> &samples() const { return m_samples; }

    // The stages from the people `use` marks (every one when empty); `log` prints each stage's
    // ridge and fit.
    FaceShape train(const std::vector<bool> &use = {}, bool log = false) const;

    // Trains without a sixth of the people in turn and prints the error over the eye distance of
    // the people left out, at the model points and after the stages, by kind of crop.
    void validate() const;

private:
    Sample moved(const cv::Mat &frame, cv::Rect box, const PointList &landmarks, const Move &move);
    double uniform(double low, double high);

    std::mt19937 m_random;
    std::vector<Sample> m_samples;
};
