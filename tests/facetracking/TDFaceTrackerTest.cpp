/*
 * Drives the face tracker with scripted detections and with recorded face corners, and checks the
 * rectangle, cut-out image and face record it publishes after each frame. ScriptedProbe stands in
 * for the image analysis, and PatternFrame gives pixels whose colours encode their position, so a
 * cut-out can be verified pixel by pixel. Two coordinate systems meet here: detections and image
 * boxes are in pixels with y down, while records and the face rectangle are fractions of the frame
 * with y up. The last tests use the real resources, first absent and then on a clip.
 */
#include "facetracking/TDFaceTracker.h"

#include "facetracking/core/FaceTrack5.h"
#include "facetracking/core/FaceTrackProbe.h"
#include "platform/AppPaths.h"
#include "platform/movie/VideoFrameReader.h"
#include "tests/support/Fixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <optional>

namespace {

// Detections scripted frame by frame; the flow follows a still face unless told to lose it.
class ScriptedProbe : public FaceTrackProbe
{
public:
    // One entry is used up per search. An entry without a rectangle and an empty queue both mean
    // that no face is found.
    std::deque<std::optional<cv::Rect>> detections;
    bool loseFace = false;

    bool ready() const override { return true; }
    bool follow(TrackFrame &flow, const std::vector<cv::Mat> &, const std::vector<cv::Mat> &,
                PointList &tracked) override
    {
        // The points come back where they went in, even when the face is reported as lost.
        tracked = flow.inputPoints();
        return !loseFace;
    }
    bool refine(FaceDetect &, const cv::Mat &, const PointList &, const PointList &tracked,
                std::vector<double> &sims, PointList &refined) override
    {
        // The similarities are low and the points stay where the flow left them, so refining never
        // moves a scripted face.
        sims = {0.1, 0.1, 0.1, 0.1};
        refined = tracked;
        return true;
    }
    std::vector<FaceCandidate> find(FaceDetect &, const cv::Mat &, const DetectionPass &) override
    {
        if (detections.empty())
            return {};
        // Taken by value, since a reference to the front would dangle after pop_front().
        const std::optional<cv::Rect> next = detections.front();
        detections.pop_front();
        if (!next)
            return {};
        return {FaceCandidate{*next, 0, {}}};
    }
    // The first placement is the model points moved by their displacements.
    PointList place(const cv::Mat &, const FaceCandidate &, const std::vector<cv::Point> &modelPoints,
                    const std::vector<double> &, const PointList &displacements) override
    {
        PointList placed;
        for (size_t i = 0; i < modelPoints.size(); ++i)
            placed.push_back(cv::Point2f(modelPoints[i]) + displacements.at(i));
        // at() throws if there are fewer displacements than model points, so a mismatch fails the
        // test instead of reading past the end.
        return placed;
    }

    bool score(const cv::Mat &, const FaceCandidate &, const std::vector<cv::Point> &, std::vector<double> &sims,
               PointList &displacements) override
    {
        // High similarities with zero displacements: place() then returns the model points
        // unchanged.
        sims = {0.9, 0.9, 0.9, 0.9};
        displacements = PointList(4, cv::Point2f(0, 0));
        return true;
    }
};

// B = x, G = y, R = x + y, A = 255, in a QImage of 32-bit BGRA whose rows may be padded; the
// padding holds 0xEE bytes.
struct PatternFrame
{
    // bytesPerLine is declared ahead of bytes and so is ready when the buffer size is computed
    // from it.
    PatternFrame(int width, int height, int padding = 0)
        : bytesPerLine(width * 4 + padding)
        , bytes(size_t(bytesPerLine * height), 0xEE)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uchar *p = bytes.data() + y * bytesPerLine + x * 4;
                p[0] = uchar(x);
                p[1] = uchar(y);
                // uchar wraps at 256: the far corner of a 160 x 120 frame has 159 + 119 = 278,
                // stored as 22.
                p[2] = uchar(x + y);
                p[3] = 255;
            }
        // This QImage constructor wraps the buffer without copying it, so the frame must outlive
        // the images that share its pixels.
        image = QImage(bytes.data(), width, height, bytesPerLine, QImage::Format_ARGB32);
    }
    int bytesPerLine;
    std::vector<uchar> bytes;
    QImage image;
};

// Opaque throughout, so the mask itself hides no part of a face.
FaceMask solidMask()
{
    return std::make_shared<cv::Mat>(32, 32, CV_8UC1, cv::Scalar(255));
}

