/*
 * Checks a track of time-stamped face records and its zoom keyframes: looking them up by time,
 * saving and loading them as a property list, and searching while another thread appends. Records
 * go in through `withFaces`, and lookups come back through `stampOf` as a plain number, so a test
 * reads as stamps in and stamps out. The lookup by `faceAtStamp` keeps a cursor inside the
 * profile, so successive searches on one profile depend on each other and their order matters.
 * Tests that touch the disk use the `ProfileFile` fixture, which supplies a profile already
 * pointed at a path in a temporary folder.
 */
#include "story/faces/TDSceneFaceProfile.h"

#include "platform/PropertyList.h"
#include "platform/SystemLog.h"
#include "tests/support/BinaryPlist.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Sets the flag and one corner as well as the stamp, so the record holds more than the defaults of
// `TDFace()`; the other three corners stay at (0, 0).
TDFace faceAt(double stamp)
{
    TDFace face;
    face.setStamp(stamp);
    face.setHasFace(true);
    face.setPt1(QPointF(0.2, 0.8));
    return face;
}

// Appends to whatever the track already holds and does not clear it. Callers give the stamps in
// rising order, continuing from the records already there.
TDSceneFaceProfile &withFaces(TDSceneFaceProfile &profile, std::initializer_list<double> stamps)
{
    for (double stamp : stamps)
        profile.appendFace(faceAt(stamp));
    return profile;
}

QList<double> stamps(const QList<TDFaceAnimation> &animations)
{
    QList<double> result;
    for (const TDFaceAnimation &a : animations)
        result << a.stamp();
    return result;
}

// No record becomes -1, which cannot be mistaken for a found one because no test here stores a
// negative stamp.
double stampOf(const std::optional<TDFace> &face)
{
    return face ? face->stamp() : -1;
}

// GoogleTest builds a new fixture for each test, so neither the folder nor the profile carries
// anything from one test to the next. The path is set but no file exists until a test saves or
// writes one.
class ProfileFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        profile.setFilePath(dir.filePath("0.plist"));
    }
    // Puts raw bytes at the profile's path without going through `save()`, so a test can load
    // content the profile would not write. The file closes as the function returns, so the bytes
    // are there for the `load()` that follows.
    void writeFile(const QByteArray &bytes)
    {
        QFile file(profile.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir dir;
    TDSceneFaceProfile profile;
};

}

TEST(TDFace, NewRecordsAndBoundingRect)
{
    TDFace fresh;
    EXPECT_EQ(fresh.stamp(), 0);
    EXPECT_FALSE(fresh.hasFace());
    EXPECT_EQ(fresh.pt4(), QPointF(0, 0));

    // The corners are skewed so that each side of the box comes from a different one: left 0.2
    // from pt1, lowest y 0.3 from pt2, highest y 0.85 from pt3, right 0.75 from pt4. Both extents
    // are then 0.55.
    TDFace face;
    face.setPt1(QPointF(0.2, 0.8));
    face.setPt2(QPointF(0.25, 0.3));
    face.setPt3(QPointF(0.7, 0.85));
    face.setPt4(QPointF(0.75, 0.35));
    const QRectF box = face.boundingRect();
    EXPECT_DOUBLE_EQ(box.x(), 0.2);
    EXPECT_DOUBLE_EQ(box.y(), 0.3);
    EXPECT_DOUBLE_EQ(box.width(), 0.55);
    EXPECT_DOUBLE_EQ(box.height(), 0.55);
}

TEST(TDSceneFaceProfile, EmptyTrackFindsNothing)
{
    TDSceneFaceProfile profile;
    EXPECT_FALSE(profile.faceAtStamp(1.0));
    EXPECT_FALSE(profile.faceAtStamp(0.0));
    EXPECT_FALSE(profile.faceAtStamp1(1.0));
    EXPECT_FALSE(profile.animationAtStamp(1.0));
    // No cursor was left behind: the first appended record is found from the start.
    withFaces(profile, {0.0, 0.1});
    EXPECT_EQ(stampOf(profile.faceAtStamp(0.05)), 0.1);
}

TEST(TDSceneFaceProfile, SearchFollowsItsCursor)
{
    TDSceneFaceProfile profile;
    withFaces(profile, {0.0, 0.1, 0.2});
    struct Step { double t; double expected; };
    // Forward finds the first record at or after t, backward the last at or before it.
    const Step steps[] = {{0.15, 0.2}, {0.15, 0.1}, {0.05, 0.0}, {0.1, 0.1}, {0.1, 0.1},
                          {0.25, 0.2}, {-1.0, 0.0}, {0.2, 0.2}, {0.19, 0.1}};
    // Each step starts from the record the last one found. The first 0.15 goes forward from 0.0 to
    // 0.2; the second, now behind the cursor, goes backward to 0.1. Reordering the steps would
    // change the expected values.
    for (const Step &step : steps)
        EXPECT_EQ(stampOf(profile.faceAtStamp(step.t)), step.expected) << "t=" << step.t;

    // From a fresh cursor, a time outside the track gives the record at that end instead of
    // nothing.
    profile.reset();
    EXPECT_EQ(stampOf(profile.faceAtStamp(-5)), 0.0);
    profile.reset();
    EXPECT_EQ(stampOf(profile.faceAtStamp(5)), 0.2);
}

