#include "bench/ClipFrames.h"
#include "bench/FaceReference.h"
#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/FaceDetect.h"
#include "platform/AppPaths.h"
#include "tests/support/Fixtures.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {
std::string cascadePath()
{
    AppPaths::setResourcesFolder(Fixtures::resourcesDir());
    const QString path = AppPaths::pathForResource(QStringLiteral("haarcascade_frontalface_alt"), QStringLiteral("xml"));
    AppPaths::setResourcesFolder(QString());
    return path.toStdString();
}

cv::Mat greyPhoto(const QString &path)
{
    cv::Mat colour = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    cv::Mat grey;
    if (!colour.empty())
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// The live detection: a working copy of at most 240 x 180, faces of 40 x 40 working pixels.
std::vector<cv::Rect> detectAll(FaceDetect &detector, const cv::Mat &grey)
{
    detector.doDetect(grey, {240, 180}, {40, 40}, false, 2);
    return detector.faces();
}
}

TEST(FaceDetect, WorkingSizeFitsTheLargestWidthAndHeight)
{
    const cv::Size max(240, 180);
    EXPECT_EQ(FaceDetect::workingSize({240, 500}, max), cv::Size(240, 500));
    EXPECT_EQ(FaceDetect::workingSize({200, 400}, max), cv::Size(200, 400));
    EXPECT_EQ(FaceDetect::workingSize({241, 181}, max), cv::Size(240, 180));
    EXPECT_EQ(FaceDetect::workingSize({640, 480}, max), cv::Size(240, 180));
    EXPECT_EQ(FaceDetect::workingSize({320, 240}, max), cv::Size(240, 180));
    EXPECT_EQ(FaceDetect::workingSize({512, 512}, max), cv::Size(180, 180));
    EXPECT_EQ(FaceDetect::workingSize({512, 600}, max), cv::Size(153, 180));
}

TEST(FaceDetect, FindsOneFaceAroundTheEyesOfEachPortrait)
{
    const FaceDetect::Cascade cascade = FaceDetect::readCascade(cascadePath());
    ASSERT_TRUE(cascade);
    struct Portrait {
        const char *name;
        cv::Rect leftEye, rightEye; // pupils checked by eye on the photos, with a margin
    };
    TANDREL_CACHED_FIXTURE(astronaut, "astronaut.png");
    TANDREL_CACHED_FIXTURE(hopper, "grace_hopper.jpg");
    const std::pair<QString, Portrait> portraits[] = {
        {astronaut, {"astronaut", cv::Rect(195, 93, 16, 16), cv::Rect(238, 96, 16, 16)}},
        {hopper, {"grace_hopper", cv::Rect(212, 180, 16, 16), cv::Rect(297, 179, 16, 16)}},
    };
    for (const auto &[path, portrait] : portraits) {
        SCOPED_TRACE(portrait.name);
        const cv::Mat grey = greyPhoto(path);
        ASSERT_FALSE(grey.empty());
        FaceDetect detector(cascade);
        const std::vector<cv::Rect> faces = detectAll(detector, grey);
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(faces[0] & portrait.leftEye, portrait.leftEye);
        EXPECT_EQ(faces[0] & portrait.rightEye, portrait.rightEye);

        const cv::Mat crop = FaceDetect::cropFace(grey, faces[0]);
        EXPECT_EQ(crop.size(), cv::Size(128, 128));
        EXPECT_EQ(crop.type(), CV_8UC1);
    }
}

TEST(FaceDetect, FindsNoFaceInAPhotoWithoutOneAndForgetsThePreviousFace)
{
    TANDREL_CACHED_FIXTURE(astronaut, "astronaut.png");
    TANDREL_CACHED_FIXTURE(camera, "camera.png");
    FaceDetect detector(FaceDetect::readCascade(cascadePath()));
    ASSERT_EQ(detectAll(detector, greyPhoto(astronaut)).size(), 1u);
    EXPECT_TRUE(detectAll(detector, greyPhoto(camera)).empty());
}

TEST(FaceDetect, WithoutACascadeNothingIsFound)
{
    TANDREL_CACHED_FIXTURE(astronaut, "astronaut.png");
    EXPECT_FALSE(FaceDetect::readCascade("/nonexistent/cascade.xml"));
    FaceDetect detector(nullptr);
    EXPECT_TRUE(detectAll(detector, greyPhoto(astronaut)).empty());
}

