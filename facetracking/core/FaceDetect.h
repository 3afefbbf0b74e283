#pragma once

#include "facetracking/core/FaceCandidate.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cv {
class CascadeClassifier;
}

// Finds frontal faces in a camera frame with a Haar cascade. The cascade is one process-wide
// object, loaded once and shared by every detector; detections are serialised because the
// classifier keeps per-image state while it runs.
class FaceDetect
{
public:
    using Cascade = std::shared_ptr<cv::CascadeClassifier>;

    // A detector on the process-wide cascade (whatever loadCascade has left at detection time).
    FaceDetect();
    // A detector on a cascade of its own, one of side views for profile passes and a second
    // frontal one for passes that ask for it; a null cascade finds nothing.
    explicit FaceDetect(Cascade cascade, Cascade profile = nullptr, Cascade second = nullptr);
    virtual ~FaceDetect();

    // Loads the process-wide cascade from `path` on the first call and logs a failure; every
    // call returns the status of that one load (kStatusOk or kStatusFailed), so a cascade in use
    // is never replaced. The cascade of side views beside it (profileCascadePath()) and the
    // second frontal one (secondCascadePath()) are loaded too when they are there; without them,
    // the passes that ask for them find nothing.
    static std::int32_t loadCascade(const std::string &path);
    static std::string profileCascadePath(const std::string &cascadePath);
    static std::string secondCascadePath(const std::string &cascadePath);
    // A side view's box, as the profile cascade makes it (the back of the head in it, the face
    // looking to smaller x), cut down to where a frontal box of that face lies.
    static cv::Rect faceOfProfile(const cv::Rect &profile);
    // A cascade read from `path`, or null.
    static Cascade readCascade(const std::string &path);

    // Rebuilds faces(): detects on a copy of `frame` (8 bits per channel) no larger than
    // `maxSize`, with faces of at least `minSize` pixels of that copy, and scales the rectangles
    // back into the frame. With `firstOnly` only the first face is kept; a non-empty `maxFace`
    // bounds the faces looked for, in pixels of the copy; `equalised` evens out the copy's
    // contrast first (a grey frame only); `scaleStep` is the cascade's step between sizes.
    void doDetect(const cv::Mat &frame, cv::Size maxSize, cv::Size minSize, bool firstOnly, int minNeighbours,
                  cv::Size maxFace = cv::Size(), bool equalised = false, double scaleStep = 1.15);
    // Every face that one pass over `frame` finds, in the detector's order; faces() holds their
    // boxes too. A turned pass works on a turned copy made at the working size in one step.
    std::vector<FaceCandidate> detectPass(const cv::Mat &frame, const DetectionPass &pass, int minNeighbours);
    const std::vector<cv::Rect> &faces() const { return m_faces; }

    // The part of `frame` inside `rect` (clipped to the frame), scaled to 128 x 128 bilinearly;
    // empty when nothing of the rectangle lies in the frame.
    static cv::Mat cropFace(const cv::Mat &frame, cv::Rect rect);
    // The candidate's box of the turned frame as a 128 x 128 upright face (cropFace for an
    // upright one); outside the frame it is black.
    static cv::Mat cropFace(const cv::Mat &frame, const FaceCandidate &face);

    // Debugging aid: draws `rect` of the 128 x 128 face square, rotated by -degrees about its
    // centre and mapped into `target`, onto `canvas`.
    void drawMappedRotatedRect(cv::Mat &canvas, cv::Rect rect, double degrees, cv::Rect target,
                               cv::Scalar colour) const;

    // The working size for a frame: unchanged up to maxSize's width, else scaled down to fit.
    static cv::Size workingSize(cv::Size frame, cv::Size maxSize);

private:
    struct PassCascade;

    // The cascade's boxes in `working`, under the detection lock; false without a cascade.
    bool runCascade(const cv::Mat &working, std::vector<cv::Rect> &found, int minNeighbours, cv::Size minSize,
                    cv::Size maxFace, double scaleStep);

    // The cascade's boxes in a working copy of a pass (equalised first when the pass asks),
    // scaled back into the frame's pixels into faces(); false without a cascade.
    bool detectOnCopy(cv::Mat &working, cv::Size frame, const DetectionPass &pass, int minNeighbours);

    std::vector<cv::Rect> m_faces;
    // How many of the cascade's raw boxes each face of the last run merged.
    std::vector<int> m_neighbours;
    Cascade m_cascade;
    Cascade m_ownProfile;
    Cascade m_ownSecond;
    bool m_ownCascade = false;
    // The cascade of side views while a profile pass runs, or the second frontal one while a pass
    // of it runs.
    Cascade m_passCascade;
};
