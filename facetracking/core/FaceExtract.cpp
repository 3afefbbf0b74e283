/*
 * Cuts the tracked face out of a BGRA frame with the face mask as its alpha, and separately
 * measures how far skin reaches across a face. The mask is loaded once per process and handed out
 * as a shared pointer. extract reads the tracker's current corners, so the tracker must have
 * handled the frame first. skinColumnRange instead takes its corners from the caller, straightens
 * the face through warpToCanonical and works in the member images, which the next call overwrites.
 */
#include "facetracking/core/FaceExtract.h"

#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/FaceTrack5.h"
#include "facetracking/core/TraceScope.h"
#include "platform/SystemLog.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cmath>
#include <mutex>

namespace {

constexpr int kCanonicalSize = 128;
// Compared with max - min, so the smallest box that passes is 11 pixels wide and high.
constexpr int kMinBoxSpan = 10;

std::once_flag maskOnce;
std::int32_t maskStatus = FaceCoreCheck::kStatusFailed;
std::mutex maskMutex;
FaceMask sharedMask;

// Truncation toward zero, with the float first held to a range an int can take.
int truncated(float v)
{
    // Converting a float outside int's range is undefined behaviour, hence the clamp before the
    // cast.
    return static_cast<int>(std::fmax(-1.0e9f, std::fmin(1.0e9f, v)));
}

// Ordered top-left, bottom-left, top-right, bottom-right, to pair with the quads. The coordinates
// are those of the last pixel, so a size of 128 gives 127.
std::vector<cv::Point2f> cornersOf(cv::Size size)
{
    const float w = float(size.width - 1), h = float(size.height - 1);
    return {{0, 0}, {0, h}, {w, 0}, {w, h}};
}

} // namespace

FaceMask readFaceMask(const std::string &path)
{
    cv::Mat colour;
    try {
        if (!path.empty())
            colour = cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception &) {
        // A damaged file reads as a missing one.
    }
    if (colour.empty())
        return nullptr;
    auto grey = std::make_shared<cv::Mat>();
    cv::cvtColor(colour, *grey, cv::COLOR_BGR2GRAY);
    return grey;
}

std::int32_t loadFaceMask(const char *path)
{
    const std::string file = path ? path : "";
    // A failed load uses up the one attempt too: later calls return the same failure, even with
    // another path.
    std::call_once(maskOnce, [&file] {
        FaceMask mask = readFaceMask(file);
        if (!mask) {
            SystemLog::format("Could not load the face mask \"%s\".", file.c_str());
            return;
        }
        // sharedFaceMask may run on a thread that never went through call_once, so the pointer
        // needs its own lock.
        std::lock_guard<std::mutex> lock(maskMutex);
        sharedMask = std::move(mask);
        maskStatus = FaceCoreCheck::kStatusOk;
    });
    return maskStatus;
}

FaceMask sharedFaceMask()
{
    std::lock_guard<std::mutex> lock(maskMutex);
    return sharedMask;
}

FaceExtract::FaceExtract(const FaceTrack5 *faceTrack, FaceMask mask)
    : m_faceTrack(faceTrack)
    , m_mask(std::move(mask))
    , m_canonical(kCanonicalSize, kCanonicalSize, CV_8UC4, cv::Scalar::all(0))
    , m_canonicalBGR(kCanonicalSize, kCanonicalSize, CV_8UC3, cv::Scalar::all(0))
    , m_hsv(kCanonicalSize, kCanonicalSize, CV_8UC3, cv::Scalar::all(0))
    , m_hue(kCanonicalSize, kCanonicalSize, CV_8UC1, cv::Scalar::all(0))
    , m_backProject(kCanonicalSize, kCanonicalSize, CV_8UC1, cv::Scalar::all(0))
    , m_skinMask(kCanonicalSize, kCanonicalSize, CV_8UC1, cv::Scalar::all(0))
    , m_hueHist(32, 1, CV_32FC1, cv::Scalar::all(0))
{
}

FaceExtract::~FaceExtract() = default;

