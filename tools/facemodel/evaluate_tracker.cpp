// Judges the whole tracker on people kept aside from training and tuning: each person's photo
// moved, turned and scaled into a clip, at the recorder's two camera sizes (640x480, and the
// same frames scaled to 320x240), by group of people; group scenes in which the person in the
// middle is tilted beside upright neighbours; clips of background that hold no face; and webcam
// clips with reference landmarks. Errors are the landmark distance over the reference eye
// distance. Prints one table per size.
//   evaluate_tracker ft.dat cascade.xml fixture-folder faces.txt [--groups groups.txt]
//                    [--clip clip.mp4 clip.ref]... [--background annotations.txt]...
// While tuning: TANDREL_EVALUATE_DETAIL prints each clip that left the face frame by frame and the
// webcam clips' error by ten seconds; TANDREL_EVALUATE_GROUPS_ONLY, _CLIPS_ONLY and
// _BACKGROUND_ONLY run only those parts, _UPRIGHT_ONLY only the upright solo clips, _TILTED_ONLY
// only the tilted ones, _SOLO_ONLY both; TANDREL_EVALUATE_LANDMARKS prints each solo clip's error
// by landmark, the roll it was placed in and how often it was placed again;
// TANDREL_EVALUATE_DUMP=folder draws each solo clip's tenth frame on the face there;
// TANDREL_EVALUATE_MIRROR composes every clip from the people's mirror images.
#include "Annotations.h"

#include "bench/ClipFrames.h"
#include "bench/ComposedClip.h"
#include "bench/FaceReference.h"
#include "facetracking/core/FaceDetect.h"
#include "facetracking/core/FaceTrack5.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>

