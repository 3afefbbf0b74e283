/*
 * Checks the geometry of placing a face: which handle a point hits, how far a drag may move the
 * face, and how a corner drag scales it. The y axis points up, so a bottom edge has the smaller y.
 * Moves and resizes give a mapping, which the tests apply to the raw rectangle to compare where
 * the face lands.
 */
#include "recording/FacePlacement.h"

#include <gtest/gtest.h>

TEST(FacePlacementTest, PressesHitTheCornerHandlesBeforeTheFace)
{
    const QRectF face(100, 100, 80, 60);
    // The face spans x 100 to 180 and y 100 to 160. Points 5 inside a corner take its handle, the
    // middle moves the face, and 95 misses on the left.
    const std::vector<std::pair<QPointF, FacePlacement::Operation>> cases = {
        {{105, 105}, FacePlacement::ResizeBottomLeft}, {{175, 105}, FacePlacement::ResizeBottomRight},
        {{175, 155}, FacePlacement::ResizeTopRight},   {{105, 155}, FacePlacement::ResizeTopLeft},
        {{140, 130}, FacePlacement::Move},             {{95, 105}, FacePlacement::None},
        {{180, 130}, FacePlacement::None}, // the far edge lies outside
    };
    for (const auto &[point, operation] : cases)
        EXPECT_EQ(FacePlacement::hitTest(face, point), operation) << point.x() << "," << point.y();
    // An empty face has nothing to grab, not even at its own origin.
    EXPECT_EQ(FacePlacement::hitTest(QRectF(100, 100, 0, 0), QPointF(100, 100)), FacePlacement::None);
}

TEST(FacePlacementTest, MovesStopAtThePageEdgesAndKeepTheSize)
{
    const QRectF raw(0.4, 0.4, 0.2, 0.2);
    struct Case {
        QPointF delta;
        QPointF placedOrigin;
    };
    // With a size of 0.2 the origin can lie between 0 and 0.8. A delta of 0.5 asks for 0.4 + 0.5 =
    // 0.9 and is held at 0.8; one of -0.7 asks for -0.3 and is held at 0.
    const std::vector<Case> cases = {
        {{0.1, 0.05}, {0.5, 0.45}},  // inside: follows the mouse
        {{0.5, 0}, {0.8, 0.4}},      // right edge on 1
        {{-0.7, 0}, {0, 0.4}},       // left edge on 0
        {{0, -0.6}, {0.4, 0}},       // bottom edge on 0
        {{0, 0.5}, {0.4, 0.8}},      // top edge on 1
    };
    for (const Case &c : cases) {
        const FaceMapping moved = FacePlacement::move(raw, 1, QPointF(0, 0), c.delta);
        EXPECT_EQ(moved.scale(), 1);
        const QRectF placed = moved.map(raw);
        EXPECT_NEAR(placed.x(), c.placedOrigin.x(), 1e-9) << c.delta.x() << "," << c.delta.y();
        EXPECT_NEAR(placed.y(), c.placedOrigin.y(), 1e-9) << c.delta.x() << "," << c.delta.y();
        EXPECT_NEAR(placed.height(), 0.2, 1e-9);
    }
}

TEST(FacePlacementTest, ResizesFollowTheDraggedEdgeWithinTheLimits)
{
    // A 400 by 300 page: the mouse's points divided by 300 give page units.
    const QRectF raw(0.4, 0.4, 0.2, 0.2);
    const FaceMapping atPress(1, QPointF(0, 0));
    struct Case {
        const char *name;
        double points;
        FacePlacement::Corner corner;
        double scale;
    };
    // The scale is the new height over the raw 0.2. 30 points are 0.1, so a top corner gives 0.3 /
    // 0.2 = 1.5; 15 points up from below leave 0.15, so 0.75. 45 points would leave 0.05, which is
    // held at 0.1, so 0.5.
    const std::vector<Case> cases = {
        {"top corner 30 up", 30, FacePlacement::TopRight, 1.5},
        {"bottom corner 15 up", 15, FacePlacement::BottomLeft, 0.75},
        {"bottom corner 45 up: the minimum height", 45, FacePlacement::BottomRight, 0.5},
        {"top corner 45 down: the minimum height", -45, FacePlacement::TopLeft, 0.5},
    };
    for (const Case &c : cases) {
        const auto resized = FacePlacement::resize(raw, atPress, c.points / 300, c.corner);
        ASSERT_TRUE(resized) << c.name;
        EXPECT_NEAR(resized->scale(), c.scale, 1e-6) << c.name;
        // The opposite corner stays where it was.
        const QRectF placed = resized->map(raw);
        const bool top = c.corner == FacePlacement::TopLeft || c.corner == FacePlacement::TopRight;
        const bool left = c.corner == FacePlacement::TopLeft || c.corner == FacePlacement::BottomLeft;
        // A top corner pins the bottom edge at 0.4, a bottom corner pins the top at 0.4 + 0.2 =
        // 0.6. The sides work the same way below.
        EXPECT_NEAR(top ? placed.y() : placed.y() + placed.height(), top ? 0.4 : 0.6, 1e-6) << c.name;
        EXPECT_NEAR(left ? placed.x() + placed.width() : placed.x(), left ? 0.6 : 0.4, 1e-6) << c.name;
    }
}

TEST(FacePlacementTest, ResizesStopAtThePageEdges)
{
    // Top-left from a face at (0.1, 0.3, 0.2, 0.2): its left edge reaches 0 first.
    const QRectF raw(0.1, 0.3, 0.2, 0.2);
    // The drag asks for a height of 0.5, a scale of 2.5. The right edge is pinned at 0.3, so the
    // width can only grow from 0.2 to 0.3, and the scale stops at 1.5.
    const auto left = FacePlacement::resize(raw, FaceMapping(1, {0, 0}), 0.3, FacePlacement::TopLeft);
    ASSERT_TRUE(left);
    const QRectF placedLeft = left->map(raw);
    EXPECT_NEAR(placedLeft.x(), 0, 1e-6);
    EXPECT_NEAR(placedLeft.x() + placedLeft.width(), 0.3, 1e-6);
    EXPECT_NEAR(placedLeft.y(), 0.3, 1e-6);

    // A face whose bottom lies at 0.95: the top stops at 1, below the minimum height.
    const QRectF high(0.4, 0.95, 0.2, 0.04);
    // The drag asks for a top at 1.19. The page edge wins over the minimum height of 0.1 seen
    // above: 1 - 0.95 leaves 0.05.
    const auto top = FacePlacement::resize(high, FaceMapping(1, {0, 0}), 0.2, FacePlacement::TopRight);
    ASSERT_TRUE(top);
    const QRectF placedTop = top->map(high);
    EXPECT_NEAR(placedTop.y(), 0.95, 1e-6);
    EXPECT_NEAR(placedTop.y() + placedTop.height(), 1, 1e-6);
    EXPECT_NEAR(placedTop.height(), 0.05, 1e-6);

    // A frame without a face changes nothing.
    EXPECT_FALSE(FacePlacement::resize(QRectF(), FaceMapping(1, {0, 0}), 0.1, FacePlacement::TopLeft));
}
