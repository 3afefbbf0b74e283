#include "tests/story/SceneFixtures.h"
#include "story/layers/TDFaceLayer.h"
#include "story/scenes/TDRecordScene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
// A face that is not square, red over blue, so stretching and orientation show.
QImage faceImage()
{
    QImage face(10, 30, QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::red);
    for (int y = 15; y < 30; ++y)
        for (int x = 0; x < 10; ++x)
            face.setPixelColor(x, y, Qt::blue);
    return face;
}

bool lit(const QColor &c)
{
    return c.red() > 128 || c.blue() > 128;
}
}

TEST(FaceLayer, DrawsTheFaceIntoItsRectangleCountedFromTheBottom)
{
    PageFolder page;
    auto scene = page.load<TDRecordScene>(R"(<layer type="face" colorize="ff8800"/>)");
    ASSERT_EQ(scene->layers().size(), 1u);
    auto *face = dynamic_cast<TDFaceLayer *>(scene->layers()[0].get());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->faceRect(), QRectF(100, 250, 250, 250));
    EXPECT_EQ(face->resourcePath(), page.files());
    SceneHost host(*scene, 640, 480);

    // Without a face image nothing is drawn, whatever the rectangle.
    face->setFaceRect(QRectF(0, 0, 1, 1));
    EXPECT_FALSE(face->haveFace());
    EXPECT_TRUE(inkBox(host.draw(0), lit).isEmpty());

    // (0.25, 0.5, 0.5, 0.25) of 640 by 480 is (160, 240, 320, 120) from the bottom-left corner:
    // image rows 120 to 239, the face stretched upright over it.
    face->setFace(faceImage(), QRectF(0.25, 0.5, 0.5, 0.25));
    const QImage drawn = host.draw(0);
    EXPECT_EQ(inkBox(drawn, lit), QRect(160, 120, 320, 120));
    EXPECT_EQ(opaquePixel(drawn, 170, 125), 0xFFFF0000u);
    EXPECT_EQ(opaquePixel(drawn, 470, 235), 0xFF0000FFu);

    // A host that has no face clears the image; the layer then draws nothing.
    face->setFaceImage(QImage());
    EXPECT_TRUE(inkBox(host.draw(0), lit).isEmpty());
    EXPECT_EQ(face->face().rect, QRectF(0.25, 0.5, 0.5, 0.25));
}

TEST(FaceLayer, WithoutANodeTheClipBoxIsTheLayer)
{
    PageFolder page;
    auto scene = page.load<TDRecordScene>(R"(<layer type="face"/>)");
    auto *face = dynamic_cast<TDFaceLayer *>(scene->layers()[0].get());
    face->setFace(faceImage(), QRectF(0.5, 0.5, 0.5, 0.5));
    // The whole scene drawn into one context clipped to the bottom-left quarter of the page:
    // the face takes that quarter's top-right quarter.
    QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setTransform(LayerRenderer::flipTransform(480));
    painter.setClipRect(QRectF(0, 0, 320, 240));
    scene->render(painter);
    painter.end();
    EXPECT_EQ(inkBox(image, lit), QRect(160, 240, 160, 120));
}

TEST(FaceLayer, ImageAndRectangleSetTogetherAreReadTogether)
{
    // The recorder thread sets frame after frame while the main thread draws: each image
    // carries its frame number in its width, each rectangle in its x.
    TDFaceLayer layer;
    std::atomic<bool> done{false};
    std::thread recorder([&] {
        for (int frame = 1; frame <= 2000; ++frame)
            layer.setFace(QImage(frame, 1, QImage::Format_ARGB32_Premultiplied), QRectF(frame, 0, 1, 1));
        done = true;
    });
    int mismatches = 0;
    while (!done) {
        const TDFaceLayer::Face face = layer.face();
        if (!face.image.isNull() && face.image.width() != static_cast<int>(face.rect.x()))
            ++mismatches;
    }
    recorder.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(layer.face().image.width(), 2000);
}
