// Trains the face-tracking model "ft.dat" from annotated faces, and validates the recipe by
// leaving each person out in turn. Each face (and its mirror image, eyes swapped) is found by
// the tracker's own Haar detection, in its own webcam frame or placed into webcam-like frames at
// a few sizes, and normalised both ways the tracker normalises a face: the detection's crop (what
// a detection step compares) and the eye-aligned quad of a followed face. A jet is taken at each
// annotated landmark of every such view; from these candidates each landmark's bunch keeps the
// jets that best match other people's. Beside the model it writes what places a new face: the
// training views (ftviews.dat) and the shape's stages (ftshape.dat). See README.md.
#include "Annotations.h"
#include "ShapeTrainer.h"

#include "bench/ClipFrames.h"
#include "bench/FaceReference.h"
#include "facetracking/core/FaceDetect.h"
#include "facetracking/core/FaceJets.h"
#include "facetracking/core/FaceShape.h"
#include "facetracking/core/FaceTrack5.h"
#include "facetracking/core/FaceTrackProbe.h"
#include "facetracking/core/FaceViews.h"
#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/JetBunches.h"
#include "facetracking/core/TrackFrame.h"
#include "facetracking/core/cvUtils.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {

const cv::Size kFrame(640, 480);
// Eye distances in frame pixels at which a photo's face is placed: arm's length from a 640x480
// camera and a little nearer and farther. Each size the detection finds is a view of its own:
// the detection box, and with it the normalisation, falls a little differently at each.
const float kEyeDistances[] = {56, 64, 72};
// Jets per landmark bunch. A refinement compares the face with every jet of every bunch, so the
// bunch size is the model's cost; 48 did best on the people left out (README.md).
const int kDefaultBunchSize = 48;

using Points = std::array<cv::Point2f, 4>;

struct View
{
    cv::Mat grey;   // a webcam-sized frame
    Points points;  // its landmarks
};

// One candidate jet and whose face it is.
struct Candidate
{
    Jet jet;
    int person;
};

Points mirrored(const Points &p, int width)
{
    auto flip = [&](cv::Point2f q) { return cv::Point2f(float(width - 1) - q.x, q.y); };
    return {flip(p[1]), flip(p[0]), flip(p[2]), flip(p[3])};
}

