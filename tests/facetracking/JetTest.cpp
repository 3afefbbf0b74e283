/*
 * Checks a single jet, the set of complex filter responses taken at one image point: its
 * similarities, its displacement estimates, its derived magnitudes and phases, its stored forms
 * and its extraction. Most jets come from a synthetic texture that can be shifted by a known
 * amount, so an estimate can be held against the true shift; hand-written coefficients cover the
 * phase cases. The extraction test compares the batch routine with a plain correlation per kernel,
 * over several kernel banks and points inside and outside the image.
 */
#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/Jet.h"
#include "facetracking/core/cvUtils.h"
#include "tests/support/GaborTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <sstream>

namespace {
using GaborTexture::jetAt;

const GaborKernelBank &bank()
{
    return GaborKernelBank::shared();
}

// Builds a jet straight from (real, imaginary) pairs, without an image. Its length is the number
// of pairs, not the bank's 40.
Jet jetOf(std::initializer_list<std::pair<double, double>> coefficients)
{
    Jet jet(&bank());
    // The arrays have to be sized before the loop writes into them by index.
    jet.Allocate(static_cast<int>(coefficients.size()));
    int i = 0;
    for (const auto &[re, im] : coefficients) {
        jet.realPart[i] = re;
        jet.imagPart[i] = im;
        ++i;
    }
    jet.ComputeMagnitudePhase();
    return jet;
}
}

TEST(Jet, ComparedWithItselfGivesSimilarityOneAndNoStep)
{
    const cv::Mat texture = GaborTexture::make({128, 128});
    const Jet jet = jetAt(texture, 64, 64);
    ASSERT_EQ(jet.length, 40);
    EXPECT_NEAR(jet.PhaseSimilarity(jet, 0, 0), 1.0, 1e-12);
    EXPECT_NEAR(jet.MagnitudeSimilarity(jet), 1.0, 1e-12);
    // Starting from 1 proves that the zeros checked below were written by the call and not left
    // over.
    double dx = 1, dy = 1;
    EXPECT_NEAR(jet.DEPredictiveStep(jet, dx, dy), 1.0, 1e-12);
    EXPECT_EQ(dx, 0.0);
    EXPECT_EQ(dy, 0.0);
    EXPECT_NEAR(jet.DEPredictiveIter(jet, dx, dy), 1.0, 1e-12);
    EXPECT_EQ(dx, 0.0);
    EXPECT_EQ(dy, 0.0);
}

TEST(Jet, EstimatesTheDisplacementBackToTheTrainedPoint)
{
    // The trained jet sits at p; the face's jet is taken where the texture is p + (1.5, -1), so
    // moving the face's point by (-1.5, 1) brings it onto the trained one.
    const cv::Mat trainedImage = GaborTexture::make({128, 128});
    // This image shows at p what the trained image shows at p + (1.5, -1).
    const cv::Mat faceImage = GaborTexture::make({128, 128}, 1.5, -1.0);
    const Jet trained = jetAt(trainedImage, 64, 64);
    const Jet face = jetAt(faceImage, 64, 64);

    double dx = 0, dy = 0;
    const double stepSimilarity = trained.DEPredictiveStep(face, dx, dy);
    EXPECT_NEAR(dx, -1.5, 0.3);
    EXPECT_NEAR(dy, 1.0, 0.3);
    // A step is worth taking only if the jets agree better after it than at displacement zero.
    EXPECT_GT(stepSimilarity, trained.PhaseSimilarity(face, 0, 0));

    const double iterSimilarity = trained.DEPredictiveIter(face, dx, dy);
    // Iterating has to halve the error allowed to the single step, from 0.3 to 0.15 pixels.
    EXPECT_NEAR(dx, -1.5, 0.15);
    EXPECT_NEAR(dy, 1.0, 0.15);
    EXPECT_GT(iterSimilarity, 0.9);

    // The search moves diagonally by half pixels, so it can only come within half a pixel.
    const double searchSimilarity = trained.DELocalSearch(face, dx, dy);
    EXPECT_NEAR(dx, -1.5, 0.5);
    EXPECT_NEAR(dy, 1.0, 0.5);
    EXPECT_GT(searchSimilarity, trained.PhaseSimilarity(face, 0, 0));
}

TEST(Jet, ExtractUsesThePixelNearestThePoint)
{
    const cv::Mat texture = GaborTexture::make({64, 64});
    // 10.4 goes to 10 and 20.6 to 21. The same pixel means the same additions, so the parts can be
    // compared exactly.
    const Jet rounded = jetAt(texture, 10.4, 20.6);
    const Jet exact = jetAt(texture, 10, 21);
    EXPECT_EQ(rounded.realPart, exact.realPart);
    // -0.7 is expected to give column 0 and not -1, as adding a half and cutting toward zero does:
    // -0.7 + 0.5 = -0.2, which becomes 0.
    EXPECT_EQ(jetAt(texture, -0.7, 5.0).realPart, jetAt(texture, 0, 5).realPart);
}

