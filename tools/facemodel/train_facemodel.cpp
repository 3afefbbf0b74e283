// Trains the face-tracking model "ft.dat" from annotated face photos. Each face (and its mirror
// image, eyes swapped) is placed into webcam-like frames at a few sizes; the tracker's own Haar
// detection finds it there, and the face is normalised onto the canonical 128x128 face exactly
// as the tracker normalises the face it follows (the detection's corners carried by the eye-pair
// affine map onto the landmarks, zero mean and unit deviation, faded border); one jet is taken at
// each annotated landmark mapped into that face. The jets of each landmark form its bunch.
// See README.md.
#include "Annotations.h"

#include "facetracking/core/FaceDetect.h"
#include "facetracking/core/FaceJets.h"
#include "facetracking/core/FaceTrack5.h"
#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/JetBunches.h"
#include "facetracking/core/cvUtils.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <fstream>
#include <map>

namespace {

const cv::Size kFrame(640, 480);
// The eye distance in frame pixels of a face at arm's length from a 640x480 camera, then any
// sizes to try when the detection misses the face at that one. One jet per face and landmark:
// more sizes of one face add jets that differ little and slow every comparison (falling back
// to 56 and 72 trained two more views but tracked the benchmark clips no better).
const float kEyeDistances[] = {64, 56, 72};

struct Sample
{
    cv::Mat grey;                       // a webcam-sized frame
    std::array<cv::Point2f, 4> points;  // its landmarks
};

std::array<cv::Point2f, 4> mirrored(const std::array<cv::Point2f, 4> &p, int width)
{
    auto flip = [&](cv::Point2f q) { return cv::Point2f(float(width - 1) - q.x, q.y); };
    return {flip(p[1]), flip(p[0]), flip(p[2]), flip(p[3])};
}

// The face scaled to `eyeDistance` and centred in a frame of kFrame, grey edges beyond the photo.
Sample placeInFrame(const cv::Mat &grey, const std::array<cv::Point2f, 4> &p, float eyeDistance)
{
    const float scale = eyeDistance / float(cv::norm(p[1] - p[0]));
    const cv::Point2f centre = ((p[0] + p[1]) * 0.5f + p[3]) * 0.5f;
    cv::Mat scaled;
    cv::resize(grey, scaled, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const cv::Matx23f shift(1, 0, kFrame.width / 2.0f - centre.x * scale, 0, 1, kFrame.height / 2.0f - centre.y * scale);
    Sample s;
    cv::warpAffine(scaled, s.grey, shift, kFrame, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    for (int i = 0; i < 4; ++i)
        s.points[i] = cv::Point2f(p[i].x * scale + shift(0, 2), p[i].y * scale + shift(1, 2));
    return s;
}

// The detection that holds the face: the one whose centre is nearest the landmarks' centre,
// among those that hold both eyes and the mouth.
bool findFace(FaceDetect &detector, const Sample &s, cv::Rect &rect)
{
    detector.doDetect(s.grey, cv::Size(240, 180), cv::Size(40, 40), false, 2);
    const cv::Point2f centre = (s.points[0] + s.points[1] + s.points[3]) / 3.0f;
    double best = 1e9;
    for (const cv::Rect &r : detector.faces()) {
        const cv::Rect2f rf(r);
        if (!rf.contains(s.points[0]) || !rf.contains(s.points[1]) || !rf.contains(s.points[3]))
            continue;
        const double d = cv::norm(centre - cv::Point2f(rf.x + rf.width / 2, rf.y + rf.height / 2));
        if (d < best) {
            best = d;
            rect = r;
        }
    }
    return best < 1e9;
}

// The canonical face of `quad` shifted so that canonical point c lands exactly on its nearest
// pixel: the quad whose normalisation maps c to roundPoint(c).
PointList snappedQuad(const FaceJets &face, cv::Point2f c)
{
    const cv::Point snapped = roundPoint(c);
    const cv::Point2f shift(float(snapped.x) - c.x, float(snapped.y) - c.y);
    const float last = float(FaceJets::kSize - 1);
    const cv::Point2f corners[4] = {{0, 0}, {0, last}, {last, 0}, {last, last}};
    PointList quad;
    for (const cv::Point2f &corner : corners)
        quad.push_back(perspectivePoint(corner - shift, face.m_inverse));
    return quad;
}

// One jet per landmark on the tracker's quad normalisation. Each jet is taken on a face
// normalised so that its landmark falls exactly on a pixel, so the jets carry no rounding
// offset; the tracker's own jets are taken at whole pixels too.
std::array<Jet, 4> landmarkJets(const Sample &s, const PointList &quad, const GaborKernelBank &bank, cv::Point2f *sum)
{
    std::array<Jet, 4> jets{Jet(&bank), Jet(&bank), Jet(&bank), Jet(&bank)};
    FaceJets face(nullptr);
    face.Process(s.grey, quad);
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f c = perspectivePoint(s.points[i], face.transform());
        sum[i] += c;
        FaceJets snapped(nullptr);
        snapped.Process(s.grey, snappedQuad(face, c));
        snapped.MapPoints({s.points[i]});
        snapped.ExtractJets(bank);
        jets[i] = snapped.m_jets.at(0);
    }
    return jets;
}

// The quad the tracker compares once it follows this face: the detection's corners carried by
// the eye-pair affine map from where the detection puts the model landmarks to where the
// landmarks are (so the eyes land near their model points in the canonical face).
PointList trackedQuad(cv::Rect rect, const Sample &s)
{
    PointList base;
    for (const cv::Point &p : FaceTrack5::modelPoints())
        base.emplace_back(float(rect.x + p.x * rect.width / FaceJets::kSize), float(rect.y + p.y * rect.height / FaceJets::kSize));
    const PointList quad = affinePoints(rectCorners(rect), eyeAffineTransform(base, PointList(s.points.begin(), s.points.end())));
    return quad.size() == 4 ? quad : rectCorners(rect);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s annotations.txt fixture-folder haarcascade_frontalface_alt.xml ft.dat\n", argv[0]);
        return 2;
    }
    std::vector<AnnotatedFace> faces;
    try {
        faces = readAnnotations(argv[1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    FaceDetect detector(FaceDetect::readCascade(argv[3]));
    const GaborKernelBank &bank = GaborKernelBank::shared();
    std::vector<JetBunches::Bunch> bunches(4);
    std::map<std::string, cv::Mat> images;
    cv::Point2f sum[4];
    int used = 0, missed = 0;

    for (const AnnotatedFace &face : faces) {
        cv::Mat &grey = images[face.file];
        if (grey.empty())
            grey = cv::imread(std::string(argv[2]) + "/" + face.file, cv::IMREAD_GRAYSCALE);
        if (grey.empty()) {
            std::fprintf(stderr, "cannot read %s\n", face.file.c_str());
            return 1;
        }
        cv::Mat flipped;
        cv::flip(grey, flipped, 1);
        const std::pair<const cv::Mat *, std::array<cv::Point2f, 4>> views[] = {
            {&grey, face.points}, {&flipped, mirrored(face.points, grey.cols)}};
        for (const auto &[image, points] : views) {
            bool found = false;
            for (float eyes : kEyeDistances) {
                const Sample s = placeInFrame(*image, points, eyes);
                cv::Rect rect;
                if (!findFace(detector, s, rect))
                    continue;
                const std::array<Jet, 4> jets = landmarkJets(s, trackedQuad(rect, s), bank, sum);
                for (int i = 0; i < 4; ++i)
                    bunches[i].push_back(jets[i]);
                ++used;
                found = true;
                break;
            }
            missed += found ? 0 : 1;
        }
    }
    if (used == 0) {
        std::fprintf(stderr, "no face was detected; nothing to train\n");
        return 1;
    }

    JetBunches model(&bank);
    for (JetBunches::Bunch &bunch : bunches)
        model.appendBunch(std::move(bunch));
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    model.WriteText(out);
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[4]);
        return 1;
    }
    std::printf("%d faces: %d views (a face or its mirror image) trained, %d not detected\n", int(faces.size()), used, missed);
    const char *names[4] = {"left eye", "right eye", "nose", "mouth"};
    for (int i = 0; i < 4; ++i)
        std::printf("mean %s in the canonical face: (%.1f, %.1f)\n", names[i], sum[i].x / used, sum[i].y / used);
    return 0;
}