TEST(FaceDetect, TheProcessWideCascadeIsLoadedOnceAndKept)
{
    TANDREL_CACHED_FIXTURE(astronaut, "astronaut.png");
    FaceDetect detector;
    EXPECT_EQ(FaceDetect::loadCascade(cascadePath()), FaceCoreCheck::kStatusOk);
    // A later load cannot replace the cascade in use.
    EXPECT_EQ(FaceDetect::loadCascade("/nonexistent/cascade.xml"), FaceCoreCheck::kStatusOk);
    EXPECT_EQ(detectAll(detector, greyPhoto(astronaut)).size(), 1u);
}

TEST(FaceDetect, CropFaceClipsToTheFrame)
{
    cv::Mat frame(100, 100, CV_8UC1, cv::Scalar(0));
    frame(cv::Rect(50, 50, 50, 50)).setTo(200);
    const cv::Mat crop = FaceDetect::cropFace(frame, cv::Rect(50, 50, 80, 80));
    ASSERT_EQ(crop.size(), cv::Size(128, 128));
    EXPECT_EQ(crop.at<uchar>(64, 64), 200);
    EXPECT_TRUE(FaceDetect::cropFace(frame, cv::Rect(200, 200, 10, 10)).empty());
}

TEST(FaceDetect, APassOverABandOfTheFrameReportsFacesInFramePixels)
{
    TANDREL_CACHED_FIXTURE(astronaut, "astronaut.png");
    const cv::Mat photo = greyPhoto(astronaut);
    ASSERT_FALSE(photo.empty());
    // The astronaut's head at 0.6 of its size (26 pixels between the eyes), low in a 640x480
    // frame: too low for the upper band, too small for the upright pass.
    cv::Mat small, frame(480, 640, CV_8UC1, cv::Scalar(128));
    cv::resize(photo, small, cv::Size(), 0.6, 0.6, cv::INTER_AREA);
    small(cv::Rect(60, 0, 160, 170)).copyTo(frame(cv::Rect(400, 290, 160, 170)));
    const auto placed = [](cv::Point2f p) { return cv::Point2f(400 + 0.6f * p.x - 60, 290 + 0.6f * p.y); };
    const cv::Point2f leftEye = placed({203.3f, 101.5f}), rightEye = placed({246.7f, 103.8f});

    FaceDetect detector(FaceDetect::readCascade(cascadePath()));
    const auto holdsEyes = [&](const std::vector<FaceCandidate> &faces) {
        return std::count_if(faces.begin(), faces.end(), [&](const FaceCandidate &c) {
            return c.bounds().contains(leftEye) && c.bounds().contains(rightEye);
        });
    };
    DetectionPass finer{0, 400, 300, {36, 36}, {72, 72}, 0.38, 1};
    EXPECT_EQ(holdsEyes(detector.detectPass(frame, finer, 2)), 1);
    finer.top = 0;
    finer.bottom = 0.62;
    EXPECT_EQ(holdsEyes(detector.detectPass(frame, finer, 2)), 0);
    EXPECT_EQ(holdsEyes(detector.detectPass(frame, DetectionPass(), 2)), 0);
}