namespace {

using Landmarks = ComposedClip::Landmarks;

struct Person
{
    std::string name;
    cv::Mat photo;  // the face's own part of its image
    Landmarks points;
};

cv::Point2f middleOf(const Landmarks &p)
{
    return ((p[0] + p[1]) * 0.5f + p[3]) * 0.5f;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double meanOf(const std::vector<double> &v)
{
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// The face's own square of its image: 2.8 eye distances about its middle, less where another
// annotated face is nearer, so that no neighbour shows.
Person cutOut(const cv::Mat &image, const AnnotatedFace &face, const std::vector<AnnotatedFace> &sameFile)
{
    const Landmarks &p = face.points;
    const cv::Point2f c = middleOf(p);
    double side = 2.8 * cv::norm(p[1] - p[0]);
    for (const AnnotatedFace &o : sameFile) {
        if (&o == &face)
            continue;
        const cv::Point2f d = middleOf(o.points) - c;
        side = std::min(side, 2.0 * std::max(std::abs(d.x), std::abs(d.y)) - 4);
    }
    const cv::Rect want(int(c.x - side / 2), int(c.y - side / 2), int(side), int(side));
    const cv::Rect r = want & cv::Rect(0, 0, image.cols, image.rows);
    Person out{face.person, image(r).clone(), p};
    for (cv::Point2f &q : out.points)
        q -= cv::Point2f(float(r.x), float(r.y));
    return out;
}

// The person as a mirror shows them, eyes swapped. The training's views are mirrored too, so a
// lean that stays put in the mirror is the tracker's, and one that turns over is the annotations'.
Person mirroredPerson(const Person &p)
{
    Person out{p.name, cv::Mat(), p.points};
    cv::flip(p.photo, out.photo, 1);
    const auto flip = [&](cv::Point2f q) { return cv::Point2f(float(p.photo.cols - 1) - q.x, q.y); };
    out.points = {flip(p.points[1]), flip(p.points[0]), flip(p.points[2]), flip(p.points[3])};
    return out;
}

struct Run
{
    std::vector<double> errors, mouth;  // per frame on the intended person
    int frames = 0, on = 0;
    double firstSecond = 0, lastSecond = 0;
    bool hasEnds = false;
    // Per frame: 'o' on the intended person, 'x' on something else, '.' no face.
    std::string timeline;
    // Per landmark, for TANDREL_EVALUATE_LANDMARKS: the error summed over the first ten frames on
    // the face, the first second, the last second and all of them, and the frames counted.
    std::array<double, 4> early{}, firstSum{}, lastSum{}, allSum{};
    // The same, signed: along the eye line (x) and down across it (y), over all frames and over the
    // first ten.
    std::array<cv::Point2d, 4> signedSum{}, signedEarly{};
    int earlyN = 0, firstN = 0, lastN = 0;
    // At the first frame on the face: the slope (degrees) of the box it was placed in, of the
    // placed eye line and of the reference's; and how often its points were placed again while it
    // was kept, or it was taken again after a loss.
    double boxRoll = 0, placedRoll = 0, trueRoll = 0;
    int replaced = 0, retaken = 0;
};

std::vector<double> g_times;

cv::Point2f centreOf(const Landmarks &l)
{
    return (l[0] + l[1] + l[2] + l[3]) * 0.25f;
}

// The clip at `size`: composed at 640x480 and scaled, its landmarks with it.
// `dump`: where to write the tenth frame on the face with the followed (green) and the reference
// (red) landmarks drawn, or empty.
Run track(const ComposedClip &clip, size_t intended, int frames, cv::Size size, const std::string &dump = {})
{
    using Clock = std::chrono::steady_clock;
    FaceTrack5 tracker;
    tracker.setSize(size.width, size.height);
    const float s = float(size.width) / 640.0f;
    std::vector<cv::Mat> composed;
    for (int i = 0; i < frames; ++i) {
        cv::Mat f = clip.frame(i);
        if (size.width != 640)
            cv::resize(f, f, size, 0, 0, cv::INTER_AREA);
        composed.push_back(f);
    }
    Run run;
    run.frames = frames;
    std::vector<double> first, last;
    const auto slope = [](cv::Point2f a, cv::Point2f b) { return std::atan2(b.y - a.y, b.x - a.x) * 180 / CV_PI; };
    bool hadFace = false, refined = false;
    for (int i = 0; i < frames; ++i) {
        const auto t0 = Clock::now();
        tracker.trackFrame(composed[size_t(i)]);
        g_times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        const PointList &p = tracker.trackFrameState().inputPoints();
        run.timeline += '.';
        // A take resets the residual until the face's first refinement.
        const bool placedNow = tracker.haveFace() && tracker.lastResidual() < 0 && (!hadFace || refined);
        if (placedNow && hadFace)
            ++run.replaced;
        else if (placedNow && run.on > 0)
            ++run.retaken;
        hadFace = tracker.haveFace();
        refined = tracker.lastResidual() >= 0;
        if (!tracker.haveFace() || p.size() != 4)
            continue;
        run.timeline.back() = 'x';
        Landmarks ref = clip.face(intended, i);
        for (cv::Point2f &q : ref)
            q = scaledPoint(q, s, s);
        // On the intended face: nearer it than any other face, within half an eye distance.
        const cv::Point2f m = (p[0] + p[1] + p[2] + p[3]) * 0.25f;
        const double d = cv::norm(m - centreOf(ref));
        bool nearest = d < 0.5 * cv::norm(ref[1] - ref[0]);
        for (size_t k = 0; k < clip.faces() && nearest; ++k) {
            if (k == intended)
                continue;
            Landmarks o = clip.face(k, i);
            for (cv::Point2f &q : o)
                q = scaledPoint(q, s, s);
            nearest = cv::norm(m - centreOf(o)) >= d;
        }
        if (!nearest)
            continue;
        run.timeline.back() = 'o';
        if (run.on == 0) {
            const PointList &q = tracker.refQuad();
            run.boxRoll = q.size() == 4 ? slope(q[0], q[2]) : 0;
            run.placedRoll = slope(p[0], p[1]);
            run.trueRoll = slope(ref[0], ref[1]);
        }
        ++run.on;
        const double e = FaceReference::relativeError(p, ref);
        run.errors.push_back(e);
        run.mouth.push_back(cv::norm(p[3] - ref[3]) / cv::norm(ref[1] - ref[0]));
        const bool early = run.earlyN < 10;
        run.earlyN += early;
        run.firstN += i < 30;
        run.lastN += i >= frames - 30;
        for (size_t j = 0; j < 4; ++j) {
            const double lj = cv::norm(p[j] - ref[j]) / cv::norm(ref[1] - ref[0]);
            run.allSum[j] += lj;
            const cv::Point2f e = ref[1] - ref[0];
            const cv::Point2f dj = p[j] - ref[j];
            const double ee = cv::norm(e) * cv::norm(e);
            const cv::Point2d sj((dj.x * e.x + dj.y * e.y) / ee, (-dj.x * e.y + dj.y * e.x) / ee);
            run.signedSum[j] += sj;
            if (early) {
                run.early[j] += lj;
                run.signedEarly[j] += sj;
            }
            if (i < 30)
                run.firstSum[j] += lj;
            if (i >= frames - 30)
                run.lastSum[j] += lj;
        }
        if (i < 30)
            first.push_back(e);
        if (i >= frames - 30)
            last.push_back(e);
        if (!dump.empty() && run.earlyN == 10 && early) {
            cv::Mat f = composed[size_t(i)].clone();
            PointList r(ref.begin(), ref.end());
            FaceTrack5::drawPoints(f, r, cv::Scalar(0, 0, 255, 255));
            FaceTrack5::drawPoints(f, p, cv::Scalar(0, 255, 0, 255));
            cv::imwrite(dump, f);
        }
    }
    if (!first.empty() && !last.empty()) {
        run.hasEnds = true;
        run.firstSecond = meanOf(first);
        run.lastSecond = meanOf(last);
    }
    return run;
}

// A person before the camera, swaying and leaning a little, the head sloped by `degrees`.
ComposedClip soloClip(const Person &p, double degrees)
{
    return ComposedClip(p.photo, {p.points}, [p, degrees](int i) {
        const cv::Point2f at(320 + 40 * float(std::sin(i * 0.05)), 240 + 15 * float(std::sin(i * 0.08)));
        return ComposedClip::placing(p.points, at, 60 + 6 * std::sin(i * 0.03), degrees + 3 * std::sin(i * 0.04));
    });
}

// The intended person in the middle, sloped by `degrees`, between two upright neighbours, on a
// grey wall; the view pans a little.
ComposedClip groupClip(const Person &left, const Person &intended, const Person &right, double degrees)
{
    cv::Mat canvas(420, 1000, CV_8UC3, cv::Scalar(128, 128, 128));
    std::vector<Landmarks> faces;
    const Person *people[3] = {&left, &intended, &right};
    for (int k = 0; k < 3; ++k) {
        const Person &p = *people[k];
        const cv::Matx23d m = ComposedClip::placing(p.points, cv::Point2f(200.0f + 300.0f * float(k), 210), 100,
                                                    k == 1 ? degrees : 0);
        cv::Mat placed, mask;
        cv::warpAffine(p.photo, placed, m, canvas.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        cv::warpAffine(cv::Mat(p.photo.size(), CV_8UC1, cv::Scalar(255)), mask, m, canvas.size(), cv::INTER_NEAREST,
                       cv::BORDER_CONSTANT);
        placed.copyTo(canvas, mask);
        Landmarks q;
        for (size_t j = 0; j < 4; ++j) {
            const cv::Point2f a = p.points[j];
            q[j] = cv::Point2f(float(m(0, 0) * a.x + m(0, 1) * a.y + m(0, 2)), float(m(1, 0) * a.x + m(1, 1) * a.y + m(1, 2)));
        }
        faces.push_back(q);
    }
    const Landmarks centre = faces[1];
    const cv::Point2f eyes = centre[1] - centre[0];
    // Keeps the middle face's slope as placed on the canvas.
    const double slope = std::atan2(eyes.y, eyes.x) * 180 / CV_PI;
    return ComposedClip(canvas, faces, [centre, slope](int i) {
        const cv::Point2f at(320 + 30 * float(std::sin(i * 0.05)), 240 + 10 * float(std::sin(i * 0.08)));
        return ComposedClip::placing(centre, at, 55, slope + 2 * std::sin(i * 0.04));
    });
}

struct Row
{
    std::vector<double> errors, mouth, drift;
    int clips = 0, steady = 0, withEnds = 0, frames = 0, on = 0;

    void add(const Run &r)
    {
        ++clips;
        errors.insert(errors.end(), r.errors.begin(), r.errors.end());
        mouth.insert(mouth.end(), r.mouth.begin(), r.mouth.end());
        frames += r.frames;
        on += r.on;
        if (r.hasEnds) {
            ++withEnds;
            drift.push_back(r.lastSecond - r.firstSecond);
            steady += r.lastSecond <= r.firstSecond + 0.01;
        }
    }
};

void printRow(const char *name, size_t people, const Row &r)
{
    std::printf("  %-20s %3zu people %3d clips: on the face %5.1f%% of frames; error mean %5.1f%%, median %5.1f%%, "
                "mouth %5.1f%%; end within 1 point of the first second in %d of %d clips (drift mean %+.1f, worst %+.1f)\n",
                name, people, r.clips, 100.0 * r.on / std::max(r.frames, 1), 100 * meanOf(r.errors),
                100 * median(r.errors), 100 * meanOf(r.mouth), r.steady, r.withEnds, 100 * meanOf(r.drift),
                r.drift.empty() ? 0.0 : 100 * *std::max_element(r.drift.begin(), r.drift.end()));
}

// Windows of annotated photos that hold no annotated face, panned past the camera: how long the
// tracker reports a face there at most.
void background(const std::vector<std::pair<cv::Mat, std::vector<Landmarks>>> &photos, cv::Size size)
{
    int clips = 0, followed = 0, longest = 0, frames = 0, withFace = 0;
    for (const auto &[photo, faces] : photos) {
        const int w = photo.cols / 3, h = w * 3 / 4;
        if (photo.empty() || h <= 0 || h > photo.rows)
            continue;
        const int stepX = std::max(1, (photo.cols - w) / 3), stepY = std::max(1, (photo.rows - h) / 3);
        // At most two windows a photo: a searching tracker runs a detection every step.
        int taken = 0;
        for (int gy = 0; gy + h <= photo.rows && taken < 2; gy += stepY) {
            for (int gx = 0; gx + w <= photo.cols && taken < 2; gx += stepX) {
                const cv::Rect r(gx, gy, w, h);
                bool clear = true;
                for (const Landmarks &p : faces) {
                    const float e = float(cv::norm(p[1] - p[0]));
                    const cv::Point2f c = middleOf(p);
                    const cv::Rect2f face(c.x - 1.5f * e, c.y - 1.8f * e, 3 * e, 3.6f * e);
                    clear = clear && (face & cv::Rect2f(r)).area() <= 0;
                }
                if (!clear)
                    continue;
                const cv::Mat window = photo(r).clone();
                const double scale = 700.0 / w;
                const ComposedClip clip(window, {}, [scale, w, h](int i) {
                    const double x = 320 - scale * (w / 2.0 + 0.04 * w * std::sin(i * 0.03));
                    const double y = 240 - scale * (h / 2.0 + 0.03 * h * std::sin(i * 0.05));
                    return cv::Matx23d(scale, 0, x, 0, scale, y);
                });
                FaceTrack5 tracker;
                tracker.setSize(size.width, size.height);
                int run = 0, worst = 0;
                for (int i = 0; i < 150; ++i) {
                    cv::Mat f = clip.frame(i);
                    if (size.width != 640)
                        cv::resize(f, f, size, 0, 0, cv::INTER_AREA);
                    tracker.trackFrame(f);
                    run = tracker.haveFace() ? run + 1 : 0;
                    withFace += tracker.haveFace();
                    worst = std::max(worst, run);
                    if (run == 40 && std::getenv("TANDREL_EVALUATE_DUMP")) {
                        // What was followed for more than a second, to look at.
                        FaceTrack5::drawQuad(f, tracker.facePoints(), cv::Scalar(0, 255, 0, 255));
                        const std::string name = std::string(std::getenv("TANDREL_EVALUATE_DUMP")) + "/background-"
                                                 + std::to_string(size.width) + "-" + std::to_string(clips) + ".png";
                        cv::imwrite(name, f);
                    }
                }
                if (worst > 30 && std::getenv("TANDREL_EVALUATE_DUMP"))
                    std::printf("    background clip %d (%dx%d at %d,%d of a %dx%d photo): followed for %d frames\n", clips,
                                w, h, gx, gy, photo.cols, photo.rows, worst);
                ++clips;
                ++taken;
                frames += 150;
                followed += worst > 0;
                longest = std::max(longest, worst);
            }
        }
    }
    std::printf("  background without faces: %d clips of 150 frames; a face reported in %d clips, %.1f%% of frames; "
                "longest run %d frames (%.2f s at 30 frames a second)\n",
                clips, followed, 100.0 * withFace / std::max(frames, 1), longest, longest / 30.0);
}

void webcamClip(const std::string &fixtures, const std::string &clip, const std::string &ref, cv::Size size)
{
    std::vector<cv::Mat> frames = ClipFrames::read(fixtures + "/" + clip);
    const FaceReference::Track track = FaceReference::read(ref);
    if (frames.empty())
        return;
    const float sx = float(size.width) / float(frames[0].cols), sy = float(size.height) / float(frames[0].rows);
    FaceTrack5 tracker;
    tracker.setSize(size.width, size.height);
    std::vector<double> errors, mouth, first, last;
    std::vector<std::vector<double>> tens; // each ten seconds' errors, for the detail
    int withFace = 0;
    const size_t tenSeconds = 300;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].size() != size)
            cv::resize(frames[i], frames[i], size, 0, 0, cv::INTER_AREA);
        tracker.trackFrame(frames[i]);
        withFace += tracker.haveFace();
        const auto r = track.find(int(i));
        if (!tracker.haveFace() || r == track.end())
            continue;
        Landmarks at = r->second;
        for (cv::Point2f &q : at)
            q = scaledPoint(q, sx, sy);
        const PointList &p = tracker.trackFrameState().inputPoints();
        const double e = FaceReference::relativeError(p, at);
        if (e < 0)
            continue;
        errors.push_back(e);
        mouth.push_back(cv::norm(p[3] - at[3]) / cv::norm(at[1] - at[0]));
        if (i < tenSeconds)
            first.push_back(e);
        if (i + tenSeconds >= frames.size())
            last.push_back(e);
        if (std::getenv("TANDREL_EVALUATE_DETAIL"))
            tens.resize(i / tenSeconds + 1), tens[i / tenSeconds].push_back(e);
    }
    for (size_t k = 0; k < tens.size(); ++k)
        std::printf("    %s %3zu-%3zu s: error mean %.1f%% over %zu frames\n", clip.c_str(), k * 10, k * 10 + 10,
                    100 * meanOf(tens[k]), tens[k].size());
    std::printf("  webcam clip %s: face in %.1f%% of %zu frames; error mean %.1f%%, mouth %.1f%%; first 10 s %.1f%%, "
                "last 10 s %.1f%%\n",
                clip.c_str(), 100.0 * withFace / double(frames.size()), frames.size(), 100 * meanOf(errors),
                100 * meanOf(mouth), 100 * meanOf(first), 100 * meanOf(last));
}

// One clip's error by landmark, for TANDREL_EVALUATE_LANDMARKS.
void printLandmarks(const Person &p, const std::string &clip, const Run &r)
{
    const auto four = [](const std::array<double, 4> &v, int n) {
        char b[80];
        const double d = std::max(n, 1) / 100.0;
        std::snprintf(b, sizeof b, "%5.1f %5.1f %5.1f %5.1f", v[0] / d, v[1] / d, v[2] / d, v[3] / d);
        return std::string(b);
    };
    std::printf("    LM %-20s%s on %3d eyes %5.1f px | first10 %s | first1s %s | last1s %s | all %s | signed",
                p.name.c_str(), clip.c_str(), r.on, cv::norm(p.points[1] - p.points[0]), four(r.early, r.earlyN).c_str(),
                four(r.firstSum, r.firstN).c_str(), four(r.lastSum, r.lastN).c_str(), four(r.allSum, r.on).c_str());
    for (const cv::Point2d &v : r.signedSum)
        std::printf(" %+5.1f %+5.1f", 100 * v.x / r.on, 100 * v.y / r.on);
    std::printf(" | signed10");
    const double early = std::max(r.earlyN, 1);
    for (const cv::Point2d &v : r.signedEarly)
        std::printf(" %+5.1f %+5.1f", 100 * v.x / early, 100 * v.y / early);
    std::printf(" | roll box %+5.1f placed %+5.1f true %+5.1f | replaced %d retaken %d\n", r.boxRoll, r.placedRoll,
                r.trueRoll, r.replaced, r.retaken);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s ft.dat cascade.xml fixture-folder faces.txt [--groups groups.txt] "
                             "[--clip clip.mp4 clip.ref]... [--background annotations.txt]...\n", argv[0]);
        return 2;
    }
    cv::setNumThreads(1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (loadTrackingModel(argv[1]) != 0 || FaceDetect::loadCascade(argv[2]) != 0) {
        std::fprintf(stderr, "cannot load %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    const std::string fixtures = argv[3];
    Annotations set;
    std::vector<std::pair<std::string, std::string>> clips;
    std::vector<Annotations> backgrounds;
    std::map<std::string, std::set<std::string>> groups;
    try {
        set = readAnnotations(argv[4]);
        backgrounds.push_back(set);
        for (int a = 5; a < argc; ++a) {
            if (!std::strcmp(argv[a], "--groups") && a + 1 < argc) {
                std::ifstream in(argv[++a]);
                for (std::string line; std::getline(in, line);) {
                    std::istringstream words(line);
                    std::string group, person;
                    if (!(words >> group) || group[0] == '#')
                        continue;
                    while (words >> person)
                        groups[group].insert(person);
                }
            } else if (!std::strcmp(argv[a], "--clip") && a + 2 < argc) {
                clips.emplace_back(argv[a + 1], argv[a + 2]);
                a += 2;
            } else if (!std::strcmp(argv[a], "--background") && a + 1 < argc) {
                backgrounds.push_back(readAnnotations(argv[++a]));
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    FaceImages images(fixtures);
    std::map<std::string, std::vector<AnnotatedFace>> byFile;
    for (const AnnotatedFace &f : set.faces)
        byFile[f.file].push_back(f);
    std::vector<Person> people;
    std::set<std::string> seen;
    for (const auto &[file, faces] : byFile) {
        const cv::Mat &image = images.colour(file);
        if (image.empty()) {
            std::fprintf(stderr, "cannot read %s (run tools/fetch-fixtures.sh)\n", file.c_str());
            return 1;
        }
        for (const AnnotatedFace &f : faces) {
            if (seen.insert(f.person).second)
                people.push_back(std::getenv("TANDREL_EVALUATE_MIRROR") ? mirroredPerson(cutOut(image, f, faces))
                                                                          : cutOut(image, f, faces));
        }
    }
    std::vector<std::pair<cv::Mat, std::vector<Landmarks>>> backgroundPhotos;
    for (const Annotations &b : backgrounds) {
        std::map<std::string, std::vector<Landmarks>> files;
        for (const AnnotatedFace &f : b.faces) {
            if (f.file.find('#') == std::string::npos)
                files[f.file].push_back(f.points);
        }
        for (const auto &[file, faces] : files)
            backgroundPhotos.emplace_back(images.colour(file), faces);
    }

    for (const cv::Size size : {cv::Size(640, 480), cv::Size(320, 240)}) {
        g_times.clear();
        std::printf("%dx%d, %zu people:\n", size.width, size.height, people.size());
        std::map<std::string, Row> rows;
        Row all, tilt, group;
        const bool backgroundOnly = std::getenv("TANDREL_EVALUATE_BACKGROUND_ONLY") != nullptr
                                    || std::getenv("TANDREL_EVALUATE_CLIPS_ONLY") != nullptr;
        for (size_t k = 0; k < people.size() && !backgroundOnly; ++k) {
            const Person &p = people[k];
            const bool groupsOnly = std::getenv("TANDREL_EVALUATE_GROUPS_ONLY") != nullptr;
            // Where TANDREL_EVALUATE_DUMP draws a solo clip of this person, or empty.
            const auto dumpName = [&](const std::string &kind, const std::string &suffix) {
                const char *dump = std::getenv("TANDREL_EVALUATE_DUMP");
                if (!dump)
                    return std::string();
                std::string name = p.name;
                std::replace(name.begin(), name.end(), '/', '-');
                return std::string(dump) + "/" + kind + "-" + std::to_string(size.width) + "-" + name + suffix + ".png";
            };
            const std::string uprightDump = dumpName("upright", "");
            const bool tiltedOnly = std::getenv("TANDREL_EVALUATE_TILTED_ONLY") != nullptr;
            const Run upright = groupsOnly || tiltedOnly ? Run() : track(soloClip(p, 0), 0, 90, size, uprightDump);
            if (std::getenv("TANDREL_EVALUATE_DETAIL") && upright.hasEnds && upright.lastSecond > upright.firstSecond + 0.01)
                std::printf("    %s upright: the last second's error %.1f%%, the first's %.1f%%\n", p.name.c_str(),
                            100 * upright.lastSecond, 100 * upright.firstSecond);
            if (std::getenv("TANDREL_EVALUATE_DETAIL") && upright.on < upright.frames)
                std::printf("    %s upright (eyes %.0f px apart in the photo): %s\n", p.name.c_str(),
                            cv::norm(p.points[1] - p.points[0]), upright.timeline.c_str());
            all.add(upright);
            if (std::getenv("TANDREL_EVALUATE_LANDMARKS") && upright.on > 0)
                printLandmarks(p, "", upright);
            for (const auto &[name, members] : groups) {
                if (members.count(p.name))
                    rows[name].add(upright);
            }
            const bool uprightOnly = std::getenv("TANDREL_EVALUATE_UPRIGHT_ONLY") != nullptr;
            for (const double t : {20.0, -20.0}) {
                if (groupsOnly || uprightOnly)
                    break;
                const Run r = track(soloClip(p, t), 0, 90, size, dumpName("tilted", t > 0 ? "+20" : "-20"));
                tilt.add(r);
                if (std::getenv("TANDREL_EVALUATE_LANDMARKS") && r.on > 0)
                    printLandmarks(p, t > 0 ? " +20" : " -20", r);
                if (std::getenv("TANDREL_EVALUATE_DETAIL") && r.on < r.frames)
                    std::printf("    %s tilted %+.0f: %s\n", p.name.c_str(), t, r.timeline.c_str());
            }
            const bool soloOnly = std::getenv("TANDREL_EVALUATE_SOLO_ONLY") != nullptr;
            if (people.size() >= 3 && !uprightOnly && !tiltedOnly && !soloOnly) {
                const Person &left = people[(k + 1) % people.size()], &right = people[(k + 2) % people.size()];
                const Run r = track(groupClip(left, p, right, k % 2 ? 25 : -25), 1, 150, size);
                group.add(r);
                if (std::getenv("TANDREL_EVALUATE_DETAIL") && r.on < r.frames)
                    std::printf("    group scene of %s: %s\n", p.name.c_str(), r.timeline.c_str());
            }
        }
        printRow("all, upright", people.size(), all);
        for (const auto &[name, row] : rows) {
            size_t n = 0;
            for (const Person &p : people)
                n += groups[name].count(p.name);
            printRow(name.c_str(), n, row);
        }
        printRow("tilted 20 degrees", people.size(), tilt);
        std::printf("  group scenes (the middle person tilted 25 degrees between two upright neighbours): on the "
                    "intended person in %.1f%% of %d frames\n",
                    100.0 * group.on / std::max(group.frames, 1), group.frames);
        if (std::getenv("TANDREL_EVALUATE_GROUPS_ONLY") || std::getenv("TANDREL_EVALUATE_TILTED_ONLY")
            || std::getenv("TANDREL_EVALUATE_SOLO_ONLY"))
            continue;
        for (const auto &[clip, ref] : clips)
            webcamClip(fixtures, clip, ref, size);
        if (!std::getenv("TANDREL_EVALUATE_CLIPS_ONLY") && !std::getenv("TANDREL_EVALUATE_UPRIGHT_ONLY"))
            background(backgroundPhotos, size);
        std::sort(g_times.begin(), g_times.end());
        if (!g_times.empty())
            std::printf("  every step of the composed clips, one core: median %.2f ms, 99th percentile %.2f ms, "
                        "slowest %.2f ms\n",
                        g_times[g_times.size() / 2], g_times[g_times.size() * 99 / 100], g_times.back());
    }
    return 0;
}
