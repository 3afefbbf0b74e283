#pragma once

#include "facetracking/core/Jet.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// The training faces as a detection crops them, kept to say where a new face's nose and mouth
// lie: the jets' match at the landmarks hardly tells a turned head's nose tip from the cheek
// beside it, but the look of the whole crop tells which training faces are turned alike. Each
// view keeps its nose and mouth in canonical pixels and the jets' magnitudes at a grid of
// fixed points. Read from "ftviews.dat" beside "ft.dat"; once read it is only read.
class FaceViews
{
public:
    struct View
    {
        std::int32_t person = 0;
        // Cut from a box under kSoftBox pixels wide: the crop is scaled up and softer.
        bool soft = false;
        cv::Point2f nose, mouth;
        // Per grid point, kCoefficients magnitudes scaled to their largest = 255.
        std::vector<std::uint8_t> look;
    };

    // Canonical pixels where the look is taken: 7 by 7 points 12 apart over the face.
    static const std::vector<cv::Point> &grid();
    // The middle three of the bank's five scales: the finest varies with a crop's sharpness, the
    // coarsest with the background about the head.
    static constexpr int kFirstCoefficient = 8, kCoefficients = 24;
    // Frame pixels: a box narrower than this is a small face scaled up (a 320x240 camera's).
    static constexpr int kSoftBox = 100;

    // The look of jets taken at grid(); empty for other than one jet per grid point.
    static std::vector<std::uint8_t> lookOf(const std::vector<Jet> &jets);

    void add(View view);
    const std::vector<View> &views() const { return m_views; }

    // Where the nose and mouth of a face with `look` lie, in canonical pixels: the mean over the
    // people with the most alike views (each person's best view only, so that one person's many
    // views do not outvote the rest), weighted by how alike. Compares views of the same
    // softness only; false when there are none or the look is not one of grid().
    bool predict(const std::vector<std::uint8_t> &look, bool soft, cv::Point2f &nose, cv::Point2f &mouth) const;
    static constexpr int kPeople = 8;
    // The weight of a person falls by e for each kSpread of similarity below the best's.
    static constexpr double kSpread = 0.02;

    // Binary form, little-endian: "TFVW", version, grid size, coefficient count, view count,
    // the views, and an FNV-1a sum of every byte before it. A read that fails (a short or damaged
    // file, another grid) leaves the views as they were.
    bool read(std::istream &in);
    void write(std::ostream &out) const;

    // The process-wide views: the first call reads `path` and logs a failure; later calls return
    // the status of that load (FaceCoreCheck::kStatusOk or kStatusFailed). Null until a load
    // succeeded.
    static std::int32_t loadShared(const std::string &path);
    static const FaceViews *shared();
    // "ftviews.dat" in the folder of the model file `modelPath`.
    static std::string pathBeside(const std::string &modelPath);

private:
    std::vector<View> m_views;
    // Per view and grid point, 1 / the norm of its magnitudes (0 for none).
    std::vector<float> m_inverseNorms;
};
