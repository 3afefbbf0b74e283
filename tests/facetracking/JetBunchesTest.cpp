/*
 * Checks a model built from bunches of trained jets, one bunch per face landmark: its text and
 * binary forms, its comparison with a face's jets, its score and its process-wide instance. The
 * helpers take training jets and face jets from the same synthetic texture at the same four
 * points, so the right similarity (1) and displacement (0) are known beforehand. Models are
 * compared by the text they write. LogCapture and CommaLocale change process-wide state and undo
 * it in their destructors, so both are used as scoped locals.
 */
#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/JetBunches.h"
#include "platform/SystemLog.h"
#include "tests/support/GaborTexture.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
using GaborTexture::jetAt;

// Returned by reference because jets and models take its address; the last test compares
// kernelBank() with this same address.
const GaborKernelBank &bank()
{
    return GaborKernelBank::shared();
}

// Four bunches of jets taken at the model landmarks of a textured face.
JetBunches &trainedModel(JetBunches &model, const cv::Mat &face, int jetsPerBunch = 1)
{
    // The order is the two eyes, the nose, the mouth. faceJets() has to list the same points in
    // the same order, since bunch i is matched against jet i.
    const cv::Point landmarks[4] = {{39, 49}, {87, 49}, {63, 77}, {63, 95}};
    for (const cv::Point &p : landmarks) {
        JetBunches::Bunch bunch;
        // Jet j sits 3 * j pixels to the right, so three jets are taken at x, x + 3 and x + 6. The
        // first of a bunch is therefore exactly the jet faceJets() takes from the same image.
        for (int j = 0; j < jetsPerBunch; ++j)
            bunch.push_back(jetAt(face, p.x + 3 * j, p.y));
        model.appendBunch(std::move(bunch));
    }
    // Handing the argument back lets a caller build and use a model within one expression.
    return model;
}

// The jet whose phases lead `jet`'s by k . d: it matches `jet` exactly at displacement d.
Jet phaseShifted(const Jet &jet, cv::Point2f d)
{
    // The copy brings along the length and the magnitudes; the loop below rewrites just the two
    // parts.
    Jet shifted = jet;
    for (int i = 0; i < jet.length; ++i) {
        // A coefficient owns two neighbouring kernels, 2 * i for its real part and 2 * i + 1 for
        // its imaginary part, so the wave vector is looked up at 2 * i.
        const GaborParams &k = bank().params[2 * i];
        // With kx = 0.5 and d = (0.5, 0), for instance, the phase moves ahead by 0.25 radians.
        const double angle = jet.phase[i] + k.kx * d.x + k.ky * d.y;
        shifted.realPart[i] = jet.magnitude[i] * std::cos(angle);
        shifted.imagPart[i] = jet.magnitude[i] * std::sin(angle);
    }
    // Magnitude and phase are derived from the parts and still describe the unshifted jet until
    // this call.
    shifted.ComputeMagnitudePhase();
    return shifted;
}

std::vector<Jet> faceJets(const cv::Mat &face)
{
    return {jetAt(face, 39, 49), jetAt(face, 87, 49), jetAt(face, 63, 77), jetAt(face, 63, 95)};
}

// The text form serves as the equality test between models, so two models count as equal when they
// print the same digits.
std::string textOf(const JetBunches &model)
{
    std::ostringstream out;
    model.WriteText(out);
    return out.str();
}

// Captures log lines while alive.
struct LogCapture {
    QStringList lines;
    // The sink holds a pointer to this object, so the destructor has to clear it. That happens
    // before `lines` is destroyed, because a destructor's body runs ahead of its members'
    // destruction.
    LogCapture() { SystemLog::setSink([this](const QString &line) { lines << line; }); }
    ~LogCapture() { SystemLog::setSink({}); }
};

