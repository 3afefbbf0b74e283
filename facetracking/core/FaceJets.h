#pragma once

#include "facetracking/core/Jet.h"
#include "facetracking/core/cvUtils.h"

#include <string>
#include <vector>

class FaceDetect;
class GaborKernelBank;

// One face of a grey frame as the bunch model compares it: normalised onto the canonical
// 128x128 face, its landmarks there, and one jet per landmark. A face comes from a tracked quad
// (warped onto the canonical square; the transform is kept to map points in and back out) or
// from a Haar detection (the first face found, cut out and scaled). Built for one tracking step.
class FaceJets
{
public:
    static constexpr int kSize = 128;
    static constexpr int kFade = 30;

    // `detector` serves the detection form of Process; it is not owned and may be null.
    explicit FaceJets(FaceDetect *detector);

    // Warps the quad (top-left, bottom-left, top-right, bottom-right in frame pixels) of the
    // 8-bit grey frame onto the canonical face. False for a quad of other than four points, or
    // one so degenerate that it has no inverse.
    bool Process(const cv::Mat &grey, const PointList &quad);
    // Detects the first face in the 8-bit grey frame and normalises its crop; `rect` receives
    // it in frame pixels. False without a detector, for a frame of more than one channel, or
    // when no face is found.
    bool Process(const cv::Mat &grey, cv::Rect &rect);

    // A 128 x 128 grey crop of a face (an 8-bit one that FaceDetect::cropFace made), normalised.
    void SetFace(const cv::Mat &crop);

    // Landmarks in canonical-face pixels.
    void SetPoints(const std::vector<cv::Point> &points);
    // Landmarks given in frame pixels, mapped into the face; none without a quad transform.
    void MapPoints(const PointList &points);
    // One jet per landmark; false before a face exists.
    bool ExtractJets(const GaborKernelBank &bank);
    void ClearJets();
    // Each landmark moved by its displacement (canonical pixels) and mapped back into the frame;
    // empty without a quad transform.
    PointList DisplacedPoints(const PointList &displacements) const;
    void SelectPoints(const std::vector<int> &indices);

    // Face against face, landmark by landmark: the iterated displacement estimate with its
    // similarity, or the magnitude similarity. Empty when the jet counts differ.
    std::vector<double> CompareDisplace(const FaceJets &other, PointList &displacements) const;
    std::vector<double> Compare(const FaceJets &other) const;

    // Landmark files of the BioID face database (training aids).
    static std::vector<cv::Point> getBioIDPoints(const std::string &path);
    bool LoadBioIDFace(const std::string &imagePath, const std::string &pointsPath);

    const cv::Mat &face() const { return m_face; }
    // The 8-bit canonical crop that the last Process of a quad warped; empty otherwise.
    const cv::Mat &warped() const { return m_warped; }
    const std::vector<cv::Point> &points() const { return m_points; }
    bool hasTransform() const { return m_hasTransform; }
    const Homography &transform() const { return m_transform; }

    cv::Mat m_face;                  // CV_32FC1, mean 0, deviation 1, faded to 0 at the border
    std::vector<cv::Point> m_points; // canonical-face pixels, landmark order
    FaceDetect *m_detector = nullptr;
    std::vector<Jet> m_jets;         // one per landmark
    bool m_hasTransform = false;
    Homography m_transform{};        // frame -> canonical face
    Homography m_inverse{};          // canonical face -> frame

private:
    void setFace(const cv::Mat &image);

    cv::Mat m_warped;
};