TEST(TDSceneFaceProfile, CursorBeyondARefilledTrackIsIgnored)
{
    TDSceneFaceProfile profile;
    withFaces(profile, {0.0, 0.1, 0.2, 0.3, 0.4});
    EXPECT_EQ(stampOf(profile.faceAtStamp(0.4)), 0.4);
    profile.clearFaces();
    withFaces(profile, {1.0, 2.0});
    // Cursor index 4 lies outside the new track: the search starts over from the first record.
    EXPECT_EQ(stampOf(profile.faceAtStamp(0.2)), 1.0);
    // The cursor now stands on 1.0, so 1.5 is searched forward and gives the record after it.
    EXPECT_EQ(stampOf(profile.faceAtStamp(1.5)), 2.0);
}

// Distance alone decides here, not direction or cursor: 0.04 lies 0.04 from the first record and
// 0.06 from the second, so it gives 0.0, where a forward `faceAtStamp` would give 0.1.
TEST(TDSceneFaceProfile, NearestRecord)
{
    TDSceneFaceProfile profile;
    withFaces(profile, {0.0, 0.1, 0.2});
    EXPECT_EQ(stampOf(profile.faceAtStamp1(-1)), 0.0);
    EXPECT_EQ(stampOf(profile.faceAtStamp1(0.04)), 0.0);
    EXPECT_EQ(stampOf(profile.faceAtStamp1(0.16)), 0.2);
    EXPECT_EQ(stampOf(profile.faceAtStamp1(0.1)), 0.1);
    EXPECT_EQ(stampOf(profile.faceAtStamp1(9)), 0.2);
}

TEST(TDSceneFaceProfile, KeyframesInterpolateBetweenNeighbours)
{
    TDSceneFaceProfile profile;
    profile.setAnimations({TDFaceAnimation(1.0, 1, QPointF(0, 0)), TDFaceAnimation(2.0, 2, QPointF(0.2, -0.1))});
    // Halfway between the keyframes, so scale is 1 + 0.5 * (2 - 1) = 1.5 and the offset is half of
    // (0.2, -0.1). The result carries the time asked for; on a keyframe or outside the range, the
    // keyframe itself comes back.
    const auto middle = profile.animationAtStamp(1.5);
    ASSERT_TRUE(middle);
    EXPECT_DOUBLE_EQ(middle->stamp(), 1.5);
    EXPECT_FLOAT_EQ(middle->scale(), 1.5f);
    EXPECT_NEAR(middle->offset().x(), 0.1, 1e-9);
    EXPECT_NEAR(middle->offset().y(), -0.05, 1e-9);
    EXPECT_EQ(profile.animationAtStamp(0.5), profile.animations()[0]);
    EXPECT_EQ(profile.animationAtStamp(1.0), profile.animations()[0]);
    EXPECT_EQ(profile.animationAtStamp(2.0), profile.animations()[1]);
    EXPECT_EQ(profile.animationAtStamp(2.5), profile.animations()[1]);
}

TEST_F(ProfileFile, AddingKeyframesReplacesLaterOnesAndSaves)
{
    // Its scale and offset differ from those of the existing and added keyframes below, so finding
    // it first in the result shows that the default was inserted and not an old keyframe kept.
    const TDFaceAnimation automatic(0, 1.2f, QPointF(0.05, 0));
    struct Case {
        QList<double> existing;
        double added;
        QList<double> expected;
    };
    // Keyframes at or after the added stamp go: adding 2.0 to 1, 2, 3 leaves 1 and the new 2. If
    // none remains before it, the default at 0 is put in front, unless the new one is itself at 0.
    const Case cases[] = {
        {{1.0, 2.0, 3.0}, 2.0, {1.0, 2.0}},
        {{1.0, 2.0, 3.0}, 0.5, {0.0, 0.5}},
        {{}, 1.5, {0.0, 1.5}},
        {{}, 0.0, {0.0}},
        {{1.0}, 4.0, {1.0, 4.0}},
    };
    for (const Case &c : cases) {
        QList<TDFaceAnimation> existing;
        for (double s : c.existing)
            existing << TDFaceAnimation(s, 3, QPointF(0.3, 0.3));
        profile.setAnimations(existing);
        profile.setDefaultAnimation(automatic);
        const TDFaceAnimation added(c.added, 2, QPointF(0.1, 0.1));
        EXPECT_TRUE(profile.addAnimation(added));
        const QList<TDFaceAnimation> result = profile.animations();
        EXPECT_EQ(stamps(result), c.expected) << "adding " << c.added;
        EXPECT_EQ(result.last(), added);
        if (c.added > 0 && (c.existing.isEmpty() || c.added < c.existing.first())) {
            EXPECT_EQ(result.first(), automatic);
        }

        // What was added is on disk at once.
        TDSceneFaceProfile reloaded;
        // A separate profile is needed because `load()` keeps the keyframes in memory when the
        // file has none, which would hide a failed write.
        reloaded.setFilePath(profile.filePath());
        reloaded.load();
        EXPECT_EQ(stamps(reloaded.animations()), c.expected);
    }
}