// Switches LC_NUMERIC to a comma-decimal locale for the scope, compiling one into a temporary
// folder when the system has none installed.
class CommaLocale
{
public:
    // Leaves the locale as it was when neither way works. Nothing is reported from here; the
    // caller has to ask active() before relying on the comma.
    CommaLocale()
    {
        // A null name only queries. The returned text may be overwritten by the next setlocale
        // call, so it is copied into a string at once.
        const char *current = std::setlocale(LC_NUMERIC, nullptr);
        m_previous = current ? current : "C";
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_NUMERIC, name))
                return;
        }
        if (!m_folder.isValid())
            return;
        // A nonzero status covers a failing localedef as well as one that can't be started, for
        // which execute() returns a negative number.
        const int status = QProcess::execute(QStringLiteral("localedef"),
                                             {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                              QStringLiteral("UTF-8"), m_folder.filePath(QStringLiteral("de_DE.UTF-8"))});
        if (status != 0)
            return;
        // The C library looks in LOCPATH while setlocale runs, so the variable must be set before
        // the next call.
        qputenv("LOCPATH", m_folder.path().toLocal8Bit());
        m_usedLocPath = true;
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    ~CommaLocale()
    {
        // The earlier locale comes back first, then the search path, and the temporary folder goes
        // last, when the members are destroyed.
        std::setlocale(LC_NUMERIC, m_previous.c_str());
        if (m_usedLocPath)
            qunsetenv("LOCPATH");
    }
    bool active() const
    {
        // Looks at the decimal point in force rather than at which branch of the constructor ran,
        // so an installed and a freshly compiled locale are judged alike.
        const std::lconv *conventions = std::localeconv();
        return conventions && conventions->decimal_point && std::string(conventions->decimal_point) == ",";
    }

private:
    std::string m_previous;
    QTemporaryDir m_folder;
    // Stays false when an installed locale was found, so that the destructor leaves the
    // environment alone in that case.
    bool m_usedLocPath = false;
};
}

TEST(JetBunches, TextFileRoundTripsAndReadsAnyWhiteSpace)
{
    const cv::Mat face = GaborTexture::make({128, 128});
    JetBunches model(&bank());
    trainedModel(model, face, 2);
    const std::string text = textOf(model);
    // The bunch count, the first jet count and the first jet share the first line.
    EXPECT_EQ(text.rfind("4 2 ", 0), 0u);
    // One line break per jet: 4 bunches of 2 jets make 8. The jet counts get no line of their own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);

    JetBunches reread(&bank());
    std::istringstream in(text);
    ASSERT_TRUE(reread.ReadText(in));
    ASSERT_EQ(reread.bunches().size(), 4u);
    for (const JetBunches::Bunch &bunch : reread.bunches())
        EXPECT_EQ(bunch.size(), 2u);
    // Writing what was read must give back the same characters, so a save after a load doesn't
    // drift.
    EXPECT_EQ(textOf(reread), text);

    std::string spaced = text;
    // With the spaces gone, a reader that relied on line structure would fail here; the leading
    // tab, blank and line ends test the start of the stream too.
    std::replace(spaced.begin(), spaced.end(), ' ', '\n');
    spaced.insert(0, "\t \r\n");
    JetBunches respaced(&bank());
    std::istringstream spacedIn(spaced);
    ASSERT_TRUE(respaced.ReadText(spacedIn));
    EXPECT_EQ(textOf(respaced), text);
}

TEST(JetBunches, OneJetPerBunchFromPlainNumbers)
{
    std::string text = "4";
    for (int b = 0; b < 4; ++b) {
        text += " 1";
        // 80 numbers are 40 coefficients of two parts. The text stops right after the last number,
        // so the reader also has to accept the end of the stream without white space before it.
        for (int n = 0; n < 80; ++n)
            text += n % 2 ? " -0.25" : " 1.5";
    }
    JetBunches model(&bank());
    std::istringstream in(text);
    ASSERT_TRUE(model.ReadText(in));
    ASSERT_EQ(model.bunches().size(), 4u);
    EXPECT_EQ(model.bunches()[3].size(), 1u);
    // The last number of the jet is n = 79, which is odd and hence -0.25. Finding it in the last
    // slot of the fourth bunch shows that the earlier numbers were consumed in step.
    EXPECT_EQ(model.bunches()[3][0].imagPart[39], -0.25);
}

