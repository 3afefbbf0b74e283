#include "facetracking/core/FaceDetect.h"

#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/TraceScope.h"
#include "facetracking/core/cvUtils.h"
#include "platform/SystemLog.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <mutex>

namespace {
std::once_flag cascadeOnce;
std::int32_t cascadeStatus = FaceCoreCheck::kStatusFailed;
// Guards the process-wide cascade and every detection, shared or not.
std::mutex detectMutex;
FaceDetect::Cascade sharedCascade;

// The face-paste rotation, whose pi is this literal.
cv::Point rotateAboutCentre(cv::Point p, cv::Point c, double degrees)
{
    const double a = degrees / 180.0 * 3.14159265358979;
    const int dx = p.x - c.x;
    const int dy = p.y - c.y;
    return cv::Point(static_cast<int>(dx * std::cos(a) - dy * std::sin(a) + c.x),
                     static_cast<int>(dx * std::sin(a) + dy * std::cos(a) + c.y));
}
}

FaceDetect::FaceDetect() = default;

FaceDetect::FaceDetect(Cascade cascade)
    : m_cascade(std::move(cascade))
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
        std::lock_guard<std::mutex> lock(detectMutex);
        sharedCascade = std::move(cascade);
        cascadeStatus = FaceCoreCheck::kStatusOk;
    });
    return cascadeStatus;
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

void FaceDetect::doDetect(const cv::Mat &frame, cv::Size maxSize, cv::Size minSize, bool firstOnly, int minNeighbours)
{
    const TraceScope trace(L"FaceDetect::doDetect", 4);
    m_faces.clear();
    if (frame.empty() || frame.depth() != CV_8U)
        return;
    const cv::Size size = workingSize(frame.size(), maxSize);
    cv::Mat working = frame;
    if (size != frame.size())
        cv::resize(frame, working, size, 0, 0, cv::INTER_LINEAR);

    std::vector<cv::Rect> found;
    {
        std::lock_guard<std::mutex> lock(detectMutex);
        const Cascade cascade = m_ownCascade ? m_cascade : sharedCascade;
        if (!cascade)
            return;
        // Current cascades ignore Canny pruning; the flag is kept for the ones that use it.
        cascade->detectMultiScale(working, found, 1.15, minNeighbours, cv::CASCADE_DO_CANNY_PRUNING, minSize);
    }

    const int w = working.cols;
    const int h = working.rows;
    for (const cv::Rect &r : found) {
        m_faces.emplace_back(r.x * frame.cols / w, r.y * frame.rows / h, r.width * frame.cols / w,
                             r.height * frame.rows / h);
        if (firstOnly)
            break;
    }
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