// Corners are fractions with y counted from the bottom, so the top has the larger y: (0.25, 0.75)
// to (0.5, 0.25) is a valid face. pt2 becomes the bottom left corner and pt3 the top right one.
TDFace record(bool hasFace, QPointF topLeft, QPointF bottomRight)
{
    TDFace face;
    face.setHasFace(hasFace);
    face.setPt1(topLeft);
    face.setPt2(QPointF(topLeft.x(), bottomRight.y()));
    face.setPt3(QPointF(bottomRight.x(), topLeft.y()));
    face.setPt4(bottomRight);
    return face;
}

class TDFaceTrackerTest : public testing::Test
{
public:
    // The tracker owns the probe through the unique_ptr; the raw pointer is kept to script it and
    // is valid as long as the tracker holds it. It's declared first, so it is set before being
    // handed over.
    TDFaceTrackerTest()
        : probe(new ScriptedProbe)
        , tracker(std::make_unique<FaceTrack5>(std::unique_ptr<FaceTrackProbe>(probe)), solidMask())
        , frame(160, 120)
    {
    }

    ScriptedProbe *probe;
    TDFaceTracker tracker;
    PatternFrame frame;
};

// Told apart by QImage::cacheKey(), which copies sharing the same pixels have in common: Kept
// means the very image of the row before, not merely an equal one.
enum class Image { New, Kept, Null };

// One frame of the sequence: what to feed the tracker, then what it must publish afterwards.
struct Row
{
    const char *frame;
    std::function<void(TDFaceTrackerTest &)> run;
    QRectF rect;
    Image image;
    bool hasFace;
    QPointF topLeft; // of the face record
};

// Every kind of frame the callers hand in, in one sequence, each checked against what comes
// before it.
TEST_F(TDFaceTrackerTest, answersEachKindOfFrameAsTheOutcomeTableSays)
{
    const cv::Rect big(40, 30, 64, 60), small(10, 12, 8, 8);
    // The rectangle's y is its bottom edge: the box ends at pixel row 30 + 60 = 90, and 1 - 90 /
    // 120 = 0.25.
    const QRectF bigRect(40 / 160.0, 1 - 90 / 120.0, 64 / 160.0, 60 / 120.0);
    const QRectF smallRect(10 / 160.0, 1 - 20 / 120.0, 8 / 160.0, 8 / 120.0);
    // The record's first corner is the top left one, so it uses row 30: 1 - 30 / 120 = 0.75.
    const QPointF bigTopLeft(40 / 160.0, 1 - 30 / 120.0), smallTopLeft(10 / 160.0, 1 - 12 / 120.0);
    const TDFace recorded = record(true, QPointF(0.25, 0.75), QPointF(0.5, 0.25));
    // 0.02 of the frame is 3.2 by 2.4 pixels, too small for a cut-out though still a face.
    const TDFace tiny = record(true, QPointF(0.25, 0.75), QPointF(0.27, 0.73));

    auto track = [](std::optional<cv::Rect> detection, bool lose) {
        // Captures by value, because the arguments are gone by the time the row runs.
        return [=](TDFaceTrackerTest &t) {
            t.probe->loseFace = lose;
            t.probe->detections.push_back(detection);
            t.tracker.trackFace(t.frame.image);
        };
    };
    auto load = [](std::optional<TDFace> face) {
        return [=](TDFaceTrackerTest &t) { t.tracker.loadFace(t.frame.image, face); };
    };
    const QRectF none(0, 0, 0, 0);
    // The rows depend on their order. A tracked frame without a face drops the image but leaves
    // the corners of the row before, while a loaded frame without a usable face keeps the image
    // and takes over the record's corners, or zeros without a record. The empty frame changes
    // neither corners nor image. A row inserted in between shifts what the next one is compared
    // with.
    const Row rows[] = {
        {"tracked, found and cut out", track(big, true), bigRect, Image::New, true, bigTopLeft},
        {"tracked, found, too small to cut", track(small, true), smallRect, Image::Kept, true, smallTopLeft},
        {"tracked, no face", track(std::nullopt, true), none, Image::Null, false, smallTopLeft},
        {"record with a face", load(recorded), QRectF(0.25, 0.25, 0.25, 0.5), Image::New, true, {0.25, 0.75}},
        {"record too small to cut", load(tiny), QRectF(0.25, 0.73, 0.02, 0.02), Image::Kept, true, {0.25, 0.75}},
        {"record without a face", load(record(false, {0.1, 0.9}, {0.2, 0.8})), none, Image::Kept, false, {0.1, 0.9}},
        {"no record", load(std::nullopt), none, Image::Kept, false, {0, 0}},
        {"record of a quad that is not finite", load(record(true, {NAN, 0.9}, {0.2, 0.8})), none, Image::Kept,
         false, {NAN, 0.9}},
        {"record of a quad without area", load(record(true, {0.3, 0.3}, {0.3, 0.3})), none, Image::Kept, false,
         {0.3, 0.3}},
        {"empty frame", [](TDFaceTrackerTest &t) { t.tracker.loadFace(QImage(), std::nullopt); }, none,
         Image::Kept, false, {0.3, 0.3}},
    };
    // Starts out null, so the first row's image has to differ from it.
    QImage previous;
    for (const Row &row : rows) {
        row.run(*this);
        SCOPED_TRACE(row.frame);
        const QRectF rect = tracker.faceRect();
        EXPECT_NEAR(rect.x(), row.rect.x(), 1e-6);
        EXPECT_NEAR(rect.y(), row.rect.y(), 1e-6);
        EXPECT_NEAR(rect.width(), row.rect.width(), 1e-6);
        EXPECT_NEAR(rect.height(), row.rect.height(), 1e-6);
        const QImage image = tracker.faceImage();
        switch (row.image) {
        case Image::New:
            EXPECT_FALSE(image.isNull());
            EXPECT_NE(image.cacheKey(), previous.cacheKey());
            break;
        case Image::Kept:
            EXPECT_EQ(image.cacheKey(), previous.cacheKey());
            break;
        case Image::Null:
            EXPECT_TRUE(image.isNull());
            break;
        }
        previous = image;
        const TDFace info = tracker.createFaceInfo();
        EXPECT_EQ(info.hasFace(), row.hasFace);
        // NaN compares false with everything, so EXPECT_NEAR would fail even where NaN is the
        // right answer.
        if (std::isnan(row.topLeft.x()))
            EXPECT_TRUE(std::isnan(info.pt1().x()));
        else
            EXPECT_NEAR(info.pt1().x(), row.topLeft.x(), 1e-6);
        EXPECT_NEAR(info.pt1().y(), row.topLeft.y(), 1e-6);
        EXPECT_EQ(info.stamp(), 0);
    }
    // The sequence ends with an empty frame, which must not have reset the size.
    EXPECT_EQ(tracker.frameSize(), QSize(160, 120));
}