TEST(JetBunches, ShortOrDamagedFilesFailAndLeaveTheModelUnchanged)
{
    // The temporary model lives until the end of the full expression, so the reference passed
    // through trainedModel() is still valid while textOf() reads it.
    const std::string good = textOf(trainedModel(*std::make_unique<JetBunches>(&bank()), GaborTexture::make({128, 128})));
    // In the entry with rfind, the search starts at size() - 2 to skip the final line break; it
    // finds the one ending the third jet's line, and the + 1 keeps that break.
    const std::string damaged[] = {
        "",
        "4",                                   // cut after the bunch count
        "4 1",                                 // cut after a jet count
        good.substr(0, good.size() - 200),     // cut inside the last jet
        good.substr(0, good.rfind('\n', good.size() - 2) + 1), // the last jet missing
        good + " 7",                           // trailing junk
        "x",
        "-3",
    };
    for (const std::string &text : damaged) {
        // A fresh model per text, so that an empty bunch list afterwards proves nothing read
        // before the failure was stored.
        JetBunches model(&bank());
        std::istringstream in(text);
        EXPECT_FALSE(model.ReadText(in)) << text.substr(0, 40);
        EXPECT_TRUE(model.bunches().empty());
    }
    // Numbers with a decimal comma are rejected, not cut short at the comma.
    std::string commas = good;
    std::replace(commas.begin(), commas.end(), '.', ',');
    JetBunches model(&bank());
    std::istringstream in(commas);
    EXPECT_FALSE(model.ReadText(in));

    QTemporaryDir dir;
    EXPECT_FALSE(model.ReadTextFile(dir.filePath(QStringLiteral("missing.dat")).toStdString()));
}

TEST(JetBunches, CommaDecimalLocaleChangesNeitherWritingNorReading)
{
    const cv::Mat face = GaborTexture::make({128, 128});
    JetBunches model(&bank());
    trainedModel(model, face);
    // Written before the locale changes; this is the reference for both directions below.
    const std::string expected = textOf(model);

    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale available (de_DE neither installed nor buildable with localedef)";
    char probe[16];
    // snprintf follows LC_NUMERIC. Without this proof that the comma is in effect, the checks
    // below could pass without testing anything.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");

    EXPECT_EQ(textOf(model), expected);
    EXPECT_EQ(expected.find(','), std::string::npos);
    JetBunches reread(&bank());
    std::istringstream in(expected);
    ASSERT_TRUE(reread.ReadText(in));
    EXPECT_EQ(textOf(reread), expected);
}

TEST(JetBunches, BinaryFormRoundTrips)
{
    JetBunches model(&bank());
    trainedModel(model, GaborTexture::make({128, 128}), 3);
    std::ostringstream out;
    model.WriteBinary(out);
    // 4 bytes for the bunch count, then per bunch 4 for its jet count and 640 per jet (80 doubles
    // of 8 bytes): 4 + 4 * 1924 = 7700.
    EXPECT_EQ(out.str().size(), 4u + 4 * (4 + 3 * 640));
    JetBunches reread(&bank());
    std::istringstream in(out.str());
    ASSERT_TRUE(reread.ReadBinary(in));
    EXPECT_EQ(textOf(reread), textOf(model));
}

TEST(JetBunches, CompareDisplaceFindsTheBestTrainedJetPerLandmark)
{
    const cv::Mat face = GaborTexture::make({128, 128});
    JetBunches model(&bank());
    trainedModel(model, face, 3);
    PointList displacements;
    // Each bunch holds three candidates, and its first is the face's own jet, so the best match
    // has to be exact and unmoved.
    const std::vector<double> sims = model.CompareDisplace(faceJets(face), displacements);
    ASSERT_EQ(sims.size(), 4u);
    ASSERT_EQ(displacements.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(sims[i], 1.0, 1e-6);
        // The doubles handed out carry float precision: a round trip through float must not change
        // them.
        EXPECT_EQ(sims[i], static_cast<float>(sims[i]));
        EXPECT_NEAR(displacements[i].x, 0.0f, 1e-6);
        EXPECT_NEAR(displacements[i].y, 0.0f, 1e-6);
    }

    const cv::Mat shifted = GaborTexture::make({128, 128}, 1.5, -1.0);
    // One jet per bunch leaves no neighbour 3 pixels away that could win in place of the
    // landmark's own jet.
    JetBunches single(&bank());
    trainedModel(single, face);
    single.CompareDisplace(faceJets(shifted), displacements);
    // The texture was shifted by (1.5, -1), and the displacement leads back to the trained point,
    // hence the opposite signs.
    for (const cv::Point2f &d : displacements) {
        EXPECT_NEAR(d.x, -1.5, 0.3);
        EXPECT_NEAR(d.y, 1.0, 0.3);
    }

    const std::vector<double> phase = model.Compare(faceJets(face));
    const std::vector<double> magnitude = model.CompareMag(faceJets(face));
    ASSERT_EQ(phase.size(), 4u);
    EXPECT_NEAR(phase[2], 1.0, 1e-6);
    EXPECT_NEAR(magnitude[3], 1.0, 1e-6);
}