// The face scaled to `eyeDistance` and centred in a frame of kFrame, grey edges beyond the photo.
View placeInFrame(const cv::Mat &grey, const Points &p, float eyeDistance)
{
    const float scale = eyeDistance / float(cv::norm(p[1] - p[0]));
    const cv::Point2f centre = ((p[0] + p[1]) * 0.5f + p[3]) * 0.5f;
    cv::Mat scaled;
    cv::resize(grey, scaled, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const cv::Matx23f shift(1, 0, kFrame.width / 2.0f - centre.x * scale, 0, 1, kFrame.height / 2.0f - centre.y * scale);
    View v;
    cv::warpAffine(scaled, v.grey, shift, kFrame, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    for (int i = 0; i < 4; ++i)
        v.points[i] = cv::Point2f(p[i].x * scale + shift(0, 2), p[i].y * scale + shift(1, 2));
    return v;
}

// The detection that holds the face: the one whose centre is nearest the landmarks' centre,
// among those that hold both eyes and the mouth.
bool findFace(FaceDetect &detector, const View &v, cv::Rect &rect)
{
    detector.doDetect(v.grey, cv::Size(240, 180), cv::Size(40, 40), false, 2);
    const cv::Point2f centre = (v.points[0] + v.points[1] + v.points[3]) / 3.0f;
    double best = 1e9;
    for (const cv::Rect &r : detector.faces()) {
        const cv::Rect2f rf(r);
        if (!rf.contains(v.points[0]) || !rf.contains(v.points[1]) || !rf.contains(v.points[3]))
            continue;
        const double d = cv::norm(centre - cv::Point2f(rf.x + rf.width / 2, rf.y + rf.height / 2));
        if (d < best) {
            best = d;
            rect = r;
        }
    }
    return best < 1e9;
}

// The canonical face of `face` shifted so that canonical point c lands exactly on its nearest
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

// One jet per landmark on the normalisation of `quad`. Each jet is taken on a face normalised
// so that its landmark falls exactly on a pixel, so the jets carry no rounding offset; the
// tracker's own jets are taken at whole pixels too. `canonical` receives the landmarks in the
// unshifted canonical face.
std::array<Jet, 4> landmarkJets(const View &v, const PointList &quad, const GaborKernelBank &bank, Points &canonical)
{
    std::array<Jet, 4> jets{Jet(&bank), Jet(&bank), Jet(&bank), Jet(&bank)};
    FaceJets face(nullptr);
    face.Process(v.grey, quad);
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f c = perspectivePoint(v.points[i], face.transform());
        canonical[i] = c;
        FaceJets snapped(nullptr);
        snapped.Process(v.grey, snappedQuad(face, c));
        snapped.MapPoints({v.points[i]});
        snapped.ExtractJets(bank);
        jets[i] = snapped.m_jets.at(0);
    }
    return jets;
}

// Where a detection puts the model landmarks in the frame, as the tracker computes them.
PointList detectionBase(cv::Rect rect)
{
    PointList base;
    for (const cv::Point &p : FaceTrack5::modelPoints())
        base.emplace_back(float(rect.x + (p.x * rect.width) / FaceJets::kSize),
                          float(rect.y + (p.y * rect.height) / FaceJets::kSize));
    return base;
}

// The quad the tracker compares once it follows this face from landmarks `at`: the detection's
// corners carried by the eye-pair affine map from where the detection puts the model landmarks
// to `at` (so the eyes land near their model points in the canonical face).
PointList trackedQuad(cv::Rect rect, const PointList &at)
{
    const PointList quad = affinePoints(rectCorners(rect), eyeAffineTransform(detectionBase(rect), at));
    return quad.size() == 4 ? quad : rectCorners(rect);
}

// Every view of every face: in its own frame (a movie frame) or placed into webcam frames at a
// few sizes (a photo), both as it is and mirrored; each labelled with its face's index.
struct Views
{
    std::vector<View> views;
    std::vector<size_t> face;
    std::vector<cv::Rect> rects;
    int undetected = 0;
};

Views collectViews(const std::vector<AnnotatedFace> &faces, FaceImages &images, FaceDetect &detector, bool allSizes)
{
    Views out;
    for (size_t f = 0; f < faces.size(); ++f) {
        cv::Mat grey;
        cv::cvtColor(images.colour(faces[f].file), grey, cv::COLOR_BGR2GRAY);
        const bool movieFrame = faces[f].file.find('#') != std::string::npos;
        cv::Mat flipped;
        cv::flip(grey, flipped, 1);
        const std::pair<const cv::Mat *, Points> sides[] = {{&grey, faces[f].points},
                                                             {&flipped, mirrored(faces[f].points, grey.cols)}};
        for (const auto &[image, points] : sides) {
            bool found = false;
            // The arm's-length size first: when only one view per face is wanted, it is that one.
            for (const float eyes : {kEyeDistances[1], kEyeDistances[0], kEyeDistances[2]}) {
                const View v = movieFrame ? View{image->clone(), points} : placeInFrame(*image, points, eyes);
                cv::Rect rect;
                if (findFace(detector, v, rect)) {
                    out.views.push_back(v);
                    out.face.push_back(f);
                    out.rects.push_back(rect);
                    found = true;
                }
                if (movieFrame || (found && !allSizes))
                    break;
            }
            out.undetected += found ? 0 : 1;
        }
    }
    return out;
}

struct Pool
{
    std::vector<Candidate> candidates[4];
    cv::Point2f detectionSum[4]{}; // landmarks in the detection crop, summed
    cv::Point2f trackedSum[4]{};   // landmarks in the followed face's canonical face, summed
    int detections = 0;
};

// The candidate jets of every view: on the detection crop and on the followed face's quad.
Pool candidateJets(const Views &views, const std::vector<int> &personOf, const GaborKernelBank &bank)
{
    Pool pool;
    for (size_t k = 0; k < views.views.size(); ++k) {
        const View &v = views.views[k];
        const int person = personOf[views.face[k]];
        const PointList detected = rectCorners(views.rects[k]);
        const PointList followed = trackedQuad(views.rects[k], PointList(v.points.begin(), v.points.end()));
        Points canonical;
        std::array<Jet, 4> jets = landmarkJets(v, detected, bank, canonical);
        for (int i = 0; i < 4; ++i) {
            pool.candidates[i].push_back({jets[i], person});
            pool.detectionSum[i] += canonical[i];
        }
        ++pool.detections;
        jets = landmarkJets(v, followed, bank, canonical);
        for (int i = 0; i < 4; ++i) {
            pool.candidates[i].push_back({jets[i], person});
            pool.trackedSum[i] += canonical[i];
        }
    }
    return pool;
}

// Similarity of candidate a's jet (as a trained jet) to candidate b's (as a face's), as the
// bunch comparison measures it.
std::vector<float> similarityMatrix(const std::vector<Candidate> &c)
{
    const size_t n = c.size();
    std::vector<float> sim(n * n);
    const int threads = cv::getNumThreads();
    cv::setNumThreads(std::min(4, std::max(1, cv::getNumberOfCPUs())));
    cv::parallel_for_(cv::Range(0, int(n)), [&](const cv::Range &range) {
        for (int a = range.start; a < range.end; ++a) {
            for (size_t b = 0; b < n; ++b) {
                double dx = 0, dy = 0;
                sim[size_t(a) * n + b] = float(c[size_t(a)].jet.DEPredictiveStep(c[b].jet, dx, dy));
            }
        }
    });
    cv::setNumThreads(threads);
    return sim;
}

// The bunch: up to `size` candidates of the people in `use`, chosen one by one, each time the
// one that most raises the summed best similarity of the other people's candidates (a jet is
// not credited for matching its own person, so the bunch is chosen for how well it serves faces
// it has not seen). Every person weighs the same, however many views of them there are.
// Candidates keep their order in the pool, so the file is deterministic.
std::vector<size_t> chooseBunch(const std::vector<Candidate> &c, const std::vector<float> &sim,
                                const std::vector<bool> &use, int size)
{
    const size_t n = c.size();
    std::vector<double> weight(use.size(), 0.0);
    for (const Candidate &k : c)
        weight[size_t(k.person)] += 1;
    for (double &w : weight)
        w = w > 0 ? 1 / w : 0;
    std::vector<float> best(n, 0.0f);
    std::vector<bool> chosen(n, false);
    std::vector<size_t> picks;
    for (int round = 0; round < size; ++round) {
        double bestGain = 0;
        size_t pick = n;
        for (size_t a = 0; a < n; ++a) {
            if (!use[size_t(c[a].person)] || chosen[a])
                continue;
            double gain = 0;
            const float *row = &sim[a * n];
            for (size_t b = 0; b < n; ++b) {
                if (use[size_t(c[b].person)] && c[b].person != c[a].person && row[b] > best[b])
                    gain += weight[size_t(c[b].person)] * (row[b] - best[b]);
            }
            if (gain > bestGain) {
                bestGain = gain;
                pick = a;
            }
        }
        if (pick == n)
            break;
        chosen[pick] = true;
        picks.push_back(pick);
        for (size_t b = 0; b < n; ++b) {
            if (c[b].person != c[pick].person)
                best[b] = std::max(best[b], sim[pick * n + b]);
        }
    }
    std::sort(picks.begin(), picks.end());
    return picks;
}

// The detected views that place a new face: every detected view, and each face again as a
// 320x240 camera shows it (a photo at an eye distance of 30 pixels, a movie frame halved). A
// clip's frames differ little from one to the next: every fifth is kept. `rects` and `face` are
// each view's detection and face.
Views placingViews(const std::vector<AnnotatedFace> &faces, const Views &views, FaceImages &images,
                   FaceDetect &detector)
{
    std::vector<bool> keep(faces.size(), true);
    std::map<std::string, int> framesSeen;
    for (size_t f = 0; f < faces.size(); ++f) {
        const size_t hash = faces[f].file.find('#');
        if (hash != std::string::npos)
            keep[f] = framesSeen[faces[f].file.substr(0, hash)]++ % 5 == 0;
    }
    std::vector<View> chosen;
    std::vector<size_t> faceOf;
    std::vector<cv::Rect> rects;
    for (size_t k = 0; k < views.views.size(); ++k) {
        if (!keep[views.face[k]])
            continue;
        chosen.push_back(views.views[k]);
        faceOf.push_back(views.face[k]);
        rects.push_back(views.rects[k]);
    }
    const auto halved = [](const View &v) {
        View h;
        cv::resize(v.grey, h.grey, cv::Size(v.grey.cols / 2, v.grey.rows / 2), 0, 0, cv::INTER_AREA);
        for (int i = 0; i < 4; ++i)
            h.points[i] = scaledPoint(v.points[i], 0.5f, 0.5f);
        return h;
    };
    for (size_t f = 0; f < faces.size(); ++f) {
        if (!keep[f])
            continue;
        cv::Mat grey, flipped;
        cv::cvtColor(images.colour(faces[f].file), grey, cv::COLOR_BGR2GRAY);
        cv::flip(grey, flipped, 1);
        const std::pair<const cv::Mat *, Points> sides[] = {{&grey, faces[f].points},
                                                             {&flipped, mirrored(faces[f].points, grey.cols)}};
        for (const auto &[image, points] : sides) {
            const bool movieFrame = faces[f].file.find('#') != std::string::npos;
            const View v = halved(movieFrame ? View{image->clone(), points} : placeInFrame(*image, points, 60));
            cv::Rect rect;
            if (findFace(detector, v, rect)) {
                chosen.push_back(v);
                faceOf.push_back(f);
                rects.push_back(rect);
            }
        }
    }
    Views out;
    out.views = std::move(chosen);
    out.face = std::move(faceOf);
    out.rects = std::move(rects);
    return out;
}

// The views that say where a new face's nose and mouth lie.
FaceViews faceViews(const Views &placing, const std::vector<int> &personOf, const GaborKernelBank &bank)
{
    const std::vector<View> &chosen = placing.views;
    const std::vector<size_t> &faceOf = placing.face;
    const std::vector<cv::Rect> &rects = placing.rects;
    FaceViews out;
    for (size_t k = 0; k < chosen.size(); ++k) {
        const cv::Mat crop = FaceDetect::cropFace(chosen[k].grey, rects[k]);
        if (crop.empty())
            continue;
        FaceJets face(nullptr);
        face.SetFace(crop);
        face.SetPoints(FaceViews::grid());
        face.ExtractJets(bank);
        const auto canonical = [&](cv::Point2f p) {
            return cv::Point2f((p.x - float(rects[k].x)) * float(FaceJets::kSize) / float(rects[k].width),
                               (p.y - float(rects[k].y)) * float(FaceJets::kSize) / float(rects[k].height));
        };
        FaceViews::View view;
        view.person = personOf[faceOf[k]];
        view.soft = rects[k].width < FaceViews::kSoftBox;
        view.nose = canonical(chosen[k].points[2]);
        view.mouth = canonical(chosen[k].points[3]);
        view.look = FaceViews::lookOf(face.m_jets);
        out.add(std::move(view));
    }
    return out;
}

// The shape's training crops: the placing views' faces as their detections cut them, and moved.
ShapeTrainer shapeTrainer(const Views &placing, const std::vector<int> &personOf)
{
    ShapeTrainer trainer;
    for (size_t k = 0; k < placing.views.size(); ++k) {
        const View &v = placing.views[k];
        trainer.add(v.grey, placing.rects[k], PointList(v.points.begin(), v.points.end()), personOf[placing.face[k]]);
    }
    return trainer;
}

// Per landmark, the candidates' similarities among each other.
using Measures = std::array<std::vector<float>, 4>;

Measures measure(const Pool &pool)
{
    Measures m;
    for (int i = 0; i < 4; ++i)
        m[size_t(i)] = similarityMatrix(pool.candidates[i]);
    return m;
}

void buildModel(JetBunches &model, const Pool &pool, const Measures &m, const std::vector<bool> &use, int size)
{
    for (int i = 0; i < 4; ++i) {
        JetBunches::Bunch bunch;
        for (size_t k : chooseBunch(pool.candidates[i], m[size_t(i)], use, size))
            bunch.push_back(pool.candidates[i][k].jet);
        model.appendBunch(std::move(bunch));
    }
}

std::array<double, 4> landmarkErrors(const PointList &p, const Points &ref)
{
    const double e = cv::norm(ref[1] - ref[0]);
    std::array<double, 4> out{};
    for (int i = 0; i < 4 && p.size() == 4; ++i)
        out[size_t(i)] = cv::norm(p[size_t(i)] - ref[size_t(i)]) / e;
    return out;
}

// The tracker's first steps on a still view of a face with `model`: its detection step, then
// refinement steps on the followed quad, each taken whole. The landmark errors after the
// detection and after the refinements; false when the detection misses the face.
bool stillFace(const JetBunches &model, FaceDetect &detector, const View &v, std::array<double, 4> &afterDetect,
               std::array<double, 4> &afterRefine)
{
    FaceTrackProbe probe(&model);
    cv::Rect rect;
    std::vector<double> sims;
    PointList d;
    if (!findFace(detector, v, rect)
        || !probe.score(v.grey, FaceCandidate{rect, 0, {}}, FaceTrack5::modelPoints(), sims, d))
        return false;
    const cv::Rect2f rf(rect);
    if (!rf.contains(v.points[0]) || !rf.contains(v.points[1]) || !rf.contains(v.points[3]))
        return false;
    // A new face's first placement, as the tracker makes it.
    PointList points;
    for (const cv::Point2f &p : probe.place(v.grey, FaceCandidate{rect, 0, {}}, FaceTrack5::modelPoints(), sims, d))
        points.emplace_back(rect.x + p.x * rect.width / float(FaceJets::kSize),
                            rect.y + p.y * rect.height / float(FaceJets::kSize));
    afterDetect = landmarkErrors(points, v.points);
    const PointList base = detectionBase(rect);
    for (int step = 0; step < 3; ++step) {
        PointList refined;
        const PointList quad = affinePoints(rectCorners(rect), eyeAffineTransform(base, points));
        if (quad.size() != 4 || !probe.refine(detector, v.grey, quad, points, sims, refined) || refined.size() != 4)
            break;
        points = refined;
    }
    afterRefine = landmarkErrors(points, v.points);
    return true;
}

// The whole tracker with `model` on frames [first, end) of a movie against its reference
// landmarks: the mean landmark errors over the frames that have a reference, and the share of
// frames with a face.
std::array<double, 4> trackClip(const JetBunches &model, const std::vector<cv::Mat> &frames,
                                const FaceReference::Track &ref, double &found, int &scored, size_t first = 0,
                                size_t end = size_t(-1))
{
    end = std::min(end, frames.size());
    FaceTrack5 tracker(std::make_unique<FaceTrackProbe>(&model));
    tracker.setSize(frames[0].cols, frames[0].rows);
    std::array<double, 4> sum{};
    scored = 0;
    int withFace = 0;
    for (size_t i = first; i < end; ++i) {
        tracker.trackFrame(frames[i]);
        if (!tracker.haveFace())
            continue;
        ++withFace;
        if (auto r = ref.find(int(i)); r != ref.end()) {
            const std::array<double, 4> e = landmarkErrors(tracker.trackFrameState().inputPoints(), r->second);
            for (int k = 0; k < 4; ++k)
                sum[size_t(k)] += e[size_t(k)];
            ++scored;
        }
    }
    found = double(withFace) / double(std::max<size_t>(end - first, 1));
    for (double &s : sum)
        s /= std::max(scored, 1);
    return sum;
}

double mean4(const std::array<double, 4> &a)
{
    return (a[0] + a[1] + a[2] + a[3]) / 4;
}

void printRow(const char *label, const std::array<double, 4> &e, int n, const char *note)
{
    std::printf("%-34s %5.1f%%  %5.1f %5.1f %5.1f %5.1f  %5d  %s\n", label, 100 * mean4(e), 100 * e[0], 100 * e[1],
                100 * e[2], 100 * e[3], n, note);
}

// The errors of still views after the detection step and after the refinements, summed.
struct StillErrors
{
    std::array<double, 4> detect{}, refine{};
    int views = 0;

    void add(const JetBunches &model, FaceDetect &detector, const View &v)
    {
        std::array<double, 4> d{}, r{};
        if (!stillFace(model, detector, v, d, r))
            return;
        for (size_t i = 0; i < 4; ++i) {
            detect[i] += d[i];
            refine[i] += r[i];
        }
        ++views;
    }
    void print(const char *detectLabel, const char *refineLabel, const char *note) const
    {
        std::array<double, 4> d = detect, r = refine;
        for (size_t i = 0; i < 4; ++i) {
            d[i] /= std::max(views, 1);
            r[i] /= std::max(views, 1);
        }
        printRow(detectLabel, d, views, note);
        printRow(refineLabel, r, views, note);
    }
};

// The source line that covers `file` (the reader refuses a face that none covers).
size_t sourceOf(const std::vector<FaceSource> &sources, const std::string &file)
{
    for (size_t i = 0; i < sources.size(); ++i) {
        if (file.compare(0, sources[i].prefix.size(), sources[i].prefix) == 0)
            return i;
    }
    return 0;
}

// A movie of the fixture folder and its reference landmarks in bench/facetrack/.
bool readClip(const std::string &fixtures, const std::string &clip, std::vector<cv::Mat> &frames,
              FaceReference::Track &ref)
{
    frames = ClipFrames::read(fixtures + "/" + clip);
    ref = FaceReference::read(std::string(TANDREL_SOURCE_DIR "/bench/facetrack/") + clip.substr(0, clip.rfind('.'))
                              + ".ref");
    if (frames.empty() || ref.empty())
        std::fprintf(stderr, "cannot read %s or its reference\n", clip.c_str());
    return !frames.empty() && !ref.empty();
}

struct ClipRow
{
    std::string label;
    std::array<double, 4> errors;
    int frames;
};

// The tracker with `model` over the whole of a movie of the fixture folder (left in `frames`,
// its reference in `ref`); false when either cannot be read.
bool trackWhole(const JetBunches &model, const std::string &fixtures, const std::string &clip,
                std::vector<cv::Mat> &frames, FaceReference::Track &ref, ClipRow &row)
{
    if (!readClip(fixtures, clip, frames, ref))
        return false;
    double found = 0;
    row.errors = trackClip(model, frames, ref, found, row.frames);
    row.label = clip + " (tracker, face " + std::to_string(int(std::lround(100 * found))) + "%)";
    return true;
}

// "group person..." lines ('#' starts a comment): people by what may put a placement off.
std::map<std::string, std::vector<std::string>> readGroups(const std::string &path)
{
    std::map<std::string, std::vector<std::string>> groups;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string group, person;
        if (!(words >> group))
            continue;
        while (words >> person)
            groups[group].push_back(person);
    }
    return groups;
}