TEST(Jet, PhaseCoversTheQuadrantsAndTheZeroCases)
{
    // The phases run from -pi/2 up to 3 pi/2, unlike atan2: a negative real part adds pi to the
    // arctangent of im / re, so (-1, -1) gives pi/4 + pi = 5 pi/4. A zero coefficient gets pi/2.
    const Jet jet = jetOf({{0, 0}, {-2, 0}, {1, 1}, {-1, -1}, {0, -3}});
    EXPECT_EQ(jet.magnitude[0], 0.0);
    EXPECT_DOUBLE_EQ(jet.phase[0], std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(jet.phase[1], std::numbers::pi);
    EXPECT_DOUBLE_EQ(jet.phase[2], std::numbers::pi / 4);
    EXPECT_DOUBLE_EQ(jet.phase[3], std::numbers::pi * 5 / 4);
    EXPECT_DOUBLE_EQ(jet.phase[4], -std::numbers::pi / 2);
    // The energy is the sum of the squared magnitudes, here 17.
    EXPECT_DOUBLE_EQ(jet.energy, 0 + 4 + 2 + 2 + 9);
}

TEST(Jet, TextAndBinaryFormsRoundTrip)
{
    const Jet jet = jetAt(GaborTexture::make({96, 96}), 48, 40);
    std::ostringstream text;
    jet.WriteText(text);
    const std::string line = text.str();
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    // 80 numbers need 79 separators; the line break ends the jet.
    EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 79);

    Jet fromText(&bank());
    std::istringstream textIn(line);
    ASSERT_TRUE(fromText.ReadText(textIn));
    // 5e-7 is half a unit of the sixth decimal, the largest error that rounding to six decimals
    // can cause.
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR(fromText.realPart[i], jet.realPart[i], 5e-7);
    EXPECT_NEAR(fromText.PhaseSimilarity(jet, 0, 0), 1.0, 1e-9);

    std::ostringstream binary;
    jet.WriteBinary(binary);
    EXPECT_EQ(binary.str().size(), 640u);
    Jet fromBinary(&bank());
    std::istringstream binaryIn(binary.str());
    ASSERT_TRUE(fromBinary.ReadBinary(binaryIn));
    EXPECT_EQ(fromBinary.realPart, jet.realPart);
    // The 640 bytes are taken up by the 80 doubles of the two parts, so the phase has to be
    // computed again on reading.
    EXPECT_EQ(fromBinary.phase, jet.phase);

    Jet cut(&bank());
    std::istringstream shortText(line.substr(0, line.size() / 2));
    EXPECT_FALSE(cut.ReadText(shortText));
    // One byte short of a whole jet must fail too, not yield a last number made of seven bytes.
    std::istringstream shortBinary(binary.str().substr(0, 639));
    EXPECT_FALSE(cut.ReadBinary(shortBinary));
}

TEST(Jet, ExtractMatchesTheKernelCorrelationsInsideAtTheBorderAndOutside)
{
    // The one-pass extraction must give each coefficient as the plain point correlation does,
    // up to the order of the additions, wherever the kernels are clipped by the image border.
    const cv::Mat texture = GaborTexture::make({96, 80});
    // Pairs of several sizes, and a bank whose last pair mixes two sizes.
    std::istringstream mixedText("8 4 0 0.785398 1 3 19 4 0 2.356194 1 3 19 8 1.5 0.785398 1 6 39 "
                                 "8 1.5 2.356194 1 6 39 6 0.7 0.785398 1 5 39 6 0.7 2.356194 1 5 39 "
                                 "5 0.5 0.785398 1 4 29 5 0.5 2.356194 1 4 29\n");
    // The entries of the last pair end in 29 and 21, so its real and imaginary kernels don't cover
    // the same pixels.
    std::istringstream unevenText("4 4 0 0.785398 1 3 19 4 0 2.356194 1 3 19 5 0.5 0.785398 1 4 29 "
                                  "5 0.5 2.356194 1 4 21\n");
    GaborKernelBank mixed, uneven;
    ASSERT_TRUE(mixed.readText(mixedText));
    ASSERT_TRUE(uneven.readText(unevenText));
    // In turn: the middle, two opposite corners, a point near the left and bottom borders, one
    // past the right edge, and one beyond the top left.
    const std::vector<cv::Point> pixels = {{48, 40}, {0, 0}, {95, 79}, {3, 70}, {120, 10}, {-30, -5}};
    // The casts give the list a single element type; &mixed and &uneven alone are pointers to
    // non-const.
    for (const GaborKernelBank *b : {&bank(), static_cast<const GaborKernelBank *>(&mixed),
                                     static_cast<const GaborKernelBank *>(&uneven)}) {
        std::vector<Jet> jets(pixels.size(), Jet(b));
        std::vector<Jet *> targets;
        // The addresses stay valid because the vector already has its final size.
        for (Jet &jet : jets)
            targets.push_back(&jet);
        Jet::ExtractAll(texture, pixels, targets.data());
        for (size_t p = 0; p < pixels.size(); ++p) {
            // Alone, or fourth of a batch of six: the same additions.
            Jet single(b);
            Jet *target = &single;
            Jet::ExtractAll(texture, {pixels[p]}, &target);
            ASSERT_EQ(jets[p].length, b->count / 2);
            for (int i = 0; i < jets[p].length; ++i) {
                SCOPED_TRACE(testing::Message() << "pixel " << pixels[p] << ", coefficient " << i);
                // Even kernels give the real part, odd ones the imaginary part.
                const double re = convolvePoint(pixels[p], texture, b->kernels[2 * i]);
                const double im = convolvePoint(pixels[p], texture, b->kernels[2 * i + 1]);
                // The tolerance grows with the value but doesn't vanish at zero: 1e-9 for 0, about
                // 1e-7 for 100.
                EXPECT_NEAR(jets[p].realPart[i], re, 1e-9 * (1 + std::abs(re)));
                EXPECT_NEAR(jets[p].imagPart[i], im, 1e-9 * (1 + std::abs(im)));
                // Exact, in contrast to the check above: the size of a batch must not change the
                // order of the additions.
                EXPECT_EQ(single.realPart[i], jets[p].realPart[i]);
                EXPECT_EQ(single.imagPart[i], jets[p].imagPart[i]);
            }
        }
    }
}
