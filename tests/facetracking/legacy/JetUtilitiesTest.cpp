/*
 * Exercises the numeric side of the jets: curve resampling, magnitude and phase, extraction from
 * an image, matching, and the file forms. Most jets come from one path, where bankMasks builds the
 * mask set and extractJet applies it to the generated texture. The jets and mask sets are then
 * compared, or written to a string stream and read back. Damaged copies of the bytes show that a
 * failed read leaves its target as it was.
 */
#include "facetracking/legacy/CatmullRom.h"
#include "facetracking/legacy/GaborJet.h"
#include "facetracking/legacy/JetFiles.h"
#include "facetracking/legacy/JetMasks.h"
#include "facetracking/legacy/JetRecord.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(CatmullRom, resamplesBetweenAndAtTheEnds)
{
    const float x[] = {0, 1, 2, 3}, y[] = {0, 1, 4, 9};
    const float xo[] = {0, 1.5f, 3};
    float yo[3] = {-1, -1, -1};
    catmullRom(x, y, 4, xo, yo, 3);
    EXPECT_FLOAT_EQ(yo[0], 0);
    // The inputs are squares, and the cubic through them is exact here: (-0 + 9 * 1 + 9 * 4 - 9) /
    // 16 = 2.25 = 1.5 squared.
    EXPECT_FLOAT_EQ(yo[1], 2.25f);
    EXPECT_FLOAT_EQ(yo[2], 9);

    // The input x values may also run downwards.
    const float down[] = {3, 2, 1, 0}, downY[] = {9, 4, 1, 0};
    const float ends[] = {3, 0};
    float out[2] = {-1, -1};
    catmullRom(down, downY, 4, ends, out, 2);
    EXPECT_FLOAT_EQ(out[0], 9);
    EXPECT_FLOAT_EQ(out[1], 0);

    testing::internal::CaptureStdout();
    // The 0 is in range, yet its output stays untouched too, because 3.5 before it is not.
    const float outside[] = {3.5f, 0};
    float untouched[2] = {-1, -1};
    catmullRom(down, downY, 4, outside, untouched, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "catmullRom: Output x-coord out of range of input\n");
    EXPECT_EQ(untouched[0], -1);
    EXPECT_EQ(untouched[1], -1);
}

TEST(GaborJet, magnitudeAndPhaseOfEachQuadrant)
{
    GaborJet jet;
    jet.resize(4);
    jet.realPart = {0, -1, 3, 0};
    jet.imagPart = {-2, 0, 4, 5};
    computeMagnitudePhase(jet);
    EXPECT_DOUBLE_EQ(jet.magnitude[0], 2);
    // The expected constants are cut short and lie about 7 units in the last place from the true
    // pi / 2 and pi. EXPECT_DOUBLE_EQ allows 4, so changing to atan2 would fail these checks.
    EXPECT_DOUBLE_EQ(jet.phase[0], -1.570796326794895);
    EXPECT_DOUBLE_EQ(jet.phase[1], 3.14159265358979);
    EXPECT_DOUBLE_EQ(jet.magnitude[2], 5);
    EXPECT_DOUBLE_EQ(jet.phase[2], std::atan(4.0 / 3.0));
    EXPECT_DOUBLE_EQ(jet.phase[3], 1.570796326794895);
}

// The built-in bank's masks as a mask set, and a textured image to take jets of.
JetMasks bankMasks()
{
    JetMasks masks;
    // The params and masks are paired by index, so both lists must be filled in the same order.
    for (const GaborParams &p : GaborKernelBank::shared().params) {
        masks.params.push_back(p);
        masks.masks.push_back(makeGaborMask(p.wavelength, p.orientation, p.phase, p.aspect, p.sigma, p.size));
    }
    return masks;
}

cv::Mat texture()
{
    cv::Mat image(96, 96, CV_32FC1);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<float>(y, x) = float(std::sin(x * 0.7) + std::cos(y * 0.45 + x * 0.2));
    return image;
}