TEST_F(TDFaceTrackerTest, aKeptFaceGoesWhenTheColourKeyChanges)
{
    tracker.loadFace(frame.image, record(true, {0.25, 0.75}, {0.5, 0.25}));
    ASSERT_FALSE(tracker.faceImage().isNull());
    // Without a record the earlier image stays, which is the starting point for the change of key.
    tracker.loadFace(frame.image, std::nullopt);
    EXPECT_FALSE(tracker.faceImage().isNull());
    tracker.setColorKey(0xFF8000);
    // The image was tinted with the former key; the next frame without a face drops it instead of
    // keeping the stale tint.
    tracker.loadFace(frame.image, std::nullopt);
    EXPECT_TRUE(tracker.faceImage().isNull());

    tracker.loadFace(frame.image, record(true, {0.25, 0.75}, {0.5, 0.25}));
    ASSERT_FALSE(tracker.faceImage().isNull());
    // Takes effect at once, without another frame, and clears the record's corners along with the
    // image.
    tracker.reset();
    EXPECT_TRUE(tracker.faceImage().isNull());
    EXPECT_FALSE(tracker.createFaceInfo().hasFace());
    EXPECT_EQ(tracker.createFaceInfo().pt4(), QPointF(0, 0));
}

// A record's fractions (y from the bottom) cut out exactly the frame's pixels, as RGBA, from
// padded rows as from packed ones (the padding never shows), and from frames of another format.
TEST_F(TDFaceTrackerTest, loadsARecordedFaceFromPackedAndPaddedRows)
{
    // 160 * 4 + 36 = 676 bytes per row. A reader that assumed 640 would slip by 36 bytes with each
    // row.
    PatternFrame padded(160, 120, 36);
    const QImage frames[] = {frame.image, padded.image, frame.image.convertToFormat(QImage::Format_RGB888)};
    for (const QImage &input : frames) {
        SCOPED_TRACE(input.bytesPerLine());
        tracker.loadFace(input, record(true, {0.25, 0.75}, {0.5, 0.25}));
        const QImage face = tracker.faceImage();
        ASSERT_EQ(face.format(), QImage::Format_RGBA8888);
        // Corners at x 40..80 and y 30..90 (pixels, y down).
        ASSERT_EQ(face.size(), QSize(41, 61));
        // 0.25 and 0.5 of 160 are columns 40 and 80; 1 - 0.75 and 1 - 0.25 of 120 are rows 30 and
        // 90. Both ends belong to the box, hence 41 by 61.
        EXPECT_EQ(tracker.faceImageBox(), QRect(40, 30, 41, 61));
        for (int y = 0; y < face.height(); ++y) {
            const uchar *p = face.constScanLine(y);
            for (int x = 0; x < face.width(); ++x, p += 4) {
                // The frame pixel is (40 + x, 30 + y), so red is their sum, at most 80 + 90 = 170.
                // A padding byte would read 238 and be noticed.
                ASSERT_EQ(p[0], uchar(40 + x + 30 + y)) << x << "," << y;
                ASSERT_EQ(p[1], uchar(30 + y));
                ASSERT_EQ(p[2], uchar(40 + x));
            }
        }
        EXPECT_EQ(face.pixelColor(20, 30).alpha(), 255);
    }
}

