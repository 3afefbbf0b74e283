#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <map>
#include <string>
#include <vector>

// One annotated face: the image it is in (relative to the fixture cache; "clip.mp4#N" names
// frame N of a movie, counted from 0), its four landmarks in image pixels, in landmark order:
// left eye (the one with the smaller x), right eye, nose tip, mouth centre, and the person it
// shows, so that validation can leave each person out whole.
struct AnnotatedFace
{
    std::string file;
    std::array<cv::Point2f, 4> points;
    std::string person;
};

// Where a group of files comes from: the package that ships them and its licence.
struct FaceSource
{
    std::string prefix;  // every file that starts with it
    std::string package;
    std::string licence;
};

struct Annotations
{
    std::vector<FaceSource> sources;
    std::vector<AnnotatedFace> faces;
};

// A point of a frame where `cv::resize` with INTER_AREA puts it in the frame scaled by (sx, sy):
// pixel centres lie at whole coordinates, so halving a frame moves each a quarter of a pixel, some
// 0.8% of a 30-pixel eye distance, which plain scaling would count against the tracker.
cv::Point2f scaledPoint(cv::Point2f q, float sx, float sy);

// Reads "source PREFIX PACKAGE LICENCE..." lines and "file lx ly rx ry nx ny mx my [person]"
// lines (the person defaults to the file); a '#' that starts a word starts a comment, blank
// lines are skipped.
// Numbers parse in the C locale. Throws std::runtime_error naming the line on a malformed one
// and on a face whose file no source line covers: nothing trains on data of unknown licence.
Annotations readAnnotations(const std::string &path);

// The annotated images, read from the fixture folder once each; movie frames are decoded once
// per movie. Colour (BGR) images; empty when a file or frame cannot be had.
class FaceImages
{
public:
    explicit FaceImages(std::string folder) : m_folder(std::move(folder)) {}
    const cv::Mat &colour(const std::string &file);

private:
    std::string m_folder;
    std::map<std::string, cv::Mat> m_images;
    std::map<std::string, std::vector<cv::Mat>> m_clips;
};
