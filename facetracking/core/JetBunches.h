#pragma once

#include "facetracking/core/Jet.h"
#include "facetracking/core/cvUtils.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class GaborKernelBank;

// The trained face model: one bunch of jets per landmark (left eye, right eye, nose, mouth),
// read from the tracking-model file "ft.dat". For a face's landmark jets it finds, landmark by
// landmark, the best-matching trained jet and the displacement estimated against it, and it
// scores four similarities and positions. Once read it is only read, so trackers on any thread
// may compare faces with it at the same time.
class JetBunches
{
public:
    using Bunch = std::vector<Jet>;

    // An empty model on `bank`, which must outlive it.
    explicit JetBunches(const GaborKernelBank *bank);
    JetBunches(const JetBunches &) = delete;
    JetBunches &operator=(const JetBunches &) = delete;

    // The process-wide model: the first call reads "ft.dat" at `path` on the shared kernel bank
    // and logs a failure; every call returns the status of that one load (kStatusOk or
    // kStatusFailed) and later paths are ignored. A model that failed to load is in place all
    // the same, empty, so every comparison reports a bunch-count mismatch once and no face
    // ever scores as a match.
    static std::int32_t loadShared(const std::string &path);
    // Null until loadShared has run.
    static const JetBunches *shared();

    // Text form ("ft.dat"): the bunch count, then per bunch its jet count and its jets in the
    // jet text form, C locale. A read that fails (a missing count, a short or damaged jet,
    // anything after the last jet) leaves the model as it was; a successful one appends.
    bool ReadText(std::istream &in);
    void WriteText(std::ostream &out) const;
    // Opens the file as bytes and reads the text form.
    bool ReadTextFile(const std::string &path);
    // Binary form: int32 bunch count, per bunch an int32 jet count and its binary jets.
    bool ReadBinary(std::istream &in);
    void WriteBinary(std::ostream &out) const;

    const std::vector<Bunch> &bunches() const { return m_bunches; }
    void appendBunch(Bunch bunch);

    // Per landmark the best similarity (single precision) and, in `displacements`, the
    // displacement in canonical-face pixels estimated against that trained jet. A model whose
    // bunch count differs from the face's jet count is reported once and gives every landmark
    // kNoMatch and (0, 0); so does an empty bunch.
    std::vector<double> CompareDisplace(const std::vector<Jet> &faceJets, PointList &displacements) const;
    // One face jet against bunch `bunch` alone, as CompareDisplace compares it; kNoMatch for a
    // bunch the model does not have.
    double CompareDisplaceOne(size_t bunch, const Jet &faceJet, cv::Point2f &displacement) const;
    // The same with the phase similarity at (0, 0), or the magnitude similarity; no displacements.
    std::vector<double> Compare(const std::vector<Jet> &faceJets) const;
    std::vector<double> CompareMag(const std::vector<Jet> &faceJets) const;

    // The landmark similarities weighted 1/3, 1/3, 1/6, 1/6, minus up to 0.2 for an eye line
    // that is not perpendicular to the nose-mouth line. kNoMatch for other than four
    // similarities, fewer than four points, or coincident eyes or nose and mouth.
    static double GetScore(const std::vector<double> &similarities, const PointList &points);
    // The same weights, minus 0.5 per unit of nose and mouth offset along the eye line, with
    // every point moved by its displacement first.
    static double GetScore(const std::vector<double> &similarities, const PointList &displacements,
                           const std::vector<cv::Point> &points);

    const GaborKernelBank *kernelBank() const { return m_kernelBank; }

private:
    template <typename Similarity>
    std::vector<double> compareEach(const char *operation, const std::vector<Jet> &faceJets,
                                    PointList *displacements, Similarity similarity) const;

    std::vector<Bunch> m_bunches;
    const GaborKernelBank *m_kernelBank;
    mutable std::atomic<bool> m_mismatchReported{false};
};
