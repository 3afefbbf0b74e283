// Measures what the tracker's face/non-face threshold separates: the model's score of a detection
// (as a detection step computes it) on real faces and on background. Real faces are the annotated
// ones placed into 640x480 frames at several sizes, and the frames of a webcam clip with reference
// landmarks; background is every detection the cascade makes away from the annotated faces, at
// the tracker's neighbour count and at none (many more, and harder), and random windows, in the
// same frames. Prints each distribution's percentiles and the share of each above a few thresholds,
// for the detection's score and for the score of the refinements that would follow it on a still
// frame (what a followed face keeps scoring). --size scales every frame to the camera size given
// (the recorder's 320x240 or 640x480) before anything is detected.
//   face_scores ft.dat cascade.xml fixture-folder [--size WxH] [--clip clip.mp4 clip.ref]... annotations.txt...
#include "Annotations.h"

#include "bench/ClipFrames.h"
#include "bench/FaceReference.h"
#include "facetracking/core/FaceDetect.h"
#include "facetracking/core/FaceJets.h"
#include "facetracking/core/FaceTrack5.h"
#include "facetracking/core/FaceTrackProbe.h"
#include "facetracking/core/JetBunches.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

using Landmarks = std::array<cv::Point2f, 4>;

struct Scorer
{
    FaceDetect detector;
    FaceTrackProbe probe;
    // The score of the third refinement after the last scored detection, on the same frame.
    double followed = -1;

    double score(const cv::Mat &grey, const FaceCandidate &face)
    {
        followed = -1;
        std::vector<double> sims;
        PointList d;
        if (!probe.score(grey, face, FaceTrack5::modelPoints(), sims, d))
            return -1;
        PointList refined, base;
        for (size_t i = 0; i < 4; ++i) {
            const cv::Point p = FaceTrack5::modelPoints()[i];
            refined.push_back(face.toFrame({face.rect.x + (p.x + d[i].x) * face.rect.width / 128.0f,
                                            face.rect.y + (p.y + d[i].y) * face.rect.height / 128.0f}));
            base.push_back(face.toFrame({float(face.rect.x + (p.x * face.rect.width) / 128),
                                         float(face.rect.y + (p.y * face.rect.height) / 128)}));
        }
        const double detected = JetBunches::GetScore(sims, refined);
        // Refinements as the tracker runs them on a face that holds still: the quad carried from
        // the detection's box by the eye-pair map, the landmarks moved by each estimate.
        PointList points = refined;
        for (int k = 0; k < 3; ++k) {
            const PointList quad = affinePoints(face.quad(), eyeAffineTransform(base, points));
            PointList next;
            if (quad.size() != 4 || !probe.refine(detector, grey, quad, points, sims, next))
                return detected;
            followed = JetBunches::GetScore(sims, next);
            points = next;
        }
        return detected;
    }
};

bool holds(const cv::Rect2f &box, const Landmarks &p)
{
    return box.contains(p[0]) && box.contains(p[1]) && box.contains(p[3]);
}

bool touchesAny(const cv::Rect2f &box, const std::vector<Landmarks> &faces)
{
    for (const Landmarks &p : faces) {
        for (const cv::Point2f &q : p) {
            if (box.contains(q))
                return true;
        }
    }
    return false;
}

struct Scores
{
    std::map<std::string, std::vector<double>> groups;
    // A window the model cannot compare at all (no usable geometry) is left out of the figures.
    void add(const std::string &group, double s)
    {
        if (s > -1)
            groups[group].push_back(s);
    }
};

// One frame: the face detections that hold an annotated face count as that face's scores; the
// detections and random windows that touch no annotated landmark as background.
void scoreFrame(Scorer &scorer, const cv::Mat &grey, const std::vector<Landmarks> &faces, const std::string &faceGroup,
                const std::string &backgroundGroup, Scores &out, cv::RNG &rng)
{
    const DetectionPass &pass = FaceTrack5::uprightPass();
    std::vector<bool> found(faces.size(), false);
    for (const FaceCandidate &c : scorer.detector.detectPass(grey, pass, 2)) {
        const cv::Rect2f box = c.bounds();
        bool face = false;
        for (size_t k = 0; k < faces.size(); ++k) {
            if (!found[k] && holds(box, faces[k])) {
                found[k] = face = true;
                out.add(faceGroup, scorer.score(grey, c));
                out.add(faceGroup + " (followed)", scorer.followed);
                out.add(faceGroup + " (the cascade's neighbours, in hundreds)", c.neighbours / 100.0);
                break;
            }
        }
        if (!face && !touchesAny(box, faces)) {
            out.add(backgroundGroup + ", cascade (2 neighbours)", scorer.score(grey, c));
            out.add(backgroundGroup + ", cascade (2 neighbours, followed)", scorer.followed);
            out.add(backgroundGroup + ", cascade (2 neighbours: the cascade's neighbours, in hundreds)",
                    c.neighbours / 100.0);
        }
    }
    for (const FaceCandidate &c : scorer.detector.detectPass(grey, pass, 0)) {
        if (!touchesAny(c.bounds(), faces)) {
            out.add(backgroundGroup + ", cascade (any)", scorer.score(grey, c));
            out.add(backgroundGroup + ", cascade (any, followed)", scorer.followed);
        }
    }
    // Windows no smaller than the smallest face a detection reports at this size.
    const int smallest = std::max(1, 40 * grey.cols / FaceTrack5::uprightPass().workingWidth);
    for (int i = 0; i < 12; ++i) {
        const int size = rng.uniform(smallest, std::min(grey.cols, grey.rows));
        const cv::Rect r(rng.uniform(0, grey.cols - size + 1), rng.uniform(0, grey.rows - size + 1), size, size);
        if (!touchesAny(cv::Rect2f(r), faces))
            out.add(backgroundGroup + ", random windows", scorer.score(grey, FaceCandidate{r, 0, {}}));
    }
}