TEST(TDSceneFaceProfile, NewProfileDefaultKeyframeKeepsTheFaceInPlace)
{
    const TDFaceAnimation automatic = TDSceneFaceProfile().defaultAnimation();
    EXPECT_EQ(automatic.stamp(), 0);
    EXPECT_EQ(automatic.scale(), 1.0f);
    EXPECT_EQ(automatic.offset(), QPointF(0, 0));
    // A default-constructed keyframe has scale 0, so it cannot stand in for the profile's default,
    // which needs scale 1.
    EXPECT_EQ(TDFaceAnimation().scale(), 0.0f);
}

TEST_F(ProfileFile, RoundTripKeepsRecordsAndKeyframes)
{
    TDFace face = faceAt(0.25);
    face.setPt2(QPointF(0.25, 0.3));
    face.setPt3(QPointF(0.7, 0.85));
    face.setPt4(QPointF(0.75, 0.35));
    profile.appendFace(face);
    profile.appendFace(TDFace());
    profile.setAnimations({TDFaceAnimation(0, 1, QPointF()), TDFaceAnimation(1.5, 0.8f, QPointF(0.1, -0.2))});
    ASSERT_TRUE(profile.save());

    TDSceneFaceProfile loaded;
    loaded.setFilePath(profile.filePath());
    loaded.load();
    // Corners and scales are 32-bit values: they come back narrowed exactly as they were held.
    ASSERT_EQ(loaded.faceCount(), 2);
    const TDFace back = loaded.faces()[0];
    EXPECT_EQ(back.stamp(), 0.25);
    EXPECT_TRUE(back.hasFace());
    EXPECT_FLOAT_EQ(float(back.pt3().x()), 0.7f);
    EXPECT_FLOAT_EQ(float(back.pt2().y()), 0.3f);
    EXPECT_EQ(loaded.faces()[1], TDFace());
    ASSERT_EQ(loaded.animations().size(), 2);
    EXPECT_FLOAT_EQ(loaded.animations()[1].scale(), 0.8f);
    EXPECT_FLOAT_EQ(float(loaded.animations()[1].offset().y()), -0.2f);
}

TEST_F(ProfileFile, FileWithoutKeyframesKeepsThoseInMemory)
{
    profile.appendFace(faceAt(0.5));
    ASSERT_TRUE(profile.save());
    EXPECT_FALSE(PropertyList::readFile(profile.filePath(), TDSceneFaceProfile::kMaximumFileBytes).toMap().contains("animations"));
    EXPECT_TRUE(PropertyList::readFile(profile.filePath(), TDSceneFaceProfile::kMaximumFileBytes).toMap().contains("faces"));

    const QList<TDFaceAnimation> kept{TDFaceAnimation(1, 2, QPointF(0.1, 0.1))};
    profile.setAnimations(kept);
    profile.load();
    // Still one record: loading replaces the track and does not append to it.
    EXPECT_EQ(profile.faceCount(), 1);
    EXPECT_EQ(profile.animations(), kept);

    // Clearing writes the file without the key as well.
    ASSERT_TRUE(profile.clearAnimations());
    EXPECT_FALSE(PropertyList::readFile(profile.filePath(), TDSceneFaceProfile::kMaximumFileBytes).toMap().contains("animations"));
}

TEST_F(ProfileFile, MissingOrDamagedFileEmptiesTheTrackOnly)
{
    const QList<TDFaceAnimation> kept{TDFaceAnimation(1, 2, QPointF(0.1, 0.1))};
    // Empty content stands for no file at all; the others are bytes that do not parse and a valid
    // list whose root is an array, not a dictionary.
    for (const QByteArray &content : {QByteArray(), QByteArray("garbage"),
                                      QByteArray("<plist version=\"1.0\"><array/></plist>")}) {
        QFile::remove(profile.filePath());
        if (!content.isEmpty())
            writeFile(content);
        // Refilled on every pass, since the previous load emptied the track and a count of 0 would
        // otherwise prove nothing.
        withFaces(profile, {0.0, 0.1});
        profile.setAnimations(kept);
        profile.load();
        EXPECT_EQ(profile.faceCount(), 0) << content.toStdString();
        EXPECT_EQ(profile.animations(), kept);
    }
}