// The working size follows the frames, also when only the height changes; a record's
// fractions are taken of the frame at hand.
TEST_F(TDFaceTrackerTest, followsTheFrameSize)
{
    // The working size before the first frame has arrived.
    EXPECT_EQ(tracker.frameSize(), QSize(320, 240));
    tracker.loadFace(frame.image, record(true, {0.25, 0.75}, {0.5, 0.25}));
    EXPECT_EQ(tracker.frameSize(), QSize(160, 120));
    PatternFrame lower(160, 80);
    tracker.loadFace(lower.image, record(true, {0.25, 0.75}, {0.5, 0.25}));
    EXPECT_EQ(tracker.frameSize(), QSize(160, 80));
    // With 80 rows the same fractions give rows 20 to 60, so 41 rows instead of 61.
    EXPECT_EQ(tracker.faceImageBox(), QRect(40, 20, 41, 41));
}

// A face quad reaching past the frame: the image covers the part inside, the rectangle the
// whole quad.
TEST_F(TDFaceTrackerTest, aFacePastTheEdgeIsCutToTheFrame)
{
    tracker.loadFace(frame.image, record(true, {-0.25, 0.5}, {0.5, -0.5}));
    // The quad spans columns -40 to 80 and rows 60 to 180. Inside the frame that leaves columns 0
    // to 80 (81 wide) and rows 60 to 119 (60 high).
    EXPECT_EQ(tracker.faceImageBox(), QRect(0, 60, 81, 60));
    const QRectF rect = tracker.faceRect();
    EXPECT_NEAR(rect.x(), -0.25, 1e-6);
    // The uncut bottom edge: half a frame height below the frame.
    EXPECT_NEAR(rect.y(), -0.5, 1e-6);
    EXPECT_NEAR(rect.width(), 0.75, 1e-6);
    EXPECT_NEAR(rect.height(), 1.0, 1e-6);
}

// Pixels of alphas 0, 30, 65 and 255: only the last two make the mean; alpha 0 ends black.
TEST(TDFaceTrackerColour, tintsTheVisibleFaceTowardTheKey)
{
    struct Case
    {
        std::uint32_t key;
        cv::Vec4b expected[4];
    };
    // Channels are in the order B, G, R, A, while the key is 0xRRGGBB with a top byte whose value
    // doesn't change the tint.
    const cv::Vec4b pixels[4] = {{10, 20, 30, 0}, {40, 50, 60, 30}, {100, 110, 120, 65}, {200, 210, 220, 255}};
    // Mean B, G, R = 150, 160, 170.
    const Case cases[] = {
        {0, {pixels[0], pixels[1], pixels[2], pixels[3]}},
        {0xFF8000, {{0, 0, 0, 0}, {0, 18, 145, 30}, {0, 78, 205, 65}, {50, 178, 255, 255}}},
        {0xAAFF8000, {{0, 0, 0, 0}, {0, 18, 145, 30}, {0, 78, 205, 65}, {50, 178, 255, 255}}},
        {0xFF000000, {{0, 0, 0, 0}, {0, 0, 0, 30}, {0, 0, 0, 65}, {50, 50, 50, 255}}},
    };
    for (const Case &c : cases) {
        cv::Mat image(2, 2, CV_8UC4);
        for (int i = 0; i < 4; ++i)
            image.at<cv::Vec4b>(i / 2, i % 2) = pixels[i];
        TDFaceTracker::colorize(image, c.key);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(image.at<cv::Vec4b>(i / 2, i % 2), c.expected[i]) << std::hex << c.key << " pixel " << i;
    }
    // Alpha 64 is just too low to count toward the mean, as 65 above is just enough. With no pixel
    // counted there is no mean, and the image stays untouched, even its colours.
    cv::Mat invisible(2, 2, CV_8UC4, cv::Scalar(10, 20, 30, 64));
    TDFaceTracker::colorize(invisible, 0xFF8000);
    EXPECT_EQ(invisible.at<cv::Vec4b>(0, 0), cv::Vec4b(10, 20, 30, 64));
}