void print(const Scores &scores)
{
    const double thresholds[] = {0.45, 0.5, 0.55, 0.58, 0.6, 0.62, 0.63, 0.65, 0.7};
    std::printf("%-64s %5s  %5s %5s %5s %5s %5s %5s %5s %5s  share at or above:", "", "n", "min", "1%", "5%", "25%",
                "50%", "95%", "99%", "max");
    for (double t : thresholds)
        std::printf(" %5.2f", t);
    std::printf("\n");
    for (const auto &[name, v0] : scores.groups) {
        std::vector<double> v = v0;
        std::sort(v.begin(), v.end());
        const auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
        std::printf("%-64s %5zu  %5.2f %5.2f %5.2f %5.2f %5.2f %5.2f %5.2f %5.2f  %19s", name.c_str(), v.size(),
                    v.front(), at(0.01), at(0.05), at(0.25), at(0.5), at(0.95), at(0.99), v.back(), "");
        for (double t : thresholds) {
            const double share = double(std::count_if(v.begin(), v.end(), [&](double s) { return s >= t; }));
            std::printf(" %4.1f%%", 100 * share / double(v.size()));
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s ft.dat cascade.xml fixture-folder [--clip clip.mp4 clip.ref]... annotations.txt...\n",
                     argv[0]);
        return 2;
    }
    cv::setNumThreads(1);
    if (loadTrackingModel(argv[1]) != 0 || FaceDetect::loadCascade(argv[2]) != 0) {
        std::fprintf(stderr, "cannot load %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    const std::string fixtures = argv[3];
    Scorer scorer;
    Scores scores;
    cv::RNG rng(20261218);
    cv::Size camera(640, 480);
    // Frames as the camera gives them at the chosen size, landmarks scaled with them.
    const auto toCamera = [&camera](const cv::Mat &grey, std::vector<Landmarks> &faces) {
        if (grey.size() == camera)
            return grey;
        const float sx = float(camera.width) / float(grey.cols), sy = float(camera.height) / float(grey.rows);
        for (Landmarks &p : faces)
            for (cv::Point2f &q : p)
                q = cv::Point2f(q.x * sx, q.y * sy);
        cv::Mat out;
        cv::resize(grey, out, camera, 0, 0, sx < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
        return out;
    };
    for (int a = 4; a < argc; ++a) {
        if (!std::strcmp(argv[a], "--size") && a + 1 < argc) {
            if (std::sscanf(argv[a + 1], "%dx%d", &camera.width, &camera.height) != 2) {
                std::fprintf(stderr, "bad size %s\n", argv[a + 1]);
                return 2;
            }
            ++a;
            continue;
        }
        if (!std::strcmp(argv[a], "--clip") && a + 2 < argc) {
            const std::vector<cv::Mat> frames = ClipFrames::read(fixtures + "/" + argv[a + 1]);
            const FaceReference::Track ref = FaceReference::read(argv[a + 2]);
            for (const auto &[i, p] : ref) {
                if (i % 8 != 0 || size_t(i) >= frames.size())
                    continue;
                cv::Mat grey;
                cv::cvtColor(frames[size_t(i)], grey, cv::COLOR_BGRA2GRAY);
                std::vector<Landmarks> faces = {p};
                grey = toCamera(grey, faces);
                scoreFrame(scorer, grey, faces, std::string("faces: ") + argv[a + 1],
                           std::string("background: ") + argv[a + 1], scores, rng);
            }
            a += 2;
            continue;
        }
        Annotations set;
        try {
            set = readAnnotations(argv[a]);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        FaceImages images(fixtures);
        std::map<std::string, std::vector<Landmarks>> byFile;
        for (const AnnotatedFace &f : set.faces) {
            if (f.file.find('#') == std::string::npos)
                byFile[f.file].push_back(f.points);
        }
        const std::string setName = std::strrchr(argv[a], '/') ? std::strrchr(argv[a], '/') + 1 : argv[a];
        for (const auto &[file, faces] : byFile) {
            cv::Mat grey;
            cv::cvtColor(images.colour(file), grey, cv::COLOR_BGR2GRAY);
            // Each face of the photo in turn at the middle of a webcam frame, at arm's length and
            // nearer and farther; everything else the frame shows is that photo's background.
            for (size_t k = 0; k < faces.size(); ++k) {
                const Landmarks &p = faces[k];
                for (const float eyes : {36.0f, 56.0f, 72.0f}) {
                    const float scale = eyes / float(cv::norm(p[1] - p[0]));
                    const cv::Point2f centre = ((p[0] + p[1]) * 0.5f + p[3]) * 0.5f;
                    const cv::Matx23f m(scale, 0, 320 - centre.x * scale, 0, scale, 240 - centre.y * scale);
                    cv::Mat frame;
                    cv::warpAffine(grey, frame, m, cv::Size(640, 480), scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR,
                                   cv::BORDER_REPLICATE);
                    std::vector<Landmarks> placed;
                    for (const Landmarks &q : faces) {
                        Landmarks t;
                        for (int i = 0; i < 4; ++i)
                            t[size_t(i)] = cv::Point2f(q[size_t(i)].x * scale + m(0, 2), q[size_t(i)].y * scale + m(1, 2));
                        placed.push_back(t);
                    }
                    frame = toCamera(frame, placed);
                    scoreFrame(scorer, frame, placed, "faces: " + setName, "background: " + setName, scores, rng);
                }
            }
        }
    }
    print(scores);
    return 0;
}
