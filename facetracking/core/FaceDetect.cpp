#include "facetracking/core/FaceDetect.h"

#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/TraceScope.h"
#include "facetracking/core/cvUtils.h"
#include "platform/SystemLog.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {
std::once_flag cascadeOnce;
std::int32_t cascadeStatus = FaceCoreCheck::kStatusFailed;
// Guards the process-wide cascade and every detection, shared or not.
std::mutex detectMutex;
FaceDetect::Cascade sharedCascade;
FaceDetect::Cascade sharedProfileCascade;
FaceDetect::Cascade sharedSecondCascade;

// The face-paste rotation, whose pi is this literal.
cv::Point rotateAboutCentre(cv::Point p, cv::Point c, double degrees)
{
    const double a = degrees / 180.0 * 3.14159265358979;
    const int dx = p.x - c.x;
    const int dy = p.y - c.y;
    return cv::Point(static_cast<int>(dx * std::cos(a) - dy * std::sin(a) + c.x),
                     static_cast<int>(dx * std::sin(a) + dy * std::cos(a) + c.y));
}

// Evens out the contrast in tiles of about a face's size: a side lit face's dark half gets its
// features back, and a bright window beside it no longer sets the contrast of the whole copy.
void equalise(cv::Mat &working)
{
    thread_local const cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(4, 4));
    clahe->apply(working, working);
}
}

FaceDetect::FaceDetect() = default;

FaceDetect::FaceDetect(Cascade cascade, Cascade profile, Cascade second)
    : m_cascade(std::move(cascade))
    , m_ownProfile(std::move(profile))
    , m_ownSecond(std::move(second))
    , m_ownCascade(true)
{
}

FaceDetect::~FaceDetect() = default;

FaceDetect::Cascade FaceDetect::readCascade(const std::string &path)
{
    auto cascade = std::make_shared<cv::CascadeClassifier>();
    try {
        if (!path.empty() && cascade->load(path) && !cascade->empty())
            return cascade;
    } catch (const cv::Exception &) {
        // A damaged file: no cascade, as for a missing one.
    }
    return nullptr;
}

std::int32_t FaceDetect::loadCascade(const std::string &path)
{
    std::call_once(cascadeOnce, [&path] {
        Cascade cascade = readCascade(path);
        if (!cascade) {
            SystemLog::format("Could not load the face-detection cascade \"%s\".", path.c_str());
            return;
        }
        Cascade profile = readCascade(profileCascadePath(path));
        Cascade second = readCascade(secondCascadePath(path));
        std::lock_guard<std::mutex> lock(detectMutex);
        sharedCascade = std::move(cascade);
        sharedProfileCascade = std::move(profile);
        sharedSecondCascade = std::move(second);
        cascadeStatus = FaceCoreCheck::kStatusOk;
    });
    return cascadeStatus;
}

namespace {
std::string besideCascade(const std::string &cascadePath, const char *name)
{
    const size_t slash = cascadePath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : cascadePath.substr(0, slash + 1)) + name;
}
}

std::string FaceDetect::profileCascadePath(const std::string &cascadePath)
{
    return besideCascade(cascadePath, "haarcascade_profileface.xml");
}

std::string FaceDetect::secondCascadePath(const std::string &cascadePath)
{
    // Trained on other faces than the shipped one: it finds some frontal faces that one never
    // does, and more that are no faces (tools/facemodel/README.md).
    return besideCascade(cascadePath, "haarcascade_frontalface_default.xml");
}

cv::Rect FaceDetect::faceOfProfile(const cv::Rect &profile)
{
    // The side view's box holds the whole head, some 3.5 eye distances wide, the face in the
    // part it looks to and a little below its middle; a frontal box is some 2.7 wide about the
    // landmarks' middle (tools/facemodel/README.md).
    const double side = 0.75 * profile.width;
    const double x = profile.x + profile.width * (0.5 - 0.2), y = profile.y + profile.height * (0.5 + 0.08);
    return cv::Rect(int(std::lround(x - side / 2)), int(std::lround(y - side / 2)), int(std::lround(side)),
                    int(std::lround(side)));
}

cv::Size FaceDetect::workingSize(cv::Size frame, cv::Size maxSize)
{
    const int w = frame.width;
    const int h = frame.height;
    if (w <= maxSize.width)
        return frame;
    if (h * maxSize.width / w > maxSize.height)
        return cv::Size(w * maxSize.height / h, maxSize.height);
    return cv::Size(maxSize.width, h * maxSize.width / w);
}

bool FaceDetect::runCascade(const cv::Mat &working, std::vector<cv::Rect> &found, int minNeighbours,
                            cv::Size minSize, cv::Size maxFace, double scaleStep)
{
    std::lock_guard<std::mutex> lock(detectMutex);
    const Cascade cascade = m_passCascade ? m_passCascade : m_ownCascade ? m_cascade : sharedCascade;
    if (!cascade)
        return false;
    // Current cascades ignore Canny pruning; the flag is kept for the ones that use it.
    cascade->detectMultiScale(working, found, m_neighbours, scaleStep, minNeighbours, cv::CASCADE_DO_CANNY_PRUNING, minSize,
                              maxFace);
    m_neighbours.resize(found.size(), 0);
    return true;
}

