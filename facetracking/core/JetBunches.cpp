/*
 * Loads trained face jets, compares them with the jets of a face and turns the similarities into
 * one score. Both file forms go through readBunches, which hands over a complete list or nothing,
 * so a model changes only after a whole read. Whole-face comparisons share compareEach, which
 * walks face jets and bunches in step by index and keeps the best trained jet of each bunch.
 * GetScore then weighs four similarities and subtracts a penalty for crooked geometry. loadShared
 * has to run before shared() gives a model.
 */
#include "facetracking/core/JetBunches.h"

#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/ModelStreams.h"
#include "platform/SystemLog.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>

namespace {
constexpr const char *kSource = "FaceCore2/JetBunches";

// The flag orders the load: sharedModel and sharedStatus are written only inside its call_once, so
// a caller that has returned from call_once can read the status without a lock.
std::once_flag sharedOnce;
std::unique_ptr<JetBunches> sharedModel;
std::atomic<const JetBunches *> sharedPointer{nullptr};
std::int32_t sharedStatus = FaceCoreCheck::kStatusFailed;

// A unit vector of v, or nothing when v has no length.
bool normalise(cv::Point2f v, cv::Point2f &unit)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    // Written as a negated comparison so that a NaN length fails too; `unit` stays untouched on
    // failure. A v of (3, 4) has length 5 and gives (0.6, 0.8).
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    unit = v / length;
    return true;
}

// The bunch count, then per bunch its jet count and jets; nothing when any of them is missing.
template <typename ReadCount>
std::optional<std::vector<JetBunches::Bunch>> readBunches(std::istream &in, const GaborKernelBank *bank,
                                                          ReadCount readCount, bool (Jet::*readJet)(std::istream &))
{
    const std::optional<int> count = readCount(in);
    if (!count || *count < 0)
        return std::nullopt;
    // Everything collects here first, so a failure halfway through drops the partial list and
    // leaves the caller's model alone.
    std::vector<JetBunches::Bunch> bunches;
    for (int b = 0; b < *count; ++b) {
        const std::optional<int> jets = readCount(in);
        if (!jets || *jets < 0)
            return std::nullopt;
        JetBunches::Bunch bunch;
        for (int j = 0; j < *jets; ++j) {
            Jet jet(bank);
            if (!(jet.*readJet)(in))
                return std::nullopt;
            bunch.push_back(std::move(jet));
        }
        bunches.push_back(std::move(bunch));
    }
    return bunches;
}

// The weights add up to 1: similarities 0.9, 0.9, 0.6, 0.6 give 0.3 + 0.3 + 0.1 + 0.1 = 0.8. Four
// entries are indexed unchecked, so both GetScore forms test the size first.
double weightedSimilarity(const std::vector<double> &s)
{
    return s[0] / 3 + s[1] / 3 + s[2] / 6 + s[3] / 6;
}
}

JetBunches::JetBunches(const GaborKernelBank *bank)
    : m_kernelBank(bank)
{
}

std::int32_t JetBunches::loadShared(const std::string &path)
{
    std::call_once(sharedOnce, [&path] {
        sharedModel = std::make_unique<JetBunches>(&GaborKernelBank::shared());
        if (sharedModel->ReadTextFile(path))
            sharedStatus = FaceCoreCheck::kStatusOk;
        else
            SystemLog::format("Could not read the face-tracking model \"%s\".", path.c_str());
        // Release pairs with the acquire in shared(): a thread that sees the pointer also sees the
        // bunches read before it. Storing it earlier would expose a model still being filled.
        sharedPointer.store(sharedModel.get(), std::memory_order_release);
    });
    return sharedStatus;
}

const JetBunches *JetBunches::shared()
{
    return sharedPointer.load(std::memory_order_acquire);
}

void JetBunches::appendBunch(Bunch bunch)
{
    m_bunches.push_back(std::move(bunch));
}

bool JetBunches::ReadText(std::istream &in)
{
    std::optional<std::vector<Bunch>> read = readBunches(in, m_kernelBank, ModelStreams::readInt, &Jet::ReadText);
    if (!read || !ModelStreams::atEnd(in))
        return false;
    // Appending comes after the end test, while a rejected read can still leave the model
    // unchanged. A second successful read adds up: four bunches become eight, and comparing four
    // face jets then counts as a mismatch.
    for (Bunch &bunch : *read)
        m_bunches.push_back(std::move(bunch));
    return true;
}

void JetBunches::WriteText(std::ostream &out) const
{
    ModelStreams::writeInt(out, static_cast<int>(m_bunches.size()));
    out.put(' ');
    for (const Bunch &bunch : m_bunches) {
        ModelStreams::writeInt(out, static_cast<int>(bunch.size()));
        out.put(' ');
        for (const Jet &jet : bunch)
            jet.WriteText(out);
    }
}

bool JetBunches::ReadTextFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return in.is_open() && ReadText(in);
}

bool JetBunches::ReadBinary(std::istream &in)
{
    // Unlike ReadText this does not test for the end, so bytes after the last jet stay in the
    // stream for the caller.
    std::optional<std::vector<Bunch>> read = readBunches(in, m_kernelBank, ModelStreams::readInt32LE, &Jet::ReadBinary);
    if (!read)
        return false;
    for (Bunch &bunch : *read)
        m_bunches.push_back(std::move(bunch));
    return true;
}

void JetBunches::WriteBinary(std::ostream &out) const
{
    ModelStreams::writeInt32LE(out, static_cast<std::int32_t>(m_bunches.size()));
    for (const Bunch &bunch : m_bunches) {
        ModelStreams::writeInt32LE(out, static_cast<std::int32_t>(bunch.size()));
        for (const Jet &jet : bunch)
            jet.WriteBinary(out);
    }
}