TEST(GaborJet, aJetMatchesItselfAndFindsAShift)
{
    const JetMasks masks = bankMasks();
    const cv::Mat image = texture();
    const GaborJet jet = extractJet(48, 48, image, masks);
    // The 80 masks give 40 complex values, two masks to each.
    ASSERT_EQ(jet.length, 40);
    EXPECT_NEAR(jetPhaseSimilarity(jet, jet), 1.0, 1e-12);
    // Values other than zero show that the call sets the displacement.
    double dx = 9, dy = 9;
    EXPECT_NEAR(DEPredictiveIter4(jet, jet, dx, dy), 1.0, 1e-12);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);

    // A jet two pixels to the left must move right to match.
    const GaborJet left = extractJet(46, 48, image, masks);
    DEPredictiveIter4(jet, left, dx, dy);
    // The shift is an estimate made from the responses, hence the wide tolerance.
    EXPECT_NEAR(dx, 2, 0.6);
    EXPECT_NEAR(dy, 0, 0.6);

    GaborJet shorter = jet;
    shorter.resize(39);
    // Jets of unequal length cannot be compared: the iteration returns 0 with no shift, and the
    // similarity returns a value far below any real match.
    EXPECT_EQ(DEPredictiveIter4(jet, shorter, dx, dy), 0);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(jetPhaseSimilarity(jet, shorter), -1000000.0);
}

TEST(GaborJet, extractionRoundsThePointAndNeedsPairedLists)
{
    const JetMasks masks = bankMasks();
    const cv::Mat image = texture();
    const GaborJet at95 = extractJet(9.5, 20, image, masks), at10 = extractJet(10, 20, image, masks);
    const GaborJet at949 = extractJet(9.49, 20, image, masks), at9 = extractJet(9, 20, image, masks);
    // The pixel is rounded, 9.5 to 10 and 9.49 to 9, but the jet stores the point as it was asked
    // for.
    EXPECT_EQ(at95.realPart, at10.realPart);
    EXPECT_EQ(at949.realPart, at9.realPart);
    EXPECT_NE(at95.realPart, at949.realPart);
    EXPECT_FLOAT_EQ(at949.x, 9.49f);

    JetMasks unpaired = masks;
    // With 79 params for 80 masks nothing is extracted, though the point is still recorded.
    unpaired.params.pop_back();
    const GaborJet none = extractJet(3, 4, image, unpaired);
    EXPECT_EQ(none.length, 0);
    EXPECT_EQ(none.x, 3);
}

TEST(JetFiles, aJetSurvivesItsFileForm)
{
    const JetMasks masks = bankMasks();
    GaborJet jet = extractJet(40.25, 31.5, texture(), masks);
    std::stringstream file;
    writeJet(jet, file);
    // The length, x and y take 4 bytes each, and every value takes two doubles. Magnitude and
    // phase are not among these bytes, so reading has to compute them again.
    EXPECT_EQ(file.str().size(), 4 + 4 + 4 + 40 * 16u);
    GaborJet read;
    ASSERT_TRUE(readJet(read, file, masks));
    EXPECT_EQ(read.length, jet.length);
    EXPECT_EQ(read.x, 40.25f);
    EXPECT_EQ(read.y, 31.5f);
    EXPECT_EQ(read.realPart, jet.realPart);
    EXPECT_EQ(read.imagPart, jet.imagPart);
    EXPECT_EQ(read.magnitude, jet.magnitude);
    EXPECT_EQ(read.phase, jet.phase);
    // The params come from the mask set passed to readJet, not from the file.
    EXPECT_EQ(read.params.size(), 80u);
}