void FaceDetect::doDetect(const cv::Mat &frame, cv::Size maxSize, cv::Size minSize, bool firstOnly, int minNeighbours,
                          cv::Size maxFace, bool equalised, double scaleStep)
{
    const TraceScope trace(L"FaceDetect::doDetect", 4);
    m_faces.clear();
    if (frame.empty() || frame.depth() != CV_8U || (equalised && frame.channels() != 1))
        return;
    const cv::Size size = workingSize(frame.size(), maxSize);
    cv::Mat working = frame;
    if (size != frame.size())
        cv::resize(frame, working, size, 0, 0, cv::INTER_LINEAR);
    else if (equalised)
        working = frame.clone(); // evened out on a copy: the caller's frame stays as it was
    if (equalised)
        equalise(working);

    std::vector<cv::Rect> found;
    if (!runCascade(working, found, minNeighbours, minSize, maxFace, scaleStep))
        return;

    const int w = working.cols;
    const int h = working.rows;
    for (const cv::Rect &r : found) {
        m_faces.emplace_back(r.x * frame.cols / w, r.y * frame.rows / h, r.width * frame.cols / w,
                             r.height * frame.rows / h);
        if (firstOnly)
            break;
    }
}

bool FaceDetect::detectOnCopy(cv::Mat &working, cv::Size frame, const DetectionPass &pass, int minNeighbours)
{
    if (pass.equalised)
        equalise(working);
    std::vector<cv::Rect> found;
    if (!runCascade(working, found, minNeighbours, pass.minFace, pass.maxFace, pass.scaleStep))
        return false;
    for (const cv::Rect &r : found)
        m_faces.emplace_back(r.x * frame.width / working.cols, r.y * frame.height / working.rows,
                             r.width * frame.width / working.cols, r.height * frame.height / working.rows);
    return true;
}

// The cascade a pass asks for, in use while it runs; whatever the pass ends in, the next one runs
// on the frontal cascade again.
struct FaceDetect::PassCascade
{
    PassCascade(FaceDetect &detector, const Cascade &cascade)
        : in(detector.m_passCascade)
    {
        std::lock_guard<std::mutex> lock(detectMutex);
        in = cascade;
    }
    ~PassCascade() { in.reset(); }
    PassCascade(const PassCascade &) = delete;
    PassCascade &operator=(const PassCascade &) = delete;
    Cascade &in;
};