cv::Mat FaceExtract::extract(const cv::Mat &frame, cv::Rect *box) const
{
    const TraceScope trace(L"FaceExtract::extract", 2);
    if (!m_faceTrack || !m_faceTrack->haveFace())
        return cv::Mat();
    // Looked up on each call, so an extractor without its own mask picks up one loaded after it
    // was made. The local pointer keeps the mask alive until the cut is done.
    const FaceMask mask = m_mask ? m_mask : sharedFaceMask();
    if (!mask || mask->empty() || frame.type() != CV_8UC4)
        return cv::Mat();
    const PointList quad = m_faceTrack->facePoints();
    if (quad.size() != 4)
        return cv::Mat();
    for (const cv::Point2f &c : quad) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y))
            return cv::Mat();
    }

    // The comparisons are on the float coordinate against the integer bound, as the box has
    // always been computed; the two differ only for corners within a pixel of the bound.
    int minX = truncated(quad[0].x), maxX = minX;
    int minY = truncated(quad[0].y), maxY = minY;
    for (const cv::Point2f &c : quad) {
        if (c.x < float(minX))
            minX = truncated(c.x);
        if (c.y < float(minY))
            minY = truncated(c.y);
        if (c.x > float(maxX))
            maxX = truncated(c.x);
        if (c.y > float(maxY))
            maxY = truncated(c.y);
    }
    minX = std::max(minX, 0);
    minY = std::max(minY, 0);
    maxX = std::min(maxX, frame.cols - 1);
    maxY = std::min(maxY, frame.rows - 1);
    // This also catches a face wholly outside the frame: with 640 columns and corners from 700 to
    // 800, the clamped span is 639 - 700 = -61. Past this point the box lies inside the frame.
    if (maxX - minX < kMinBoxSpan || maxY - minY < kMinBoxSpan)
        return cv::Mat();

    const cv::Rect rect(minX, minY, maxX - minX + 1, maxY - minY + 1);
    // A copy, because the alpha channel is overwritten below and the frame belongs to the caller.
    cv::Mat face = frame(rect).clone();

    std::vector<cv::Point2f> target;
    // Corners cut off by the frame's edge stay outside the box (x = -20 with minX = 0 stays -20),
    // so the mask is clipped there rather than squeezed.
    for (const cv::Point2f &c : quad)
        target.emplace_back(c.x - float(minX), c.y - float(minY));
    cv::Mat warped(rect.size(), CV_8UC1, cv::Scalar(0));
    try {
        const cv::Mat transform = cv::getPerspectiveTransform(cornersOf(mask->size()), target);
        cv::warpPerspective(*mask, warped, transform, rect.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                            cv::Scalar(0));
    } catch (const cv::Exception &) {
        // Corners so degenerate that no transform exists: nothing of the mask shows.
        warped.setTo(0);
    }
    const int fromTo[] = {0, 3};
    // The warped mask's only channel replaces alpha, channel 3. Colours stay as they were, even
    // where alpha becomes 0.
    cv::mixChannels(&warped, 1, &face, 1, fromTo, 1);
    if (box)
        *box = rect;
    return face;
}