// Leave-one-person-out: for each person a model from everyone else, run on that person's faces
// (their still views, and the tracker over their movies when `clips` has them).
int validate(const std::vector<int> &personOf, const std::vector<std::string> &people,
             const std::vector<FaceSource> &sources, const std::vector<AnnotatedFace> &faces, const Views &views,
             const Pool &pool, const Measures &sims, FaceDetect &detector,
             const GaborKernelBank &bank, int bunchSize, const std::map<std::string, std::string> &clips,
             const std::vector<std::string> &heldOut, const std::vector<Annotations> &heldOutFaces,
             const std::string &modelFile, const std::string &fixtures,
             const std::map<std::string, std::vector<std::string>> &groups)
{
    std::printf("leave one person out (%zu people), bunch size %d; error / eye distance: mean, then left eye, "
                "right eye, nose, mouth\n",
                people.size(), bunchSize);
    StillErrors stills;
    std::vector<StillErrors> bySource(sources.size());
    std::map<std::string, StillErrors> byGroup;
    std::vector<ClipRow> clipRows;
    for (size_t p = 0; p < people.size(); ++p) {
        std::vector<bool> use(people.size(), true);
        use[p] = false;
        JetBunches model(&bank);
        buildModel(model, pool, sims, use, bunchSize);
        // Still views: every view of the person's faces, both sides, every size detected.
        for (size_t k = 0; k < views.views.size(); ++k) {
            if (personOf[views.face[k]] != int(p))
                continue;
            stills.add(model, detector, views.views[k]);
            bySource[sourceOf(sources, faces[views.face[k]].file)].add(model, detector, views.views[k]);
            for (const auto &[group, members] : groups) {
                if (std::find(members.begin(), members.end(), people[p]) != members.end())
                    byGroup[group].add(model, detector, views.views[k]);
            }
        }
        for (const auto &[clip, person] : clips) {
            if (person != people[p])
                continue;
            std::vector<cv::Mat> frames;
            FaceReference::Track ref;
            ClipRow row;
            if (!trackWhole(model, fixtures, clip, frames, ref, row))
                return 1;
            clipRows.push_back(row);
        }
    }
    std::printf("%-34s %6s  %5s %5s %5s %5s  %5s\n", "", "mean", "leye", "reye", "nose", "mouth", "n");
    stills.print("still faces, detection step", "still faces, after 3 refinements", "held out");
    // The same views by where they come from; movie frames count under their clip's rows below.
    for (size_t i = 0; i < sources.size(); ++i) {
        if (bySource[i].views == 0 || sources[i].prefix.find(".mp4") != std::string::npos)
            continue;
        const std::string name = "  " + sources[i].prefix;
        bySource[i].print((name + ", detection step").c_str(), (name + ", 3 refinements").c_str(), "held out");
    }
    for (const auto &[group, errors] : byGroup) {
        const std::string name = "  " + group + " (" + std::to_string(groups.at(group).size()) + " people)";
        errors.print((name + ", detection step").c_str(), (name + ", 3 refinements").c_str(), "held out");
    }
    for (const ClipRow &row : clipRows)
        printRow(row.label.c_str(), row.errors, row.frames, "held out");

    // Faces and movies of people nobody trains on, with the model of everyone (or the given
    // model file); movies whole, and restarted at four points so that one unlucky drift does not
    // decide the figure.
    JetBunches model(&bank);
    if (modelFile.empty()) {
        buildModel(model, pool, sims, std::vector<bool>(people.size(), true), bunchSize);
    } else if (!model.ReadTextFile(modelFile)) {
        std::fprintf(stderr, "cannot read %s\n", modelFile.c_str());
        return 1;
    } else {
        std::printf("people never trained on, with %s:\n", modelFile.c_str());
    }
    // One pair of rows per source of held-out faces, so that a photo collection of another kind
    // (older, smaller, scanned) shows apart from the rest.
    FaceImages images(fixtures);
    for (const Annotations &set : heldOutFaces) {
        std::vector<std::vector<AnnotatedFace>> bySet(set.sources.size());
        for (const AnnotatedFace &face : set.faces)
            bySet[sourceOf(set.sources, face.file)].push_back(face);
        for (size_t i = 0; i < set.sources.size(); ++i) {
            if (bySet[i].empty())
                continue;
            StillErrors unseen;
            for (const View &v : collectViews(bySet[i], images, detector, true).views)
                unseen.add(model, detector, v);
            const std::string &package = set.sources[i].package;
            const std::string name = package.substr(package.find(':') + 1);
            unseen.print((name + ", detection step").c_str(), (name + ", 3 refinements").c_str(), "never trained on");
        }
    }
    for (const std::string &clip : heldOut) {
        std::vector<cv::Mat> frames;
        FaceReference::Track ref;
        ClipRow row;
        if (!trackWhole(model, fixtures, clip, frames, ref, row))
            return 1;
        printRow(row.label.c_str(), row.errors, row.frames, "never trained on");
        std::array<double, 4> sum{};
        int total = 0;
        for (size_t part = 0; part < 4; ++part) {
            double found = 0;
            int scored = 0;
            const std::array<double, 4> e =
                trackClip(model, frames, ref, found, scored, part * frames.size() / 4, (part + 1) * frames.size() / 4);
            for (int k = 0; k < 4; ++k)
                sum[size_t(k)] += e[size_t(k)] * scored;
            total += scored;
        }
        for (double &v : sum)
            v /= std::max(total, 1);
        printRow((clip + " in four restarted parts").c_str(), sum, total, "never trained on");
    }
    return 0;
}

