#pragma once

#include "facetracking/core/cvUtils.h"

#include <vector>

// How one detection pass looks at a frame: turned by `degrees` about the frame's centre (so that
// a head tilted the other way stands upright), on a working copy no wider than `workingWidth`,
// for faces of `minFace` to `maxFace` pixels of that copy (an empty maxFace: no upper bound). A
// pass may look at a window of the frame only (of the turned frame for a turned pass): rows from
// `top` to `bottom` and columns from `left` to `right`, as shares of its height and width, at the
// scale the whole frame would have. An `equalised` upright pass evens out the working copy's
// contrast locally first, for a face lit from one side or seen against a bright window.
struct DetectionPass
{
    double degrees = 0;
    int workingWidth = 240;
    int workingHeight = 180;
    cv::Size minFace{40, 40};
    cv::Size maxFace{};
    double top = 0, bottom = 1;
    bool equalised = false;
    double left = 0, right = 1;
    // The cascade's scale step.
    double scaleStep = 1.15;
    // With the cascade of side views (FaceDetect::loadCascade), on the frame mirrored when the
    // face looked for faces the other way; its boxes are cut down to the face's own.
    bool profile = false;
    bool mirrored = false;
    // With the second frontal cascade (FaceDetect::loadCascade), for frontal faces the shipped
    // one never finds.
    bool secondFrontal = false;

    bool wholeFrame() const { return top <= 0 && bottom >= 1 && left <= 0 && right >= 1; }
};

// A face that a detection pass found: its box in the frame turned by `degrees` about `centre`,
// in frame pixels. An upright face's box is a box of the frame itself.
struct FaceCandidate
{
    cv::Rect rect;
    double degrees = 0;
    cv::Point2f centre;
    // How many of the cascade's raw boxes it merged (real faces gather many); negative: unknown.
    int neighbours = -1;

    // A point of the turned frame, back in the frame.
    cv::Point2f toFrame(cv::Point2f p) const;
    // The box's corners back in the frame (top-left, bottom-left, top-right, bottom-right of the
    // upright face).
    PointList quad() const;
    // The bounding box of quad().
    cv::Rect2f bounds() const;
};

// The smallest box holding `points` (empty for none).
cv::Rect2f boundsOf(const PointList &points);

// The mean distance from `from` to `to`, point by point, over the distance of `from`'s first two
// points (the eyes); negative when either list holds fewer than four or the eyes coincide.
double meanShift(const PointList &from, const PointList &to);

// Intersection over union of two boxes; 0 when either is empty.
double overlapOf(const cv::Rect2f &a, const cv::Rect2f &b);

// The frame-to-turned-frame map of a pass turned by `degrees` about `centre`.
cv::Matx23d turnMatrix(cv::Point2f centre, double degrees);