TEST_F(ProfileFile, ReadsBinaryIntegersAndRejectsNonFiniteNumbers)
{
    // An editor may store whole numbers as integers; NaN and infinities read as missing.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>faces</key><array>"
        "<dict><key>stamp</key><integer>2</integer><key>x1</key><integer>1</integer>"
        "<key>y1</key><real>nan</real><key>x4</key><real>-infinity</real><key>hasFace</key><true/></dict>"
        "<dict><key>stamp</key><real>2.5</real></dict>"
        "<string>not a record</string>"
        "</array>"
        "<key>animations</key><array>"
        "<dict><key>stamp</key><integer>0</integer><key>scale</key><integer>1</integer>"
        "<key>offsetX</key><real>0.25</real></dict>"
        "</array></dict></plist>";
    for (const QByteArray &bytes : {xml, binaryPlistFromXml(xml)}) {
        ASSERT_FALSE(bytes.isEmpty());
        writeFile(bytes);
        profile.load();
        const QList<TDFace> faces = profile.faces();
        // The string entry still takes a place, as a default record, so later records keep their
        // index. The count is also 3 on the second pass, as the binary form replaces what the XML
        // form loaded.
        ASSERT_EQ(faces.size(), 3);
        EXPECT_EQ(faces[0].stamp(), 2.0);
        EXPECT_EQ(faces[0].pt1(), QPointF(1, 0));
        EXPECT_EQ(faces[0].pt4(), QPointF(0, 0));
        EXPECT_TRUE(faces[0].hasFace());
        EXPECT_EQ(faces[1].stamp(), 2.5);
        EXPECT_FALSE(faces[1].hasFace());
        EXPECT_EQ(faces[2], TDFace());
        ASSERT_EQ(profile.animations().size(), 1);
        EXPECT_EQ(profile.animations()[0].scale(), 1.0f);
        EXPECT_EQ(profile.animations()[0].offset(), QPointF(0.25, 0));
    }
}

TEST_F(ProfileFile, FailedSaveReportsAndKeepsTheOldFile)
{
    profile.appendFace(faceAt(0.5));
    ASSERT_TRUE(profile.save());
    QFile old(profile.filePath());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();

    // Stamps run up to 1 + 199 * 0.04 = 8.96; this many records no longer fit in the 4096 bytes
    // allowed below.
    for (int i = 0; i < 200; ++i)
        profile.appendFace(faceAt(1 + i * 0.04));
    QStringList lines;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        SystemLog::setSink([&](const QString &line) { lines << line; });
        EXPECT_FALSE(profile.save());
        // Adding a keyframe saves too, so it fails in the same way and logs the second of the two
        // expected lines.
        EXPECT_FALSE(profile.addAnimation(TDFaceAnimation(1, 1, QPointF())));
        // The sink holds a reference to the local `lines`, so it must be removed before the test
        // ends.
        SystemLog::setSink({});
    }
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Could not save face profile " + profile.filePath())) << lines[0].toStdString();
    // A failed save leaves no partial or temporary file beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"0.plist"});

    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);
}

// A search past the end while a take is still being recorded leaves the records appended after
// it within reach of the next search.
TEST(TDSceneFaceProfile, RecordsAppendedAfterASearchPastTheEndAreFound)
{
    TDSceneFaceProfile profile;
    withFaces(profile, {0.0, 1.0, 2.0});
    EXPECT_EQ(stampOf(profile.faceAtStamp(6.0)), 2.0);
    withFaces(profile, {3.0, 4.0, 5.0, 6.0});
    EXPECT_EQ(stampOf(profile.faceAtStamp(5.0)), 5.0);
}

TEST(TDSceneFaceProfile, RecorderAppendsWhileMainThreadSearches)
{
    TDSceneFaceProfile profile;
    std::atomic<bool> done{false};
    QThread *recorder = QThread::create([&] {
        for (int i = 0; i < 20000; ++i)
            profile.appendFace(faceAt(i * 0.001));
        done = true;
    });
    recorder->start();
    double t = 0;
    // How far the recorder has got varies from run to run, so results are not checked here; the
    // loop only keeps searches overlapping the appends.
    while (!done) {
        profile.faceAtStamp(t);
        t += 0.0007;
    }
    // `done` is set inside the thread's function, before the thread has finished, and a QThread
    // must not be destroyed while running.
    recorder->wait();
    delete recorder;
    EXPECT_EQ(profile.faceCount(), 20000);
    // The cursor may have stopped on either side of 5.0, but record 5000 matches exactly, so both
    // directions end on it.
    EXPECT_EQ(stampOf(profile.faceAtStamp(5.0)), 5.0);
}