std::vector<FaceCandidate> FaceDetect::detectPass(const cv::Mat &frame, const DetectionPass &pass, int minNeighbours)
{
    if (pass.secondFrontal) {
        DetectionPass frontal = pass;
        frontal.secondFrontal = false;
        const PassCascade inUse(*this, m_ownCascade ? m_ownSecond : sharedSecondCascade);
        if (!m_passCascade) {
            m_faces.clear();
            return {};
        }
        return detectPass(frame, frontal, minNeighbours);
    }
    if (pass.profile) {
        // The cascade knows faces that look one way only: the other way is looked for in the
        // mirrored frame, turned the other way about the same centre, over the mirrored window.
        DetectionPass side = pass;
        side.profile = false;
        side.mirrored = false;
        cv::Mat flipped;
        if (pass.mirrored) {
            cv::flip(frame, flipped, 1);
            side.degrees = -pass.degrees;
            side.left = 1 - pass.right;
            side.right = 1 - pass.left;
        }
        const PassCascade inUse(*this, m_ownCascade ? m_ownProfile : sharedProfileCascade);
        if (!m_passCascade) {
            m_faces.clear();
            return {};
        }
        std::vector<FaceCandidate> found = detectPass(pass.mirrored ? flipped : frame, side, minNeighbours);
        for (FaceCandidate &c : found) {
            c.rect = faceOfProfile(c.rect);
            if (pass.mirrored)
                c.rect.x = frame.cols - c.rect.x - c.rect.width;
            c.degrees = pass.degrees;
        }
        m_faces.clear();
        for (const FaceCandidate &c : found)
            m_faces.push_back(c.rect);
        return found;
    }
    std::vector<FaceCandidate> out;
    const cv::Point2f centre(float(frame.cols) / 2, float(frame.rows) / 2);
    const cv::Size maxSize(pass.workingWidth, pass.workingHeight);
    // The window, in pixels of the (turned) frame.
    const int x0 = std::clamp(int(pass.left * frame.cols), 0, frame.cols);
    const int x1 = std::clamp(int(std::ceil(pass.right * frame.cols)), x0, frame.cols);
    const int y0 = std::clamp(int(pass.top * frame.rows), 0, frame.rows);
    const int y1 = std::clamp(int(std::ceil(pass.bottom * frame.rows)), y0, frame.rows);
    if (pass.degrees == 0 && !pass.wholeFrame()) {
        // Worked on at the scale of the whole frame's working copy.
        const cv::Size whole = workingSize(frame.size(), maxSize);
        const cv::Mat window = frame(cv::Rect(x0, y0, x1 - x0, y1 - y0));
        const cv::Size windowSize(std::max(1, (x1 - x0) * whole.width / std::max(frame.cols, 1)),
                                  std::max(1, (y1 - y0) * whole.height / std::max(frame.rows, 1)));
        doDetect(window, whole == frame.size() ? window.size() : windowSize, pass.minFace, false, minNeighbours,
                 pass.maxFace, false, pass.scaleStep);
        for (cv::Rect &r : m_faces)
            r += cv::Point(x0, y0);
    } else if (pass.degrees == 0) {
        doDetect(frame, maxSize, pass.minFace, false, minNeighbours, pass.maxFace, pass.equalised, pass.scaleStep);
    } else {
        const TraceScope trace(L"FaceDetect::doDetect", 4);
        m_faces.clear();
        if (frame.empty() || frame.depth() != CV_8U || x1 <= x0 || y1 <= y0)
            return out;
        // Turn and scale in one warp, at the working size: the cost of a turned pass is that of
        // an upright one, and a window's is its share. The turned corners repeat the edge rather
        // than draw a border the cascade could take for a face's outline.
        const cv::Size size = workingSize(frame.size(), maxSize);
        const cv::Matx23d turn = turnMatrix(centre, pass.degrees);
        const double sx = double(size.width) / frame.cols, sy = double(size.height) / frame.rows;
        const cv::Matx23d toWorking(turn(0, 0) * sx, turn(0, 1) * sx, (turn(0, 2) - x0) * sx, turn(1, 0) * sy,
                                    turn(1, 1) * sy, (turn(1, 2) - y0) * sy);
        const cv::Size windowSize(std::max(1, (x1 - x0) * size.width / frame.cols),
                                  std::max(1, (y1 - y0) * size.height / frame.rows));
        cv::Mat working;
        cv::warpAffine(frame, working, toWorking, windowSize, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        if (!detectOnCopy(working, cv::Size(x1 - x0, y1 - y0), pass, minNeighbours))
            return out;
        for (cv::Rect &r : m_faces)
            r += cv::Point(x0, y0);
    }
    for (size_t i = 0; i < m_faces.size(); ++i)
        out.push_back(FaceCandidate{m_faces[i], pass.degrees, centre, i < m_neighbours.size() ? m_neighbours[i] : 0});
    return out;
}

cv::Mat FaceDetect::cropFace(const cv::Mat &frame, cv::Rect rect)
{
    const cv::Rect inside = rect & cv::Rect(0, 0, frame.cols, frame.rows);
    if (inside.empty())
        return cv::Mat();
    cv::Mat crop;
    cv::resize(frame(inside), crop, cv::Size(128, 128), 0, 0, cv::INTER_LINEAR);
    return crop;
}

cv::Mat FaceDetect::cropFace(const cv::Mat &frame, const FaceCandidate &face)
{
    if (face.degrees == 0)
        return cropFace(frame, face.rect);
    if (face.rect.width <= 0 || face.rect.height <= 0)
        return cv::Mat();
    // Canonical pixel (u, v) -> the turned frame's box -> the frame.
    const cv::Matx23d back = turnMatrix(face.centre, -face.degrees);
    const double sx = face.rect.width / 128.0, sy = face.rect.height / 128.0;
    const cv::Matx23d toFrame(back(0, 0) * sx, back(0, 1) * sy,
                              back(0, 0) * face.rect.x + back(0, 1) * face.rect.y + back(0, 2), back(1, 0) * sx,
                              back(1, 1) * sy, back(1, 0) * face.rect.x + back(1, 1) * face.rect.y + back(1, 2));
    cv::Mat crop;
    cv::warpAffine(frame, crop, toFrame, cv::Size(128, 128), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
    return crop;
}

void FaceDetect::drawMappedRotatedRect(cv::Mat &canvas, cv::Rect rect, double degrees, cv::Rect target,
                                       cv::Scalar colour) const
{
    const cv::Rect square(0, 0, 128, 128);
    const cv::Point centre(64, 64);
    const cv::Point corners[4] = {
        {rect.x, rect.y}, {rect.x, rect.y + rect.height}, {rect.x + rect.width, rect.y},
        {rect.x + rect.width, rect.y + rect.height}};
    cv::Point mapped[4];
    for (int i = 0; i < 4; ++i)
        mapped[i] = mapPoint(rotateAboutCentre(corners[i], centre, -degrees), square, target);
    cv::line(canvas, mapped[0], mapped[1], colour, 1, cv::LINE_8, 0);
    cv::line(canvas, mapped[0], mapped[2], colour, 1, cv::LINE_8, 0);
    cv::line(canvas, mapped[2], mapped[3], colour, 1, cv::LINE_8, 0);
    cv::line(canvas, mapped[1], mapped[3], colour, 1, cv::LINE_8, 0);
}
