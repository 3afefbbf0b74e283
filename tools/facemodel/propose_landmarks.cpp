// Development aid only: proposes the four landmarks (eye centres, nose tip, mouth centre) of
// every face in the given images with dlib's 68-point shape predictor. Its output is checked by
// eye on drawn overlays before it goes into annotations.txt or a benchmark reference. Nothing in
// the application, the tests or the build links this program or dlib (see README.md).
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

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

// The box dlib's own detector would give for the face whose 68 points are `shape`: about the
// middle of the eyes and the mouth, 2.19 times their distance wide (measured on the photos where
// both find a face), so that a cascade's find can be refined into the box the predictor expects.
dlib::rectangle detectorBox(const dlib::full_object_detection &shape)
{
    const dlib::dpoint eyes = (mean(shape, 36, 41) + mean(shape, 42, 47)) / 2, mouth = mean(shape, 48, 67);
    const double d = dlib::length(mouth - eyes), half = 1.095 * d;
    const dlib::dpoint c = (eyes + mouth) / 2 + dlib::dpoint(0.005 * d, -0.044 * d);
    return dlib::rectangle(long(c.x() - half), long(c.y() - half), long(c.x() + half), long(c.y() + half));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s shape_predictor_68_face_landmarks.dat [--cascade haarcascade.xml] [--follow]\n"
                             "       [--label L] image...\n"
                             "prints: label lx ly rx ry nx ny mx my, one line per face\n"
                             "--cascade: where dlib's detector finds no face, the cascade's faces are used\n"
                             "--follow: the images are a clip's frames of one face; each after the first starts\n"
                             "          from the face placed in the one before\n", argv[0]);
        return 2;
    }
    dlib::shape_predictor predictor;
    dlib::deserialize(argv[1]) >> predictor;
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    const char *label = nullptr;
    cv::CascadeClassifier cascade;
    bool follow = false;
    std::vector<dlib::full_object_detection> last;
    for (int a = 2; a < argc; ++a) {
        if (!std::strcmp(argv[a], "--label") && a + 1 < argc) {
            label = argv[++a];
            continue;
        }
        if (!std::strcmp(argv[a], "--follow")) {
            follow = true;
            continue;
        }
        if (!std::strcmp(argv[a], "--cascade") && a + 1 < argc) {
            if (!cascade.load(argv[++a])) {
                std::fprintf(stderr, "cannot read %s\n", argv[a]);
                return 1;
            }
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
        // A webcam face behind glasses and a headset is missed by both detectors in many frames; a
        // clip's next frame starts from where the face was.
        const bool fromLast = follow && !last.empty();
        std::vector<dlib::rectangle> faces;
        if (fromLast)
            faces.push_back(detectorBox(last.front()));
        else if (bgr.cols < 1000) {
            // The detector's second argument is a score threshold, not an upsampling count (1 made
            // it stricter on exactly the small pictures): they are doubled here instead, so that
            // faces down to some 40 pixels are found.
            dlib::array2d<unsigned char> doubled;
            dlib::pyramid_up(img, doubled, dlib::pyramid_down<2>());
            for (const dlib::rectangle &r : detector(doubled))
                faces.emplace_back(r.left() / 2, r.top() / 2, r.right() / 2, r.bottom() / 2);
        } else {
            faces = detector(img);
        }
        const bool fromCascade = !fromLast && faces.empty() && !cascade.empty();
        if (fromCascade) {
            // dlib's box is some 0.9 of the cascade's, a little lower.
            std::vector<cv::Rect> boxes;
            cascade.detectMultiScale(grey, boxes, 1.1, 3, 0, cv::Size(30, 30));
            for (const cv::Rect &b : boxes) {
                const double half = 0.4525 * b.width, cx = b.x + b.width / 2.0, cy = b.y + b.height / 2.0 + 0.079 * b.width;
                faces.emplace_back(long(cx - half), long(cy - half), long(cx + half), long(cy + half));
            }
        }
        std::sort(faces.begin(), faces.end(),
                  [](const dlib::rectangle &a, const dlib::rectangle &b) { return a.left() < b.left(); });
        if (follow && faces.size() > 1) {
            // The clip's face is the one found nearest the middle of its first frame: the cascade
            // also finds shelves.
            const dlib::dpoint middle(bgr.cols / 2.0, bgr.rows / 2.0);
            const auto nearest = std::min_element(faces.begin(), faces.end(), [&](const dlib::rectangle &a, const dlib::rectangle &b) {
                return dlib::length(dlib::center(a) - middle) < dlib::length(dlib::center(b) - middle);
            });
            faces = {*nearest};
        }
        last.clear();
        const char *name = label ? label : argv[a];
        if (faces.empty())
            std::printf("%s -\n", name);
        for (const dlib::rectangle &face : faces) {
            dlib::full_object_detection shape = predictor(img, face);
            for (int pass = 0; (fromCascade || fromLast) && pass < 2; ++pass)
                shape = predictor(img, detectorBox(shape));
            // Points 36-41 are the eye on the image's left, 42-47 the other one.
            const dlib::dpoint pts[4] = {mean(shape, 36, 41), mean(shape, 42, 47),
                                         dlib::dpoint(shape.part(30)), mean(shape, 60, 67)};
            last.push_back(shape);
            std::printf("%s", name);
            for (const dlib::dpoint &p : pts)
                std::printf(" %.1f %.1f", p.x(), p.y());
            std::printf("\n");
        }
        label = nullptr;
    }
    return 0;
}
