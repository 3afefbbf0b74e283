#include "platform/movie/BgraScaler.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/VideoFrameReader.h"
#include "tests/support/MovieFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A frame of one flat colour: limited-range grey 126 (Y), or the same grey as RGB.
Ffmpeg::FramePtr flatFrame(AVPixelFormat format, int width, int height)
{
    Ffmpeg::FramePtr frame = Ffmpeg::makeFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(format);
    if (descriptor->flags & AV_PIX_FMT_FLAG_RGB) {
        for (int y = 0; y < height; ++y)
            std::memset(frame->data[0] + y * frame->linesize[0], 128, size_t(width) * 3);
    } else if (format == AV_PIX_FMT_YUYV422) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < (width + 1) / 2; ++x)
                std::memcpy(frame->data[0] + y * frame->linesize[0] + 4 * x, "\x7e\x80\x7e\x80", 4);
    } else {
        const int chromaHeight = AV_CEIL_RSHIFT(height, descriptor->log2_chroma_h);
        for (int plane = 0; plane < 3; ++plane)
            std::memset(frame->data[plane], plane == 0 ? 126 : 128, size_t(frame->linesize[plane]) * (plane ? chromaHeight : height));
    }
    return frame;
}

}

// Widths that are no multiple of 16 made libswscale write past a tight image. libswscale is not
// instrumented, so the test looks for its writes where none may land: the spare row after the
// image stays blank (and reading it is out of bounds, caught by the sanitizer, without one).
TEST(BgraScaler, ConvertsEveryWidthInsideItsImage)
{
    struct Case {
        AVPixelFormat format;
        bool scaled;
    };
    const int widths[] = {1, 2, 3, 15, 17, 33, 200, 300, 328, 360, 361, 362, 376, 641};
    for (const Case c : {Case{AV_PIX_FMT_YUV420P, false}, Case{AV_PIX_FMT_YUV420P, true},
                         Case{AV_PIX_FMT_YUVJ420P, false}, Case{AV_PIX_FMT_YUYV422, false},
                         Case{AV_PIX_FMT_YUYV422, true}, Case{AV_PIX_FMT_RGB24, false}}) {
        BgraScaler scaler;
        for (const int width : widths) {
            SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(c.format) << " " << width << (c.scaled ? " scaled" : ""));
            const int height = 7;
            Ffmpeg::FramePtr frame = flatFrame(c.format, width, height);
            ASSERT_TRUE(frame);
            const QSize size = c.scaled ? QSize(width + 9, height * 2 + 1) : QSize(width, height);
            const QImage image = scaler.convert(frame.get(), size);
            ASSERT_EQ(image.size(), size);
            ASSERT_EQ(image.format(), QImage::Format_ARGB32);
            EXPECT_GE(image.bytesPerLine(), BgraScaler::rowBytes(size.width()));
            for (int y = 0; y < size.height(); ++y) {
                const uchar *last = image.constScanLine(y) + 4 * (size.width() - 1);
                // Limited-range 126 and full-range 128 are both a middle grey.
                for (int channel = 0; channel < 3; ++channel)
                    ASSERT_NEAR(last[channel], 128, 12) << "row " << y;
                ASSERT_EQ(last[3], 255);
            }
            const uchar *spare = image.constBits() + image.sizeInBytes();
            for (qsizetype i = 0; i < image.bytesPerLine(); ++i)
                ASSERT_EQ(spare[i], 0) << "written past the image at byte " << i;
        }
    }
}

// Movie frames of such widths go through the reader; the writer reads such pictures.
TEST(BgraScaler, MoviesOfAwkwardWidthsReadBack)
{
    QTemporaryDir dir;
    for (const QSize size : {QSize(360, 240), QSize(200, 150), QSize(376, 64)}) {
        SCOPED_TRACE(size.width());
        const QString path = dir.filePath(QStringLiteral("w%1.mov").arg(size.width()));
        MovieFixtures::Recipe recipe;
        recipe.size = size;
        recipe.frames = 3;
        recipe.soundSeconds = 0;
        ASSERT_EQ(MovieFixtures::write(path, recipe), QString());
        std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(path);
        ASSERT_TRUE(reader);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(MovieFixtures::frameNumber(reader->frameAt(i / 30.0)), i);
        // Scaled on reading to a width that is no multiple of 16 either.
        std::unique_ptr<VideoFrameReader> scaled = VideoFrameReader::open(path, QSize(size.width() - 1, size.height()));
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->frameAt(0).size(), QSize(size.width() - 1, size.height()));
    }
}