bool FaceExtract::warpToCanonical(const cv::Mat &frame, const PointList &quad)
{
    if (quad.size() != 4 || frame.type() != CV_8UC4)
        return false;
    const std::vector<cv::Point2f> source(quad.begin(), quad.end());
    m_toCanonical = cv::getPerspectiveTransform(source, cornersOf({kCanonicalSize, kCanonicalSize}));
    // SVD yields a pseudo-inverse when the matrix is singular.
    cv::invert(m_toCanonical, m_fromCanonical, cv::DECOMP_SVD);
    m_canonical.setTo(cv::Scalar::all(0));
    cv::warpPerspective(frame, m_canonical, m_toCanonical, m_canonical.size(), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return true;
}

// Finds the face's most common hue among sufficiently coloured pixels, then searches inward from
// both sides for columns rich in it. The edges come back as fractions of the straightened face's
// width; on false, `left` and `right` are untouched.
bool FaceExtract::skinColumnRange(const cv::Mat &frame, const PointList &quad, float &left, float &right)
{
    if (!warpToCanonical(frame, quad))
        return false;
    cv::cvtColor(m_canonical, m_canonicalBGR, cv::COLOR_BGRA2BGR);
    cv::cvtColor(m_canonicalBGR, m_hsv, cv::COLOR_BGR2HSV);
    // Upper bounds are exclusive at 180 and 256, so every hue, saturation and value above the
    // lower bound passes.
    cv::inRange(m_hsv, cv::Scalar(0, 30, 10), cv::Scalar(179, 255, 255), m_skinMask);
    const int hueChannel[] = {0, 0};
    cv::mixChannels(&m_hsv, 1, &m_hue, 1, hueChannel, 1);

    const int bins = 32;
    const float hueRange[] = {0, 180};
    const float *ranges[] = {hueRange};
    const int channel = 0;
    // Only pixels that passed the mask are counted; each of the 32 bins spans 5.625 hue steps.
    cv::calcHist(&m_hue, 1, &channel, m_skinMask, m_hueHist, 1, &bins, ranges, true, false);
    double largest = 0;
    cv::minMaxLoc(m_hueHist, nullptr, &largest);
    // The fullest bin becomes 255. With no pixel counted, the histogram stays zero and no column
    // qualifies below.
    m_hueHist.convertTo(m_hueHist, CV_32F, largest > 0 ? 255.0 / largest : 0.0);
    cv::calcBackProject(&m_hue, 1, &channel, m_hueHist, m_backProject, ranges, 1.0, true);
    // Back projection scores every pixel by hue alone, so those that failed the mask are cleared
    // again.
    cv::bitwise_and(m_backProject, m_skinMask, m_backProject);

    std::vector<int> counts(kCanonicalSize, 0);
    for (int y = 0; y < kCanonicalSize; ++y) {
        const uchar *row = m_backProject.ptr<uchar>(y);
        for (int x = 0; x < kCanonicalSize; ++x)
            counts[x] += row[x] > 128 ? 1 : 0;
    }
    // 9, 51, 77 and 119 are 0.07, 0.4, 0.6 and 0.93 of the width.
    int leftEdge = 9;
    // The first column with more than 35 of its 128 pixels matching wins; if none does, the edge
    // stays at 9.
    for (int x = 9; x < 51; ++x) {
        if (counts[x] > 35) {
            leftEdge = x;
            break;
        }
    }
    int rightEdge = 119;
    for (int x = 119; x > 77; --x) {
        // The second test stops the search before the face gets too narrow: with leftEdge 30 it
        // ends at x = 95 at the latest, 65 columns away.
        if (counts[x] > 35 || x + 4 < leftEdge + 70) {
            rightEdge = x;
            break;
        }
    }
    // Widening cannot leave the square: the extremes 9 and 119 become 4 and 124.
    leftEdge -= 5;
    rightEdge += 5;
    // Drawn after the columns were counted, so the lines do not affect the result.
    for (int x : {leftEdge, rightEdge})
        cv::line(m_backProject, {x, kCanonicalSize - 1}, {x, 0}, cv::Scalar(255), 3);
    left = float(leftEdge) / float(kCanonicalSize);
    right = float(rightEdge) / float(kCanonicalSize);
    return true;
}

// Measures the quad's tilt and reads a box from its corners after rotatePoint32f has been applied
// with that angle. Any other number of corners leaves `box` and `angle` as they were.
void FaceExtract::uprightFaceBox(const PointList &quad, cv::Rect &box, double &angle)
{
    if (quad.size() != 4)
        return;
    const cv::Point2f c = (quad[0] + quad[3]) * 0.5f;
    const cv::Point2f t = (quad[0] + quad[2]) * 0.5f;
    // The angle between the vertical and the line from the top edge's middle to the centre; 90 /
    // acos(0) converts radians to degrees. With the centre at (50, 50), a top middle at (50, 0)
    // gives 0 and one at (100, 50) gives -90.
    angle = std::atan2(double(c.x - t.x), double(c.y - t.y)) * 90.0 / std::acos(0.0);
    cv::Point2f r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = rotatePoint32f(quad[i], c, angle);
    // Averaging the two top corners, and likewise the two bottom ones, levels edges that are not
    // parallel.
    const double y = (r[0].y + r[2].y) / 2.0;
    box = cv::Rect(cvRound(r[0].x), cvRound(y), cvRound(r[2].x - r[1].x), cvRound((r[1].y + r[3].y) / 2.0 - y));
}
