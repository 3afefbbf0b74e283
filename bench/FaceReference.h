#pragma once

// Reference landmarks of the fixture clips (bench/facetrack/*.ref) and the error measure the
// benchmark and the clip test share: the mean landmark distance over the eye distance.

#include <opencv2/core.hpp>

#include <array>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace FaceReference {

// Left eye, right eye, nose tip, mouth centre.
using Landmarks = std::array<cv::Point2f, 4>;
// By frame index; frames without a reference face are absent.
using Track = std::map<int, Landmarks>;

// "frame lx ly rx ry nx ny mx my" lines, or "frame -"; '#' lines are comments. C locale.
inline Track read(const std::string &path)
{
    Track track;
    std::ifstream in(path);
    std::string line;
    auto number = [](const std::string &word, auto &value) {
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
        return ec == std::errc() && end == word.data() + word.size();
    };
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string word;
        int frame = 0;
        if (!(words >> word) || !number(word, frame))
            continue;
        Landmarks points;
        bool ok = true;
        for (cv::Point2f &p : points) {
            std::string xs, ys;
            ok = ok && (words >> xs >> ys) && number(xs, p.x) && number(ys, p.y);
        }
        if (ok)
            track[frame] = points;
    }
    return track;
}

// The mean distance of the four landmarks from the reference, over the reference eye
// distance; negative when `points` holds fewer than four.
inline double relativeError(const std::vector<cv::Point2f> &points, const Landmarks &ref)
{
    if (points.size() < 4)
        return -1;
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += cv::norm(points[i] - ref[i]);
    return sum / 4 / cv::norm(ref[1] - ref[0]);
}

} // namespace FaceReference
