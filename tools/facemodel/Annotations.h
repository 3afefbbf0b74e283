#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <string>
#include <vector>

// One annotated face: the image it is in (relative to the fixture cache) and its four landmarks
// in image pixels, in landmark order: left eye (the one with the smaller x), right eye, nose
// tip, mouth centre.
struct AnnotatedFace
{
    std::string file;
    std::array<cv::Point2f, 4> points;
};

// Reads "file lx ly rx ry nx ny mx my" lines; '#' starts a comment, blank lines are skipped.
// Numbers parse in the C locale. Throws std::runtime_error naming the line on a malformed one.
std::vector<AnnotatedFace> readAnnotations(const std::string &path);