TEST(JetBunches, TheFirstOfEqualMatchesWinsAndEmptyBunchesMatchNothing)
{
    const cv::Mat face = GaborTexture::make({128, 128});
    const Jet own = jetAt(face, 39, 49);
    const cv::Point2f first(0.5f, 0.0f), second(-0.5f, 0.25f);
    // Both orders are tried, so the winner is shown to depend on its place in the bunch and not on
    // the size of its offset.
    for (bool reversed : {false, true}) {
        // Both trained jets match exactly once the face's jet is moved by their own offset.
        JetBunches model(&bank());
        const Jet a = phaseShifted(own, reversed ? second : first);
        const Jet b = phaseShifted(own, reversed ? first : second);
        model.appendBunch({a, b});
        // An empty bunch keeps its slot, so the later bunches still line up with their landmarks.
        model.appendBunch({});
        model.appendBunch({jetAt(face, 63, 77)});
        model.appendBunch({jetAt(face, 63, 95)});
        PointList displacements;
        const std::vector<double> sims = model.CompareDisplace(faceJets(face), displacements);
        // Exact equality works because the result has float precision: 1 - 1e-10, say, rounds to
        // 1.
        EXPECT_EQ(sims[0], 1.0);
        const cv::Point2f expected = reversed ? second : first;
        EXPECT_NEAR(displacements[0].x, expected.x, 1e-5);
        EXPECT_NEAR(displacements[0].y, expected.y, 1e-5);
        EXPECT_EQ(sims[1], FaceCoreCheck::kNoMatch);
        EXPECT_EQ(displacements[1], cv::Point2f(0, 0));
    }
}

TEST(JetBunches, AWrongBunchCountMatchesNothingAndIsReportedOnce)
{
    const cv::Mat face = GaborTexture::make({128, 128});
    JetBunches model(&bank());
    model.appendBunch({jetAt(face, 39, 49)});
    LogCapture log;
    for (int frame = 0; frame < 3; ++frame) {
        // Starts with one stale point, to show that the list is resized and overwritten even when
        // nothing can be compared.
        PointList displacements = {{9, 9}};
        const std::vector<double> sims = model.CompareDisplace(faceJets(face), displacements);
        // The results are sized by the face's four jets, not by the model's single bunch.
        ASSERT_EQ(sims.size(), 4u);
        ASSERT_EQ(displacements.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(sims[i], FaceCoreCheck::kNoMatch);
            EXPECT_EQ(displacements[i], cv::Point2f(0, 0));
        }
    }
    // Three mismatching frames leave one line, so a bad model doesn't flood the log at frame rate.
    // The assertion also guards the indexing below.
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].contains(QStringLiteral("m_bunches.size() == face2.m_jets.size()")));
    EXPECT_TRUE(log.lines[0].contains(QStringLiteral("FaceCore2/JetBunches")));
}

