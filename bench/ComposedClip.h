#pragma once

// Clips composed at run time from still photos, for the face-tracking benchmark and the clip
// tests: each frame is the photo moved, turned and scaled by that frame's map, and the photo's
// annotated landmarks move the same way. Nothing is written to disk.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

class ComposedClip
{
public:
    // Left eye, right eye, nose tip, mouth centre, in photo pixels.
    using Landmarks = std::array<cv::Point2f, 4>;
    // Photo pixels to frame pixels for frame i.
    using Motion = std::function<cv::Matx23d(int)>;

    ComposedClip(cv::Mat colour, std::vector<Landmarks> faces, Motion motion, cv::Size size = cv::Size(640, 480))
        : m_colour(std::move(colour))
        , m_faces(std::move(faces))
        , m_motion(std::move(motion))
        , m_size(size)
    {
    }

    // Frame i, 8-bit BGRA; beyond the photo its edge repeats, as a camera would see more of the room.
    cv::Mat frame(int i) const
    {
        cv::Mat moved, bgra;
        const cv::Matx23d m = m_motion(i);
        const double scale = std::sqrt(std::abs(m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)));
        cv::warpAffine(m_colour, moved, m, m_size, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::cvtColor(moved, bgra, cv::COLOR_BGR2BGRA);
        return bgra;
    }

    size_t faces() const { return m_faces.size(); }

    // Face k's landmarks in frame i.
    Landmarks face(size_t k, int i) const
    {
        const cv::Matx23d m = m_motion(i);
        Landmarks out;
        for (size_t j = 0; j < 4; ++j) {
            const cv::Point2f p = m_faces[k][j];
            out[j] = cv::Point2f(float(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)), float(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)));
        }
        return out;
    }

    // The map that puts `face` at `at` (the middle of its eyes' centre and its mouth), with
    // `eyeDistance` pixels between the eyes and the eye line sloped by `degrees` (y down).
    static cv::Matx23d placing(const Landmarks &face, cv::Point2f at, double eyeDistance, double degrees)
    {
        const cv::Point2f eyes = face[1] - face[0];
        const cv::Point2f centre = ((face[0] + face[1]) * 0.5f + face[3]) * 0.5f;
        const double slope = std::atan2(eyes.y, eyes.x) * 180 / CV_PI;
        // A positive angle turns the picture counter-clockwise on screen, lowering the slope.
        cv::Matx23d m(cv::getRotationMatrix2D(centre, slope - degrees, eyeDistance / cv::norm(eyes)));
        m(0, 2) += at.x - centre.x;
        m(1, 2) += at.y - centre.y;
        return m;
    }

    // The landmarks of every face of `file` in an annotation list (tools/facemodel: "file lx ly rx
    // ry nx ny mx my [person]" lines), in the list's order.
    static std::vector<Landmarks> readFaces(const std::string &annotations, const std::string &file)
    {
        std::vector<Landmarks> faces;
        std::ifstream in(annotations);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string name;
            Landmarks p;
            if (!(words >> name) || name != file)
                continue;
            words.imbue(std::locale::classic());
            bool ok = true;
            for (cv::Point2f &q : p)
                ok = ok && (words >> q.x >> q.y);
            if (ok)
                faces.push_back(p);
        }
        return faces;
    }

private:
    cv::Mat m_colour;
    std::vector<Landmarks> m_faces;
    Motion m_motion;
    cv::Size m_size;
};
