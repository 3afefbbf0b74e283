// Draws the face mask "facemask.png": a feathered white oval over the eyes, nose and mouth of
// the canonical face, black outside. The image's corners are the face quad's corners (the
// detection box), so it is drawn in the 128 x 128 canonical frame, scaled up for a smooth warp.
// Its grey level is the opacity.
//   draw_facemask out.png [feather]   (feather: the share of the oval's radius that fades)
#include "facetracking/core/FaceTrack5.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s out.png [feather]\n", argv[0]);
        return 2;
    }
    const double feather = argc == 3 ? std::atof(argv[2]) : 0.35;
    constexpr int kCanonical = 128;
    constexpr int kScale = 2;
    const int size = kCanonical * kScale;

    // The oval around the four model landmarks: as wide as the eyes plus a margin for the
    // cheeks, from the brow above the eyes to the chin below the mouth, at the box's bottom.
    const std::vector<cv::Point> &model = FaceTrack5::modelPoints();
    const cv::Point leftEye = model[0], rightEye = model[1], mouth = model[3];
    const double eyeDistance = rightEye.x - leftEye.x;
    const double cx = (leftEye.x + rightEye.x) / 2.0;
    const double top = leftEye.y - 0.75 * eyeDistance;
    const double bottom = mouth.y + 0.5 * eyeDistance;
    const double cy = (top + bottom) / 2.0;
    const double ax = 0.90 * eyeDistance;
    const double ay = (bottom - top) / 2.0;

    cv::Mat mask(size, size, CV_8UC1);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Pixel centres in canonical units.
            const double u = ((x + 0.5) / kScale - cx) / ax;
            const double v = ((y + 0.5) / kScale - cy) / ay;
            const double r = std::sqrt(u * u + v * v);
            double a = 1.0;
            if (r >= 1.0)
                a = 0.0;
            else if (r > 1.0 - feather) {
                const double t = (1.0 - r) / feather;
                a = t * t * (3.0 - 2.0 * t);
            }
            mask.at<uchar>(y, x) = uchar(std::lround(255.0 * std::clamp(a, 0.0, 1.0)));
        }
    }
    if (!cv::imwrite(argv[1], mask)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
