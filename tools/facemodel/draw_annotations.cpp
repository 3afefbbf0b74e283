// Draws every annotated face as a crop with its four landmarks marked, tiled into one sheet, so
// each annotation can be checked by eye: left eye red, right eye green, nose blue, mouth yellow.
#include "Annotations.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s annotations.txt fixture-folder sheet.png [file-prefix]\n", argv[0]);
        return 2;
    }
    std::vector<AnnotatedFace> faces;
    try {
        for (const AnnotatedFace &face : readAnnotations(argv[1]).faces) {
            if (argc < 5 || face.file.rfind(argv[4], 0) == 0)
                faces.push_back(face);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const int tile = faces.size() > 24 ? 256 : 384, columns = faces.size() > 24 ? 6 : 4;
    const int rows = (int(faces.size()) + columns - 1) / columns;
    cv::Mat sheet(std::max(rows, 1) * tile, columns * tile, CV_8UC3, cv::Scalar(40, 40, 40));
    FaceImages images(argv[2]);
    const cv::Scalar colours[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}};
    for (size_t k = 0; k < faces.size(); ++k) {
        const AnnotatedFace &face = faces[k];
        const cv::Mat &image = images.colour(face.file);
        if (image.empty()) {
            std::fprintf(stderr, "cannot read %s\n", face.file.c_str());
            return 1;
        }
        const cv::Point2f centre = (face.points[0] + face.points[1] + face.points[2] + face.points[3]) * 0.25f;
        const float eyes = float(cv::norm(face.points[1] - face.points[0]));
        const float half = std::max(2.0f * eyes, 16.0f);
        // The crop is mapped to the tile by one affine map so points land where they belong.
        const float s = tile / (2 * half);
        cv::Matx23f m(s, 0, tile / 2.0f - s * centre.x, 0, s, tile / 2.0f - s * centre.y);
        cv::Mat crop;
        cv::warpAffine(image, crop, m, cv::Size(tile, tile), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        for (int i = 0; i < 4; ++i) {
            const cv::Point2f p(m(0, 0) * face.points[i].x + m(0, 2), m(1, 1) * face.points[i].y + m(1, 2));
            cv::drawMarker(crop, cv::Point(int(std::lround(p.x)), int(std::lround(p.y))), colours[i],
                           cv::MARKER_CROSS, 9, 1);
        }
        cv::putText(crop, std::to_string(k) + " " + face.file, {4, 14}, cv::FONT_HERSHEY_PLAIN, 0.9,
                    {255, 255, 255}, 1);
        crop.copyTo(sheet(cv::Rect(int(k % columns) * tile, int(k / columns) * tile, tile, tile)));
    }
    return cv::imwrite(argv[3], sheet) ? 0 : 1;
}