template <typename Similarity>
std::vector<double> JetBunches::compareEach(const char *operation, const std::vector<Jet> &faceJets,
                                            PointList *displacements, Similarity similarity) const
{
    if (displacements)
        displacements->clear();
    std::vector<double> result;
    // A wrong model would fail this on every frame; once in the log is enough.
    const bool matches = m_bunches.size() == faceJets.size();
    if (!matches && !m_mismatchReported.exchange(true))
        FaceCoreCheck::check(false, operation, kSource, "m_bunches.size() == face2.m_jets.size()");
    // Each face jet gets an entry even on a mismatch, so callers can index both lists by landmark.
    for (std::size_t i = 0; i < faceJets.size(); ++i) {
        float best = static_cast<float>(FaceCoreCheck::kNoMatch);
        cv::Point2f displacement(0, 0);
        if (matches) {
            for (const Jet &trained : m_bunches[i]) {
                double dx = 0, dy = 0;
                const float s = static_cast<float>(similarity(trained, faceJets[i], dx, dy));
                // The strict test keeps the earlier jet on a tie and passes over a NaN.
                // Similarities of 0.7, 0.9, 0.9 keep the second jet and its displacement.
                if (s > best) {
                    best = s;
                    displacement = cv::Point2f(static_cast<float>(dx), static_cast<float>(dy));
                }
            }
        }
        result.push_back(best);
        if (displacements)
            displacements->push_back(displacement);
    }
    return result;
}

std::vector<double> JetBunches::CompareDisplace(const std::vector<Jet> &faceJets, PointList &displacements) const
{
    return compareEach("JetBunches::CompareDisplace", faceJets, &displacements,
                       [](const Jet &trained, const Jet &face, double &dx, double &dy) {
                           return trained.DEPredictiveStep(face, dx, dy);
                       });
}

// Checks only the index, so it also compares on a model whose bunch count differs from the face's
// jet count, and it reports nothing.
double JetBunches::CompareDisplaceOne(size_t bunch, const Jet &faceJet, cv::Point2f &displacement) const
{
    float best = static_cast<float>(FaceCoreCheck::kNoMatch);
    displacement = cv::Point2f(0, 0);
    if (bunch >= m_bunches.size())
        return best;
    for (const Jet &trained : m_bunches[bunch]) {
        double dx = 0, dy = 0;
        const float s = static_cast<float>(trained.DEPredictiveStep(faceJet, dx, dy));
        if (s > best) {
            best = s;
            displacement = cv::Point2f(static_cast<float>(dx), static_cast<float>(dy));
        }
    }
    return best;
}

std::vector<double> JetBunches::Compare(const std::vector<Jet> &faceJets) const
{
    return compareEach("JetBunches::Compare", faceJets, nullptr,
                       [](const Jet &trained, const Jet &face, double &, double &) {
                           return trained.PhaseSimilarity(face, 0, 0);
                       });
}

std::vector<double> JetBunches::CompareMag(const std::vector<Jet> &faceJets) const
{
    return compareEach("JetBunches::CompareMag", faceJets, nullptr,
                       [](const Jet &trained, const Jet &face, double &, double &) {
                           return trained.MagnitudeSimilarity(face);
                       });
}

double JetBunches::GetScore(const std::vector<double> &similarities, const PointList &points)
{
    if (!FaceCoreCheck::check(similarities.size() == 4, "JetBunches::GetScore", kSource, "sim.size() == 4")
        || !FaceCoreCheck::check(points.size() >= 4, "JetBunches::GetScore", kSource, "pts.size() >= 4"))
        return FaceCoreCheck::kNoMatch;
    cv::Point2f eyes, noseMouth;
    // Unit vectors make the dot product a cosine: 0 for perpendicular lines, 1 or -1 for parallel
    // ones. Eyes at (0, 0) and (10, 0), nose (5, 5) and mouth (8, 9) give 0.6, which costs 0.12.
    if (!normalise(points[1] - points[0], eyes) || !normalise(points[3] - points[2], noseMouth))
        return FaceCoreCheck::kNoMatch;
    return weightedSimilarity(similarities) - 0.2 * std::abs(eyes.dot(noseMouth));
}

double JetBunches::GetScore(const std::vector<double> &similarities, const PointList &displacements,
                            const std::vector<cv::Point> &points)
{
    if (!FaceCoreCheck::check(similarities.size() == 4, "JetBunches::GetScore", kSource, "sim.size() == 4")
        || !FaceCoreCheck::check(points.size() >= 4 && displacements.size() >= 4, "JetBunches::GetScore", kSource,
                                 "pts.size() >= 4"))
        return FaceCoreCheck::kNoMatch;
    cv::Point2f q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = cv::Point2f(static_cast<float>(points[i].x), static_cast<float>(points[i].y)) + displacements[i];
    // Nose and mouth are each measured from the midpoint between the eyes, so either one can cost
    // on its own. Eyes at (0, 0) and (10, 0) give (5, 0); a nose at (5, 6) costs nothing, while a
    // mouth at (8, 4) has cosine 0.6 and costs 0.3.
    const cv::Point2f middle = (q[0] + q[1]) * 0.5f;
    cv::Point2f eyes, nose, mouth;
    if (!normalise(q[1] - q[0], eyes) || !normalise(q[2] - middle, nose) || !normalise(q[3] - middle, mouth))
        return FaceCoreCheck::kNoMatch;
    return weightedSimilarity(similarities) - 0.5 * (std::abs(nose.dot(eyes)) + std::abs(mouth.dot(eyes)));
}