TEST(JetFiles, shortOrDamagedJetFilesLeaveTheJetAlone)
{
    GaborJet jet;
    jet.resize(2);
    jet.realPart = {1, 3};
    jet.imagPart = {2, 4};
    std::stringstream good;
    writeJet(jet, good);
    const std::string bytes = good.str();
    std::string negative = bytes;
    // Byte 3 is the top byte of the little-endian length: 0x80 makes it negative and 0x7f makes it
    // over two thousand million.
    negative[3] = char(0x80);
    std::string huge = bytes;
    huge[3] = char(0x7f);
    // The cuts fall before the header, one byte short of its 12 bytes, and one byte short of the
    // last value.
    const std::string cases[] = {"", bytes.substr(0, 11), bytes.substr(0, bytes.size() - 1), negative, huge};
    for (const std::string &c : cases) {
        GaborJet target;
        target.resize(1);
        target.realPart = {7};
        std::istringstream in(c);
        EXPECT_FALSE(readJet(target, in, JetMasks()));
        EXPECT_EQ(target.length, 1);
        EXPECT_EQ(target.realPart, std::vector<double>{7});
    }
}

TEST(JetFiles, textFormTruncatesThePoint)
{
    GaborJet jet;
    jet.resize(2);
    jet.x = 10.7f;
    jet.y = -3.2f;
    jet.realPart = {1, 3};
    jet.imagPart = {2, 4};
    std::ostringstream out;
    writeJetText(jet, out);
    // Truncation takes -3.2 to -3, where a floor would give -4. The values follow as real and
    // imaginary pairs with no newline at the end.
    EXPECT_EQ(out.str(), "2 10 -3\n1.000000 2.000000 3.000000 4.000000");
}

TEST(JetFiles, maskSetsRebuildTheirMasksAndRejectDamage)
{
    const JetMasks masks = bankMasks();
    std::stringstream file;
    EXPECT_EQ(writeJetMasks(masks, file), 80);
    const std::string bytes = file.str();
    // A 4-byte count is followed by 60 bytes per record. The masks themselves are not stored, and
    // the zero norm below shows that they are rebuilt exactly.
    ASSERT_EQ(bytes.size(), 4 + 80 * 60u);
    JetMasks read;
    ASSERT_TRUE(readJetMasks(read, file));
    ASSERT_EQ(read.masks.size(), 80u);
    EXPECT_EQ(read.params[7].size, masks.params[7].size);
    EXPECT_EQ(read.params[7].kx, masks.params[7].kx);
    EXPECT_EQ(cv::norm(read.masks[7], masks.masks[7]), 0);

    // A mask size of 2^30 (first record's size field at bytes 44..47) would ask for an
    // impossible image.
    std::string hugeMask = bytes;
    hugeMask[4 + 40 + 3] = 0x40;
    std::string negativeCount = bytes;
    negativeCount[3] = char(0x80);
    // The second input stops 20 bytes into the fourth record, so three good records must not
    // replace the target's 80 masks.
    for (const std::string &c : {std::string(), bytes.substr(0, 4 + 60 * 3 + 20), hugeMask, negativeCount}) {
        JetMasks target = masks;
        std::istringstream in(c);
        EXPECT_FALSE(readJetMasks(target, in));
        EXPECT_EQ(target.masks.size(), 80u);
    }
}

TEST(JetRecord, keepsAtMostTwentyValues)
{
    const double header[4] = {1, 2, 3, 4};
    double re[25], im[25];
    for (int i = 0; i < 25; ++i) {
        re[i] = i;
        im[i] = -i;
    }
    const JetRecord full(header, re, im, 25);
    EXPECT_EQ(full.count, 20);
    EXPECT_EQ(full.realValues[19], 19);
    EXPECT_EQ(full.imagValues[19], -19);
    EXPECT_EQ(full.header[3], 4);
    const JetRecord some(header, re, im, 3);
    EXPECT_EQ(some.count, 3);
    // The source holds 3 at this index, so the 0 shows that entries past the count are not copied.
    EXPECT_EQ(some.realValues[3], 0);
    const JetRecord none(header, re, im, -2);
    EXPECT_EQ(none.count, 0);
    // A negative count leaves the header unfilled as well.
    EXPECT_EQ(none.header[0], 0);
}

} // namespace