TEST_F(TDFaceTrackerTest, theFaceImageIsTheTintedCutOutNotPremultiplied)
{
    tracker.setColorKey(0xFF8000);
    tracker.loadFace(frame.image, record(true, {0.25, 0.75}, {0.5, 0.25}));
    const QImage face = tracker.faceImage();
    ASSERT_EQ(face.size(), QSize(41, 61));
    // Rebuilds the cut-out from the pattern in B, G, R, A order. The alpha is borrowed from the
    // result: colorize() doesn't alter it but needs it to choose the pixels for the mean.
    cv::Mat expected(61, 41, CV_8UC4);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 41; ++x)
            expected.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(40 + x), uchar(30 + y), uchar(70 + x + y),
                                                     uchar(face.constScanLine(y)[x * 4 + 3]));
    TDFaceTracker::colorize(expected, 0xFF8000);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 41; ++x) {
            const cv::Vec4b e = expected.at<cv::Vec4b>(y, x);
            const uchar *p = face.constScanLine(y) + x * 4;
            // The image is R, G, B, A, so red and blue change places. Premultiplied colours would
            // come out darker than expected wherever alpha is below 255.
            ASSERT_EQ(cv::Vec4b(p[0], p[1], p[2], p[3]), cv::Vec4b(e[2], e[1], e[0], e[3])) << x << "," << y;
        }
}

TEST(TDFaceTrackerResources, missingResourcesAreReportedAndFindNoFace)
{
    // The process-wide resources load once, so this runs in a child process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The folder has to be switched before the first tracker is constructed. The error must name
    // the three missing files, frames must still be accepted without yielding an image, and a
    // second tracker must report the same error.
    EXPECT_EXIT(
        {
            QTemporaryDir empty;
            AppPaths::setResourcesFolder(empty.path());
            TDFaceTracker tracker;
            const QString error = tracker.loadError();
            const bool named = error.contains(empty.path() + QStringLiteral("/facemask.png"))
                               && error.contains(QStringLiteral("/ft.dat"))
                               && error.contains(QStringLiteral("/haarcascade_frontalface_alt.xml"));
            PatternFrame frame(160, 120);
            tracker.trackFace(frame.image);
            tracker.loadFace(frame.image, record(true, {0.25, 0.75}, {0.5, 0.25}));
            TDFaceTracker second;
            std::exit(named && tracker.faceImage().isNull() && second.loadError() == error ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The shipped cascade, model and mask on a real webcam clip, read as the player reads movies.
TEST(TDFaceTrackerClip, cutsTheFaceOutOfNearlyEveryFrameOfAWebcamClip)
{
    TANDREL_CACHED_FIXTURE(clip, "cap13_edit2.mp4");
    QString error;
    const std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(clip, {}, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    const double step = 1.0 / 25;
    TDFaceTracker tracker;
    // Stops here if a resource is missing; otherwise the count below would blame the tracking.
    ASSERT_TRUE(tracker.loadError().isEmpty()) << tracker.loadError().toStdString();
    tracker.setColorKey(0xFFC08040);
    int frames = 0, withFace = 0;
    // Starting at -1 lets a first frame with time 0 count as progress.
    for (double last = -1;; ++frames) {
        // Asks for the middle of each frame's interval (0.02 s, 0.06 s, ...), so rounding can't
        // tip a request into the neighbouring frame.
        const QImage frame = reader->frameAt((frames + 0.5) * step);
        // The clip is over when no frame comes back or when the frame time stops advancing.
        if (frame.isNull() || reader->frameTime() <= last)
            break;
        last = reader->frameTime();
        tracker.trackFace(frame);
        if (!tracker.faceImage().isNull() && tracker.faceRect().width() > 0)
            ++withFace;
    }
    // Guards the ratio below: with a loop that ended after a few frames, 98 % would prove little.
    ASSERT_GT(frames, 700);
    EXPECT_GE(withFace, 0.98 * frames) << withFace << " of " << frames;
    EXPECT_EQ(tracker.frameSize(), reader->outputSize());
}

} // namespace