int usage(const char *argv0)
{
    std::fprintf(stderr,
                 "usage: %s [--bunch N] annotations.txt fixture-folder haarcascade_frontalface_alt.xml ft.dat\n"
                 "       %s --validate [--bunch N] [--heldout clip.mp4]... [--heldout-faces heldout.txt]... [--model ft.dat]\n"
                 "           [--groups groups.txt]\n"
                 "           annotations.txt fixture-folder haarcascade_frontalface_alt.xml\n"
                 "       %s --validate-shape annotations.txt fixture-folder haarcascade_frontalface_alt.xml\n",
                 argv0, argv0, argv0);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    bool validating = false, validatingShape = false;
    std::vector<std::string> heldOut;
    std::vector<std::string> heldOutFacesFiles;
    std::string modelFile;
    std::string groupsFile;
    int bunchSize = kDefaultBunchSize;
    std::vector<std::string> args;
    for (int a = 1; a < argc; ++a) {
        if (!std::strcmp(argv[a], "--validate"))
            validating = true;
        else if (!std::strcmp(argv[a], "--validate-shape"))
            validatingShape = true;
        else if (!std::strcmp(argv[a], "--heldout") && a + 1 < argc)
            heldOut.push_back(argv[++a]);
        else if (!std::strcmp(argv[a], "--heldout-faces") && a + 1 < argc)
            heldOutFacesFiles.push_back(argv[++a]);
        else if (!std::strcmp(argv[a], "--groups") && a + 1 < argc)
            groupsFile = argv[++a];
        else if (!std::strcmp(argv[a], "--model") && a + 1 < argc)
            modelFile = argv[++a];
        else if (!std::strcmp(argv[a], "--bunch") && a + 1 < argc)
            bunchSize = std::max(1, std::atoi(argv[++a]));
        else
            args.push_back(argv[a]);
    }
    if (args.size() != (validating || validatingShape ? 3u : 4u))
        return usage(argv[0]);
    Annotations annotations;
    std::vector<Annotations> heldOutFaces;
    try {
        annotations = readAnnotations(args[0]);
        for (const std::string &file : heldOutFacesFiles)
            heldOutFaces.push_back(readAnnotations(file));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const std::vector<AnnotatedFace> &faces = annotations.faces;
    FaceImages images(args[1]);
    std::vector<const AnnotatedFace *> everyFace;
    for (const AnnotatedFace &face : faces)
        everyFace.push_back(&face);
    for (const Annotations &set : heldOutFaces) {
        for (const AnnotatedFace &face : set.faces)
            everyFace.push_back(&face);
    }
    for (const AnnotatedFace *face : everyFace) {
        if (images.colour(face->file).empty()) {
            std::fprintf(stderr, "cannot read %s in %s (run tools/fetch-fixtures.sh)\n", face->file.c_str(), args[1].c_str());
            return 1;
        }
    }
    // One thread but for the similarities (at most 4: the machine is shared): the cascade's
    // parallel search may list its faces in another order on more threads.
    cv::setNumThreads(1);
    if (FaceDetect::loadCascade(args[2]) != 0) {
        std::fprintf(stderr, "cannot read %s\n", args[2].c_str());
        return 1;
    }
    FaceDetect detector(FaceDetect::readCascade(args[2]));
    const GaborKernelBank &bank = GaborKernelBank::shared();

    std::vector<std::string> people;
    std::vector<int> personOf;
    for (const AnnotatedFace &face : faces) {
        auto it = std::find(people.begin(), people.end(), face.person);
        if (it == people.end())
            it = people.insert(people.end(), face.person);
        personOf.push_back(int(it - people.begin()));
    }

    const Views views = collectViews(faces, images, detector, true);
    if (validatingShape) {
        shapeTrainer(placingViews(faces, views, images, detector), personOf).validate();
        return 0;
    }
    const Pool pool = candidateJets(views, personOf, bank);
    if (pool.detections == 0) {
        std::fprintf(stderr, "no face was detected; nothing to train\n");
        return 1;
    }
    const Measures sims = measure(pool);

    if (validating) {
        // Movies whose every frame has a reference, tracked whole for the person they show.
        std::map<std::string, std::string> clips;
        for (const AnnotatedFace &face : faces) {
            if (const auto hash = face.file.find('#'); hash != std::string::npos)
                clips[face.file.substr(0, hash)] = face.person;
        }
        return validate(personOf, people, annotations.sources, faces, views, pool, sims, detector, bank, bunchSize,
                        clips, heldOut, heldOutFaces, modelFile, args[1],
                        groupsFile.empty() ? std::map<std::string, std::vector<std::string>>() : readGroups(groupsFile));
    }

    JetBunches model(&bank);
    buildModel(model, pool, sims, std::vector<bool>(people.size(), true), bunchSize);
    std::ofstream out(args[3], std::ios::binary | std::ios::trunc);
    model.WriteText(out);
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", args[3].c_str());
        return 1;
    }
    // The views beside the model, from the same detections.
    const Views placingCrops = placingViews(faces, views, images, detector);
    const FaceViews placing = faceViews(placingCrops, personOf, bank);
    const std::string viewsFile = FaceViews::pathBeside(args[3]);
    std::ofstream viewsOut(viewsFile, std::ios::binary | std::ios::trunc);
    placing.write(viewsOut);
    viewsOut.close();
    if (!viewsOut) {
        std::fprintf(stderr, "cannot write %s\n", viewsFile.c_str());
        return 1;
    }
    size_t soft = 0;
    for (const FaceViews::View &v : placing.views())
        soft += v.soft;
    std::printf("%zu views for placing new faces (%zu of small faces) in %s\n", placing.views().size(), soft,
                viewsFile.c_str());
    // The shape beside them, from the same crops.
    const ShapeTrainer trainer = shapeTrainer(placingCrops, personOf);
    const FaceShape shape = trainer.train({}, true);
    const std::string shapeFile = FaceShape::pathBeside(args[3]);
    std::ofstream shapeOut(shapeFile, std::ios::binary | std::ios::trunc);
    shape.write(shapeOut);
    shapeOut.close();
    if (!shapeOut) {
        std::fprintf(stderr, "cannot write %s\n", shapeFile.c_str());
        return 1;
    }
    std::printf("the shape's stages from %zu crops in %s\n", trainer.samples().size(), shapeFile.c_str());
    std::printf("%zu faces of %zu people: %zu views trained (%d face sides not detected), %zu candidate jets per "
                "landmark, %d kept\n",
                faces.size(), people.size(), views.views.size(), views.undetected, pool.candidates[0].size(),
                int(model.bunches()[0].size()));
    // The model points are where the tracker looks for the landmarks in a detection's crop; the
    // data's mean geometry says how far off they are for real faces.
    const char *names[4] = {"left eye", "right eye", "nose", "mouth"};
    for (int i = 0; i < 4; ++i) {
        const cv::Point m = FaceTrack5::modelPoints()[size_t(i)];
        const cv::Point2f d = pool.detectionSum[i] / float(pool.detections);
        const cv::Point2f t = pool.trackedSum[i] / float(pool.detections);
        std::printf("%-9s model point (%d, %d); mean in the detection crop (%.1f, %.1f), in the followed face "
                    "(%.1f, %.1f)\n",
                    names[i], m.x, m.y, d.x, d.y, t.x, t.y);
        // A detection starts each landmark at its model point and corrects it by a few pixels at
        // most: a point this far from the data is where the tracker would stay.
        if (cv::norm(cv::Point2f(m) - d) > 2.0f)
            std::printf("warning: the %s's model point lies %.1f pixels from the data's mean in the detection crop\n",
                        names[i], cv::norm(cv::Point2f(m) - d));
    }
    return 0;
}
