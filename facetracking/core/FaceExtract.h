#pragma once

#include "facetracking/core/cvUtils.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>

class FaceTrack5;

// A face mask: one 8-bit channel whose grey level is the opacity (0 transparent, 255 opaque),
// drawn so that its own corners meet the face quad's corners. Shared read-only.
using FaceMask = std::shared_ptr<const cv::Mat>;

// The grey level of the image file at `path` (a colour file is converted to grey, any alpha
// channel is ignored); null when the file cannot be read.
FaceMask readFaceMask(const std::string &path);

// Loads the process-wide mask that every FaceExtract without a mask of its own uses, on the
// first call only: a mask in use is never replaced under a cut-out on another thread. Returns
// the status of that one load (0, or 0x80004005 with a log line naming the path).
std::int32_t loadFaceMask(const char *path);
// Null until loadFaceMask has succeeded.
FaceMask sharedFaceMask();

// Cuts the current face of a FaceTrack5 out of a BGRA frame: the axis-aligned box around its
// quad, with the face mask warped in perspective onto the quad as the alpha channel. Also
// holds a warp onto the canonical 128x128 face and two analyses on it that nothing live uses.
class FaceExtract
{
public:
    // Reads the flag and quad of `faceTrack` (not owned); a null `mask` stands for the
    // process-wide one, whatever loadFaceMask has left at cut-out time.
    explicit FaceExtract(const FaceTrack5 *faceTrack, FaceMask mask = nullptr);
    ~FaceExtract();
    FaceExtract(const FaceExtract &) = delete;
    FaceExtract &operator=(const FaceExtract &) = delete;

    // The face of `frame` (8-bit BGRA, the frame the quad belongs to) as a new BGRA image of
    // its box, the frame's bytes with the warped mask as alpha; `box` receives the box in frame
    // pixels. Empty without a face or a mask, for a quad that is not four finite corners, and
    // for a box (clamped to the frame) spanning fewer than 10 pixels either way.
    cv::Mat extract(const cv::Mat &frame, cv::Rect *box = nullptr) const;

    // Warps the frame (8-bit BGRA) onto the canonical square through the quad; the transform
    // and its inverse are kept. False for a quad of other than four points.
    bool warpToCanonical(const cv::Mat &frame, const PointList &quad);
    // The skin-coloured columns of the canonical face as fractions of its width.
    bool skinColumnRange(const cv::Mat &frame, const PointList &quad, float &left, float &right);
    // The face's box turned upright by its roll angle (degrees), in frame pixels.
    static void uprightFaceBox(const PointList &quad, cv::Rect &box, double &angle);

    const cv::Mat &canonical() const { return m_canonical; }
    const cv::Mat &backProjection() const { return m_backProject; }
    const cv::Mat &toCanonical() const { return m_toCanonical; }
    const cv::Mat &fromCanonical() const { return m_fromCanonical; }

private:
    const FaceTrack5 *m_faceTrack;
    FaceMask m_mask;
    cv::Mat m_canonical;     // 128x128 BGRA
    cv::Mat m_canonicalBGR;  // 128x128 BGR
    cv::Mat m_hsv;           // 128x128 hue, saturation, value
    cv::Mat m_hue;           // 128x128 hue plane
    cv::Mat m_backProject;   // 128x128 back projection of the hue histogram
    cv::Mat m_skinMask;      // 128x128 pixels in the skin range
    cv::Mat m_hueHist;       // 32 bins over hue 0..180
    cv::Mat m_toCanonical;   // 3x3 double
    cv::Mat m_fromCanonical; // 3x3 double
};
