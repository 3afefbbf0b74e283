/*
 * Checks the bank of Gabor kernels that shared() hands out: its layout, the sampling of its
 * kernels, its text and binary forms, and the refusal of damaged input. Records run by scale, then
 * orientation, then phase, so index arithmetic alone picks a kernel's scale and partner. The round
 * trips write the shared bank to a string and read it into a fresh one, leaving the shared bank as
 * the reference.
 */
#include "facetracking/core/GaborKernelBank.h"

#include <gtest/gtest.h>

#include <numbers>
#include <sstream>

TEST(GaborKernelBank, BuiltInBankHasFiveScalesOfSixteenNormalisedKernels)
{
    const GaborKernelBank &bank = GaborKernelBank::shared();
    ASSERT_EQ(bank.count, 80);
    ASSERT_EQ(bank.kernels.size(), 80u);
    const int sizes[5] = {19, 29, 39, 53, 77};
    for (int k = 0; k < 80; ++k) {
        SCOPED_TRACE(k);
        const cv::Mat &kernel = bank.kernels[k];
        EXPECT_EQ(kernel.type(), CV_32FC1);
        // Sixteen kernels share a size: k = 15 still gives sizes[0] = 19, and k = 16 starts the
        // 29s.
        EXPECT_EQ(kernel.rows, sizes[k / 16]);
        EXPECT_EQ(kernel.cols, sizes[k / 16]);
        cv::Scalar mean, deviation;
        // meanStdDev divides by the pixel count, so the kernels must be normalised with that
        // deviation, not the one over count minus one.
        cv::meanStdDev(kernel, mean, deviation);
        EXPECT_NEAR(mean[0], 0.0, 1e-5);
        EXPECT_NEAR(deviation[0], 1.0, 1e-5);
    }
    for (int i = 0; i < 40; ++i) {
        const GaborParams &even = bank.params[2 * i];
        const GaborParams &odd = bank.params[2 * i + 1];
        EXPECT_EQ(even.wavelength, odd.wavelength);
        EXPECT_EQ(even.orientation, odd.orientation);
        EXPECT_EQ(even.sigma, odd.sigma);
        EXPECT_EQ(even.phase, 0.785398);
        EXPECT_EQ(odd.phase, 2.356194);
    }
}

TEST(GaborKernelBank, KeepsTheModelsOrientationAndWaveVectors)
{
    const GaborKernelBank &bank = GaborKernelBank::shared();
    // Kernels 6 and 7 and their counterparts 16 further on in each scale. Steps of pi / 8 would
    // give 1.178097 here, so an orientation recomputed from its index fails.
    for (int k : {6, 7, 22, 23, 38, 39, 54, 55, 70, 71})
        EXPECT_EQ(bank.params[k].orientation, 1.170897) << k;
    EXPECT_DOUBLE_EQ(bank.params[0].kx, std::numbers::pi / 2);
    EXPECT_EQ(bank.params[0].ky, 0.0);
    // Record 8's orientation is 1.570796, a little short of pi / 2.
    EXPECT_NEAR(bank.params[8].kx, 5.13e-7, 1e-8);
}

TEST(GaborKernelBank, SamplesHalfAPixelOffCentre)
{
    // Row r is sampled at y = r - 9.5, so with theta = 0 row r mirrors row 19 - r.
    const cv::Mat &kernel = GaborKernelBank::shared().kernels[0];
    // Row 0 is left out because its mirror would be row 19, past the last row, 18.
    for (int r = 1; r < 19; ++r)
        for (int c = 0; c < 19; ++c)
            EXPECT_FLOAT_EQ(kernel.at<float>(r, c), kernel.at<float>(19 - r, c)) << r << "," << c;
    // Row 0 lies at y = -9.5 and row 18 at 8.5; a centred kernel would make them equal.
    EXPECT_NE(kernel.at<float>(0, 9), kernel.at<float>(18, 9));
}

TEST(GaborKernelBank, TextFormRoundTrips)
{
    const GaborKernelBank &bank = GaborKernelBank::shared();
    std::ostringstream out;
    bank.writeText(out);
    const std::string text = out.str();
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("80 4.000000 0.000000 0.785398 1.000000 3.000000 19 "
                         "4.000000 0.000000 2.356194 1.000000 3.000000 19 ", 0),
              0u);
    EXPECT_TRUE(text.ends_with(" 16.000000 2.748894 2.356194 1.000000 12.000000 77\n"));

    GaborKernelBank reread;
    std::istringstream in(text);
    ASSERT_TRUE(reread.readText(in));
    ASSERT_EQ(reread.count, 80);
    for (int k = 0; k < 80; ++k) {
        EXPECT_EQ(reread.params[k].orientation, bank.params[k].orientation);
        // The text holds parameters only, so equal kernels show that the reader rebuilds them
        // exactly.
        EXPECT_EQ(cv::norm(reread.kernels[k], bank.kernels[k], cv::NORM_INF), 0.0) << k;
    }
}

TEST(GaborKernelBank, BinaryFormRoundTripsWithStoredWaveVectors)
{
    const GaborKernelBank &bank = GaborKernelBank::shared();
    std::ostringstream out;
    bank.writeBinary(out);
    // 4 bytes of count and 80 records of 60 bytes.
    EXPECT_EQ(out.str().size(), 4804u);

    GaborKernelBank reread;
    std::istringstream in(out.str());
    ASSERT_TRUE(reread.readBinary(in));
    ASSERT_EQ(reread.count, 80);
    EXPECT_EQ(reread.params[8].kx, bank.params[8].kx);
    EXPECT_EQ(reread.params[79].size, 77);
}

TEST(GaborKernelBank, DamagedFilesFailAndLeaveTheBankEmpty)
{
    const char *damaged[] = {
        "",
        "2 4.0 0.0 0.785398 1.0 3.0 19",           // second record missing
        "1 4.0 0.0 0.785398 1.0 3.0 x",            // not a number
        "1 4.0 0.0 0.785398 1.0 3.0 20",           // even size
        "1 4,0 0,0 0,785398 1,0 3,0 19",           // comma decimals
        "1 nan 0.0 0.785398 1.0 3.0 19",
        "-1",
    };
    for (const char *text : damaged) {
        GaborKernelBank bank;
        std::istringstream in(text);
        EXPECT_FALSE(bank.readText(in)) << text;
        EXPECT_EQ(bank.count, 0) << text;
        EXPECT_TRUE(bank.kernels.empty()) << text;
    }

    std::ostringstream out;
    GaborKernelBank::shared().writeBinary(out);
    GaborKernelBank bank;
    // Keeps the count, three whole records and 10 bytes of the fourth, so the count promises more
    // than follows.
    std::istringstream shortBinary(out.str().substr(0, 4 + 60 * 3 + 10));
    EXPECT_FALSE(bank.readBinary(shortBinary));
}