TEST(JetBunches, ScoreWeighsTheEyesDoubleAndPenalisesATiltedNose)
{
    const PointList upright = {{40, 50}, {90, 50}, {65, 80}, {65, 100}};
    EXPECT_NEAR(JetBunches::GetScore({1, 1, 1, 1}, upright), 1.0, 1e-6);
    // The line from nose to mouth now runs parallel to the eyes instead of at right angles to
    // them, which costs 0.2 of a perfect score.
    const PointList mouthBesideNose = {{40, 50}, {90, 50}, {65, 80}, {95, 80}};
    EXPECT_NEAR(JetBunches::GetScore({1, 1, 1, 1}, mouthBesideNose), 0.8, 1e-6);
    // The eyes count twice: (2 * 0.9 + 2 * 0.6 + 0.3 + 0.0) / 6 = 3.3 / 6 = 0.55.
    EXPECT_NEAR(JetBunches::GetScore({0.9, 0.6, 0.3, 0.0}, upright), 0.55, 1e-6);

    LogCapture log;
    EXPECT_EQ(JetBunches::GetScore({1, 1, 1}, upright), FaceCoreCheck::kNoMatch);
    EXPECT_EQ(JetBunches::GetScore({1, 1, 1, 1}, {{40, 50}, {90, 50}, {65, 80}}), FaceCoreCheck::kNoMatch);
    // One line for the list of three similarities and one for the list of three points.
    EXPECT_EQ(log.lines.size(), 2);
    // Coincident eyes give an eye line of length zero, which has no direction to measure the nose
    // against.
    const PointList coincidentEyes = {{40, 50}, {40, 50}, {65, 80}, {65, 100}};
    EXPECT_EQ(JetBunches::GetScore({1, 1, 1, 1}, coincidentEyes), FaceCoreCheck::kNoMatch);
}

TEST(JetBunches, DisplacedScoreMovesThePointsFirst)
{
    // The eye midpoint is at x = 65, as is the mouth; the nose starts at 85 and 85 - 20 = 65.
    const std::vector<cv::Point> points = {{40, 50}, {90, 50}, {85, 80}, {65, 100}};
    // Moving the nose 20 pixels left puts it under the eye midpoint.
    const PointList displacements = {{0, 0}, {0, 0}, {-20, 0}, {0, 0}};
    EXPECT_NEAR(JetBunches::GetScore({1, 1, 1, 1}, displacements, points), 1.0, 1e-6);
    const PointList none = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    // The undisplaced points score lower, so the 1.0 above must come from the displacement.
    EXPECT_LT(JetBunches::GetScore({1, 1, 1, 1}, none, points), 0.9);
}

TEST(JetBunches, TheSharedModelIsLoadedOnceAndAFailureIsReportedOnce)
{
    // The process-wide model can be loaded only once, so this runs in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child runs this test again from its start, so it makes its own
    // folder and model file before it reaches its statement.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string good = dir.filePath(QStringLiteral("ft.dat")).toStdString();
    {
        JetBunches model(&bank());
        trainedModel(model, GaborTexture::make({128, 128}));
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before it gets loaded.
        std::ofstream(good) << textOf(model);
    }
    const std::string missing = dir.filePath(QStringLiteral("missing.dat")).toStdString();

    // The exit code carries the verdict out of the child. Two log lines are expected from two
    // loads and three comparisons: one for the failed load, one for the empty model meeting four
    // jets.
    EXPECT_EXIT(
        {
            LogCapture log;
            const bool failed = JetBunches::loadShared(missing) == FaceCoreCheck::kStatusFailed;
            // A later, good file does not replace the model in use.
            const bool kept = JetBunches::loadShared(good) == FaceCoreCheck::kStatusFailed;
            const JetBunches *model = JetBunches::shared();
            PointList displacements;
            std::vector<double> sims;
            for (int frame = 0; frame < 3 && model; ++frame)
                sims = model->CompareDisplace(faceJets(GaborTexture::make({128, 128})), displacements);
            const bool noMatch = sims.size() == 4 && sims[0] == FaceCoreCheck::kNoMatch;
            std::exit(failed && kept && model && model->bunches().empty() && noMatch && log.lines.size() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // Another child, so the failure kept by the first one is gone and a good file can be loaded.
    EXPECT_EXIT(
        {
            const bool loaded = JetBunches::loadShared(good) == FaceCoreCheck::kStatusOk;
            const JetBunches *model = JetBunches::shared();
            std::exit(loaded && model && model->bunches().size() == 4 && model->kernelBank() == &GaborKernelBank::shared() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
