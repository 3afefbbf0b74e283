/*
 * Checks how a recorded face is moved and scaled onto the place a page gives it. A page gets a
 * default rectangle and a face profile, estimate derives one scale and one offset from them, and
 * map applies these to rectangles and face records. The first two tests cover the estimate,
 * including the pages where it must stay the identity, and the last covers the arithmetic of map
 * alone.
 */
#include "story/scenes/FaceMapping.h"

#include "story/scenes/TDRecordScene.h"
#include "tests/story/FaceFixtures.h"
#include "tests/story/SceneFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

TEST(FaceMappingTest, EstimatePutsTheFirstFaceOnTheDefaultRectangle)
{
    struct Case {
        const char *name;
        QRectF defaultRect;
        std::vector<TDFace> faces;
        float scale;
        QPointF offset;
    };
    // The scale is the ratio of heights, 0.1 / 0.25 = 0.4, and not of widths, which would give
    // 0.5. The offset then brings the top left corners together: 0.5 - 0.4 * 0.4 = 0.34 across and
    // 0.5 - 0.4 * 0.3 = 0.38 down.
    const QRectF d(0.5, 0.5, 0.1, 0.1);
    const std::vector<Case> cases = {
        {"first face", d, {faceIn({0.4, 0.3, 0.2, 0.25})}, 0.4f, {0.34, 0.38}},
        {"faceless records are passed over", d,
         {faceIn({0.1, 0.1, 0.5, 0.5}, 0, false), faceIn({0.4, 0.3, 0.2, 0.25})}, 0.4f, {0.34, 0.38}},
        {"a box of no height is passed over", d,
         {faceIn({0.2, 0.2, 0.3, 0}), faceIn({0.4, 0.3, 0.2, 0.25})}, 0.4f, {0.34, 0.38}},
        {"no face: the default itself", d, {}, 1.0f, {0, 0}},
        {"no default rectangle: no size", QRectF(), {faceIn({0.4, 0.3, 0.2, 0.25})}, 0.0f, {0, 0}},
        {"neither: the identity", QRectF(), {faceIn({0.2, 0.2, 0.3, 0})}, 1.0f, {0, 0}},
        {"a box of no width is passed over", d, {faceIn({0.2, 0.2, 0, 0.3})}, 1.0f, {0, 0}},
    };
    for (const Case &c : cases) {
        TDRecordScene page;
        page.setDefaultFaceRect(c.defaultRect);
        // Order matters, as the first face with a usable box decides.
        for (const TDFace &face : c.faces)
            page.faceProfile().appendFace(face);
        const FaceMapping mapping = FaceMapping::estimate(page);
        EXPECT_NEAR(mapping.scale(), c.scale, 1e-6) << c.name;
        EXPECT_NEAR(mapping.offset().x(), c.offset.x(), 1e-6) << c.name;
        EXPECT_NEAR(mapping.offset().y(), c.offset.y(), 1e-6) << c.name;
        EXPECT_TRUE(std::isfinite(mapping.scale())) << c.name;
    }
}

// A process layer draws the layers before it inside itself: when those take the face, it
// keeps the camera's placement; around artwork alone the page places the face as any other.
TEST(FaceMappingTest, OnlyAProcessLayerHostingTheFaceKeepsItAsRecorded)
{
    const QByteArray face = "<layer type=\"face\"/>";
    // An image that follows the face counts as taking it, just as a face layer does.
    const QByteArray follower = "<layer type=\"image\"><target type=\"face\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"/></layer>";
    const QByteArray process = "<layer type=\"process\"/>";
    const QByteArray art = "<layer type=\"image\"/>";
    // Only what stands before a process layer goes inside it, so the same layers give another
    // answer in another order.
    const std::vector<std::pair<QByteArray, bool>> cases = {
        {art + process + face, false},
        {art + process + art + follower, false},
        {art + face + process, true},
        {follower + process + art, true},
    };
    for (const auto &[script, asRecorded] : cases) {
        SCOPED_TRACE(script.toStdString());
        PageFolder folder;
        auto page = folder.load<TDRecordScene>(script);
        ASSERT_TRUE(page->containsProcessLayer());
        page->setDefaultFaceRect(QRectF(0.5, 0.5, 0.1, 0.1));
        page->faceProfile().appendFace(faceIn({0.4, 0.3, 0.2, 0.25}));
        EXPECT_EQ(page->placesFaceInsideProcessLayer(), asRecorded);
        const FaceMapping mapping = FaceMapping::estimate(*page);
        // Page and face are those of the first test, so 0.4 with its offset is the ordinary
        // result, and the identity shows that both were left unused.
        const FaceMapping expected = asRecorded ? FaceMapping(1, QPointF(0, 0)) : FaceMapping(0.4f, QPointF(0.34, 0.38));
        EXPECT_NEAR(mapping.scale(), expected.scale(), 1e-6);
        EXPECT_NEAR(mapping.offset().x(), expected.offset().x(), 1e-6);
        EXPECT_NEAR(mapping.offset().y(), expected.offset().y(), 1e-6);
    }
}

TEST(FaceMappingTest, MapsRectanglesAndRecordsByScaleAndOffset)
{
    const FaceMapping mapping(2, QPointF(0.1, -0.1));
    // Position is scaled and then shifted, size only scaled: x is 0.1 * 2 + 0.1 = 0.3, y is 0.2 *
    // 2 - 0.1 = 0.3, and the size doubles to 0.6 by 0.8.
    EXPECT_EQ(mapping.map(QRectF(0.1, 0.2, 0.3, 0.4)), QRectF(0.3, 0.3, 0.6, 0.8));
    TDFace face = faceIn({0.1, 0.2, 0.3, 0.4});
    face.setStamp(5);
    const TDFace mapped = mapping.map(face);
    EXPECT_TRUE(mapped.hasFace());
    // The stamp of 5 is not carried over to the mapped record.
    EXPECT_EQ(mapped.stamp(), 0);
    EXPECT_EQ(mapped.boundingRect(), QRectF(0.3, 0.3, 0.6, 0.8));
    const TDFace none = mapping.map(std::nullopt);
    EXPECT_FALSE(none.hasFace());
    // Without a record the points start at zero and are still mapped, so they land on the offset.
    EXPECT_EQ(none.pt3(), QPointF(0.1, -0.1));
}