TEST(FaceDetect, ATurnedPassOverAWindowFindsWhatTheWholePassFindsThereInFramePixels)
{
    TANDREL_CACHED_FIXTURE(astronaut, "astronaut.png");
    const cv::Mat photo = greyPhoto(astronaut);
    ASSERT_FALSE(photo.empty());
    // The astronaut's head tilted by 25 degrees a little off the middle of a 640x480 frame, 56
    // pixels between the eyes, as a group scene's head between upright neighbours.
    const float s = 1.3f;
    const cv::Point2f eyes[2] = {{203.3f, 101.5f}, {246.7f, 103.8f}};
    const cv::Point2f mid = (eyes[0] + eyes[1]) * 0.5f * s;
    cv::Matx23d place(s, 0, 350 - mid.x, 0, s, 220 - mid.y);
    const cv::Matx23d tilt = turnMatrix({320, 240}, -25);
    const cv::Matx33d t3(tilt(0, 0), tilt(0, 1), tilt(0, 2), tilt(1, 0), tilt(1, 1), tilt(1, 2), 0, 0, 1);
    const cv::Matx33d p3(place(0, 0), place(0, 1), place(0, 2), place(1, 0), place(1, 1), place(1, 2), 0, 0, 1);
    const cv::Matx33d m = t3 * p3;
    const cv::Matx23d toFrame(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2));
    cv::Mat frame;
    cv::warpAffine(photo, frame, toFrame, cv::Size(640, 480), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(128));
    cv::Point2f placed[2];
    for (int i = 0; i < 2; ++i)
        placed[i] = cv::Point2f(float(toFrame(0, 0) * eyes[i].x + toFrame(0, 1) * eyes[i].y + toFrame(0, 2)),
                                float(toFrame(1, 0) * eyes[i].x + toFrame(1, 1) * eyes[i].y + toFrame(1, 2)));
    FaceDetect detector(FaceDetect::readCascade(cascadePath()));
    const auto holdingEyes = [&](const std::vector<FaceCandidate> &faces) {
        std::vector<cv::Rect2f> out;
        for (const FaceCandidate &c : faces) {
            if (c.bounds().contains(placed[0]) && c.bounds().contains(placed[1]))
                out.push_back(c.bounds());
        }
        return out;
    };
    EXPECT_TRUE(holdingEyes(detector.detectPass(frame, DetectionPass(), 2)).empty());
    const DetectionPass whole{30, 240, 180, {40, 40}, {}, 0, 1};
    const std::vector<cv::Rect2f> found = holdingEyes(detector.detectPass(frame, whole, 2));
    ASSERT_EQ(found.size(), 1u);

    DetectionPass middle = whole;
    middle.left = 0.25;
    middle.right = 0.75;
    middle.top = 0.1;
    middle.bottom = 0.9;
    const std::vector<cv::Rect2f> inWindow = holdingEyes(detector.detectPass(frame, middle, 2));
    ASSERT_EQ(inWindow.size(), 1u);
    const cv::Point2f a(found[0].x + found[0].width / 2, found[0].y + found[0].height / 2);
    const cv::Point2f b(inWindow[0].x + inWindow[0].width / 2, inWindow[0].y + inWindow[0].height / 2);
    EXPECT_LT(cv::norm(a - b), 0.1 * found[0].width) << found[0] << " " << inWindow[0];
    EXPECT_NEAR(inWindow[0].width, found[0].width, 0.15 * found[0].width);

    // A window beside the head does not see it.
    DetectionPass aside = whole;
    aside.left = 0.7;
    EXPECT_TRUE(holdingEyes(detector.detectPass(frame, aside, 2)).empty());
}

// A webcam's first frames of a man in glasses and a headset, lit by a window beside him and seen
// from below: the plain pass finds nothing in them, the equalised one finds his face, at both of
// the recorder's camera sizes.
TEST(FaceDetect, AnEqualisedPassFindsAFaceLitFromTheSideThatThePlainPassMisses)
{
    TANDREL_CACHED_FIXTURE(clip, "testfaces2/forensics/hello-webcam.mp4");
    const std::vector<cv::Mat> frames = ClipFrames::read(clip.toStdString(), 13);
    ASSERT_EQ(frames.size(), 13u);
    const FaceReference::Track reference = FaceReference::read(
        (Fixtures::sourceDir() + QStringLiteral("/tools/facemodel/hello-webcam.ref")).toStdString());
    FaceDetect detector(FaceDetect::readCascade(cascadePath()));
    DetectionPass equalised;
    equalised.equalised = true;
    for (const int width : {640, 320}) {
        for (const int i : {0, 4, 8, 12}) {
            SCOPED_TRACE(testing::Message() << width << " frame " << i);
            const auto ref = reference.find(i);
            ASSERT_NE(ref, reference.end());
            const float s = float(width) / 640;
            cv::Mat grey;
            cv::cvtColor(frames[size_t(i)], grey, cv::COLOR_BGRA2GRAY);
            cv::resize(grey, grey, cv::Size(width, width * 3 / 4), 0, 0, cv::INTER_AREA);
            const auto holdsEyes = [&](const std::vector<FaceCandidate> &faces) {
                return std::count_if(faces.begin(), faces.end(), [&](const FaceCandidate &c) {
                    return c.bounds().contains(ref->second[0] * s) && c.bounds().contains(ref->second[1] * s);
                });
            };
            EXPECT_TRUE(detector.detectPass(grey, DetectionPass(), 2).empty());
            EXPECT_EQ(holdsEyes(detector.detectPass(grey, equalised, 2)), 1);
        }
    }
}

