// Development aid only: proposes the four landmarks (eye centres, nose tip, mouth centre) of
// every face in the given images with dlib's 68-point shape predictor. Its output is checked by
// eye on drawn overlays before it goes into annotations.txt or a benchmark reference. Nothing in
// the application, the tests or the build links this program or dlib (see README.md).
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>

namespace {

dlib::dpoint mean(const dlib::full_object_detection &shape, int first, int last)
{
    dlib::dpoint sum(0, 0);
    for (int i = first; i <= last; ++i)
        sum += dlib::dpoint(shape.part(i));
    return sum / double(last - first + 1);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s shape_predictor_68_face_landmarks.dat [--label L] image...\n"
                             "prints: label lx ly rx ry nx ny mx my, one line per face\n", argv[0]);
        return 2;
    }
    dlib::shape_predictor predictor;
    dlib::deserialize(argv[1]) >> predictor;
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    const char *label = nullptr;
    for (int a = 2; a < argc; ++a) {
        if (!std::strcmp(argv[a], "--label") && a + 1 < argc) {
            label = argv[++a];
            continue;
        }
        cv::Mat bgr = cv::imread(argv[a], cv::IMREAD_COLOR);
        if (bgr.empty()) {
            std::fprintf(stderr, "cannot read %s\n", argv[a]);
            return 1;
        }
        cv::Mat grey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        dlib::cv_image<unsigned char> img(grey);
        std::vector<dlib::rectangle> faces = detector(img, bgr.cols < 1000 ? 1 : 0);
        std::sort(faces.begin(), faces.end(),
                  [](const dlib::rectangle &a, const dlib::rectangle &b) { return a.left() < b.left(); });
        const char *name = label ? label : argv[a];
        if (faces.empty())
            std::printf("%s -\n", name);
        for (const dlib::rectangle &face : faces) {
            dlib::full_object_detection shape = predictor(img, face);
            // Points 36-41 are the eye on the image's left, 42-47 the other one.
            const dlib::dpoint pts[4] = {mean(shape, 36, 41), mean(shape, 42, 47),
                                         dlib::dpoint(shape.part(30)), mean(shape, 60, 67)};
            std::printf("%s", name);
            for (const dlib::dpoint &p : pts)
                std::printf(" %.1f %.1f", p.x(), p.y());
            std::printf("\n");
        }
        label = nullptr;
    }
    return 0;
}