// A profile pass knows faces that look one way; the mirrored one looks for those that look the
// other way on the mirrored frame, its turn and window mirrored too, and reports them in the
// frame's own pixels. Any cascade shows that bookkeeping: the frontal one stands in for the side
// views here, the astronaut off the middle, the window holding one side of the frame only.
TEST(FaceDetect, AMirroredProfilePassReportsInTheFrameWhatThePlainOneFindsInItsMirrorImage)
{
    TANDREL_CACHED_FIXTURE(astronaut, "astronaut.png");
    const cv::Mat photo = greyPhoto(astronaut);
    ASSERT_FALSE(photo.empty());
    cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(128)), flipped;
    photo(cv::Rect(120, 20, 200, 200)).copyTo(frame(cv::Rect(330, 130, 200, 200)));
    cv::flip(frame, flipped, 1);
    const FaceDetect::Cascade cascade = FaceDetect::readCascade(cascadePath());
    FaceDetect detector(cascade, cascade);

    DetectionPass plain{-10, 240, 180, {40, 40}, {}, 0, 1, false, 0.1, 0.5};
    plain.profile = true;
    DetectionPass mirrored = plain;
    mirrored.mirrored = true;
    mirrored.degrees = 10;
    mirrored.left = 0.5;
    mirrored.right = 0.9;
    const std::vector<FaceCandidate> inMirror = detector.detectPass(flipped, plain, 2);
    const std::vector<FaceCandidate> inFrame = detector.detectPass(frame, mirrored, 2);
    ASSERT_EQ(inMirror.size(), 1u);
    ASSERT_EQ(inFrame.size(), 1u);
    const cv::Rect2f a = inMirror[0].bounds(), b = inFrame[0].bounds();
    EXPECT_NEAR(640 - (a.x + a.width), b.x, 0.1 * a.width) << a << " " << b;
    EXPECT_NEAR(a.y, b.y, 0.1 * a.width) << a << " " << b;
    EXPECT_NEAR(a.width, b.width, 0.1 * a.width) << a << " " << b;

    // Cut to the face: smaller than the cascade's box, towards the side the face looks to.
    DetectionPass frontal = mirrored;
    frontal.profile = false;
    frontal.mirrored = false;
    const std::vector<FaceCandidate> whole = detector.detectPass(frame, frontal, 2);
    ASSERT_EQ(whole.size(), 1u);
    const cv::Rect r = whole[0].rect, f = inFrame[0].rect;
    EXPECT_LT(f.width, 0.85 * r.width);
    EXPECT_GT(f.x + f.width / 2.0, r.x + r.width / 2.0 + 0.1 * r.width) << r << " " << f;

    // Without a cascade of side views, as in a bundle that lacks it, a profile pass finds nothing.
    FaceDetect frontalOnly(cascade);
    EXPECT_TRUE(frontalOnly.detectPass(frame, mirrored, 2).empty());
    EXPECT_EQ(frontalOnly.detectPass(frame, frontal, 2).size(), 1u);
}

TEST(FaceDetect, ASecondFrontalPassRunsOnTheSecondCascadeOnlyAndTheBundleShipsIt)
{
    TANDREL_CACHED_FIXTURE(astronaut, "astronaut.png");
    const cv::Mat photo = greyPhoto(astronaut);
    ASSERT_FALSE(photo.empty());
    cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(128));
    photo(cv::Rect(120, 20, 200, 200)).copyTo(frame(cv::Rect(220, 130, 200, 200)));
    const FaceDetect::Cascade second = FaceDetect::readCascade(FaceDetect::secondCascadePath(cascadePath()));
    ASSERT_TRUE(second) << "the bundle has no second frontal cascade beside the shipped one";

    DetectionPass plain{0, 240, 180, {40, 40}, {}, 0.1, 0.9, false, 0.1, 0.9};
    DetectionPass other = plain;
    other.secondFrontal = true;
    // A detector whose only cascade is the second one: the plain pass before and after finds
    // nothing, so the second pass's cascade was in use for that pass alone.
    FaceDetect secondOnly(nullptr, nullptr, second);
    EXPECT_TRUE(secondOnly.detectPass(frame, plain, 2).empty());
    const std::vector<FaceCandidate> found = secondOnly.detectPass(frame, other, 2);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].bounds().contains(cv::Point2f(320, 200))) << found[0].rect;
    EXPECT_EQ(secondOnly.faces().size(), 1u);
    EXPECT_TRUE(secondOnly.detectPass(frame, plain, 2).empty());

    // Without it, as in a bundle that lacks it, a second pass finds nothing.
    FaceDetect shippedOnly(FaceDetect::readCascade(cascadePath()));
    EXPECT_TRUE(shippedOnly.detectPass(frame, other, 2).empty());
    EXPECT_EQ(shippedOnly.detectPass(frame, plain, 2).size(), 1u);
}
