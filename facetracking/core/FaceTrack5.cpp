#include "facetracking/core/FaceTrack5.h"

#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/FaceDetect.h"
#include "facetracking/core/FaceJets.h"
#include "facetracking/core/FaceTrackProbe.h"
#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/JetBunches.h"
#include "facetracking/core/ModelStreams.h"
#include "facetracking/core/TraceScope.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <fstream>
#include <string>

FaceTrack5::FaceTrack5()
    : FaceTrack5(std::make_unique<FaceTrackProbe>())
{
}

FaceTrack5::FaceTrack5(std::unique_ptr<FaceTrackProbe> probe)
    : m_probe(std::move(probe))
    , m_detector(std::make_unique<FaceDetect>())
    , m_modelPoints(modelPoints())
{
}

FaceTrack5::~FaceTrack5() = default;

const std::vector<cv::Point> &FaceTrack5::modelPoints()
{
    // Where the shipped cascade's detection box puts a face's landmarks, within a pixel of the
    // training views' mean (tools/facemodel/README.md). A detection's first jets are taken here
    // and one displacement estimate reaches only a few pixels, so points beside the landmarks
    // start the mouth on the upper lip and the eyes on the lids, and the tracker keeps them there.
    static const std::vector<cv::Point> points = {{40, 52}, {88, 52}, {64, 74}, {64, 102}};
    return points;
}

void FaceTrack5::setSize(int width, int height)
{
    m_grey = cv::Mat(height, width, CV_8UC1, cv::Scalar(0));
    m_prevGrey = cv::Mat(height, width, CV_8UC1, cv::Scalar(0));
    m_pyramid.clear();
    m_prevPyramid.clear();
}

void FaceTrack5::trackFrame(const cv::Mat &frame)
{
    if (!m_probe->ready() || m_grey.empty())
        return;
    if (frame.type() != CV_8UC4 || frame.size() != m_grey.size())
        return;

    TraceScope trace(L"FaceTrack5::trackFrame", 0);
    const bool hadFace = m_haveFace;
    m_haveFace = false;
    cv::cvtColor(frame, m_grey, cv::COLOR_BGRA2GRAY);
    m_pyramid.clear();

    bool detectNow = ++m_framesSinceDetect > 14;
    ++m_framesSinceJets;

    PointList tracked;
    bool lost = !hadFace;
    if (!lost) {
        if (m_prevPyramid.empty())
            m_prevPyramid = TrackFrame::pyramid(m_prevGrey);
        m_pyramid = TrackFrame::pyramid(m_grey);
        lost = !m_probe->follow(m_trackFrame, m_prevPyramid, m_pyramid, tracked);
    }
    PointList quad;
    if (!lost) {
        quad = affinePoints(m_refQuad, eyeAffineTransform(m_refPoints, tracked));
        // Coincident eyes give no map: the face is lost rather than carried to NaN corners.
        lost = quad.size() != 4;
    }
    if (lost) {
        detectNow = true;
        m_bestScore = 0;
        m_lastScore = 0;
    } else {
        m_haveFace = true;
        bool accepted = false;
        if (m_framesSinceJets > 3) {
            // A detection due now waits for the next step that does not refine.
            detectNow = false;
            refine(tracked, quad, accepted);
        }
        if (!accepted)
            m_trackFrame.setPoints(tracked);
        m_facePoints = quad;
    }

    if (detectNow)
        detect();
    std::swap(m_grey, m_prevGrey);
    std::swap(m_pyramid, m_prevPyramid);
}

void FaceTrack5::refine(PointList &tracked, PointList &quad, bool &accepted)
{
    m_framesSinceJets = 0;
    std::vector<double> sims;
    PointList refined;
    // A quad that cannot be normalised scores as no match and so is never preferred.
    const double score = m_probe->refine(*m_detector, m_grey, quad, tracked, sims, refined)
                             ? JetBunches::GetScore(sims, refined)
                             : FaceCoreCheck::kNoMatch;

    if (score > m_bestScore + 0.01) {
        PointList refinedQuad = affinePoints(m_refQuad, eyeAffineTransform(m_refPoints, refined));
        if (refinedQuad.size() == 4) {
            accepted = true;
            m_bestScore = score;
            quad = refinedQuad;
            m_refPoints = refined;
            m_refQuad = refinedQuad;
            m_refSims = sims;
            m_trackFrame.setPoints(refined);
        }
    } else if (score >= m_bestScore - 0.05) {
        const size_t n = std::min({sims.size(), refined.size(), tracked.size(), m_refSims.size()});
        for (size_t i = 0; i < n; ++i) {
            if (sims[i] > m_refSims[i] + 0.01) {
                tracked[i] = refined[i];
                m_refSims[i] = sims[i];
                accepted = true;
            } else if (sims[i] > 0.7 && (i == 2 || i == 3)) {
                // Nose and mouth may also move when that lifts the whole face's score.
                const double before = JetBunches::GetScore(sims, tracked);
                const cv::Point2f old = tracked[i];
                tracked[i] = refined[i];
                if (JetBunches::GetScore(sims, tracked) > before)
                    accepted = true;
                else
                    tracked[i] = old;
            }
        }
        if (accepted)
            m_trackFrame.setPoints(tracked);
    }
    m_lastScore = score;
}

void FaceTrack5::detect()
{
    m_framesSinceDetect = 0;
    cv::Rect rect;
    std::vector<double> sims;
    PointList displacements;
    if (!m_probe->detect(*m_detector, m_grey, m_modelPoints, rect, sims, displacements))
        return;

    PointList base;
    PointList refined;
    for (size_t i = 0; i < m_modelPoints.size(); ++i) {
        const cv::Point p = m_modelPoints[i];
        const cv::Point2f d = i < displacements.size() ? displacements[i] : cv::Point2f(0, 0);
        base.emplace_back(float(rect.x + (p.x * rect.width) / FaceJets::kSize),
                          float(rect.y + (p.y * rect.height) / FaceJets::kSize));
        refined.emplace_back(rect.x + (p.x + d.x) * rect.width / float(FaceJets::kSize),
                             rect.y + (p.y + d.y) * rect.height / float(FaceJets::kSize));
    }
    const double score = JetBunches::GetScore(sims, refined);
    const bool accept = score > m_bestScore + 0.01 || score > m_lastScore + 0.08
                        || (score >= 0.85 && score > m_lastScore + 0.01);
    // A rejected detection leaves the flag as the flow left it: without an accepted reference
    // there is no quad to report.
    if (!accept)
        return;
    m_haveFace = true;
    m_framesSinceJets = 4;
    m_trackFrame.setPoints(refined);
    m_refQuad = rectCorners(rect);
    m_refPoints = base;
    m_bestScore = score;
    m_refSims = sims;
    m_facePoints = m_refQuad;
}

void FaceTrack5::drawQuad(cv::Mat &image, const PointList &quad, const cv::Scalar &colour)
{
    if (quad.size() < 4)
        return;
    const auto line = [&](int a, int b) {
        cv::line(image, roundPoint(quad[a]), roundPoint(quad[b]), colour, 1, cv::LINE_8);
    };
    line(0, 1);
    line(0, 2);
    line(2, 3);
    line(1, 3);
}

void FaceTrack5::drawPoints(cv::Mat &image, const PointList &points, const cv::Scalar &colour)
{
    for (const cv::Point2f &p : points) {
        const int x = int(p.x), y = int(p.y);
        cv::line(image, {x - 2, y}, {x + 2, y}, colour, 1, cv::LINE_8);
        cv::line(image, {x, y - 2}, {x, y + 2}, colour, 1, cv::LINE_8);
    }
}

std::int32_t loadTrackingModel(const char *path)
{
    return JetBunches::loadShared(path ? path : "");
}

std::int32_t convertTrackingModel(const char *kernelTextPath, const char *bunchBinaryPath, const char *outputFolder)
{
    if (!kernelTextPath || !bunchBinaryPath || !outputFolder)
        return FaceCoreCheck::kStatusFailed;
    GaborKernelBank bank;
    std::ifstream kernelText(kernelTextPath, std::ios::binary);
    if (!kernelText || !bank.readText(kernelText))
        return FaceCoreCheck::kStatusFailed;
    JetBunches bunches(&bank);
    std::ifstream bunchBinary(bunchBinaryPath, std::ios::binary);
    if (!bunchBinary || !bunches.ReadBinary(bunchBinary))
        return FaceCoreCheck::kStatusFailed;

    const std::string folder(outputFolder);
    std::ofstream model(folder + "/ft.dat", std::ios::binary | std::ios::trunc);
    bunches.WriteText(model);
    std::ofstream kernels(folder + "/kernel.txt", std::ios::binary | std::ios::trunc);
    for (const GaborParams &p : bank.params) {
        kernels << '{';
        for (double v : {p.wavelength, p.orientation, p.phase, p.aspect, p.sigma}) {
            ModelStreams::writeDouble(kernels, v);
            kernels << ", ";
        }
        ModelStreams::writeInt(kernels, p.size);
        kernels << "},\n";
    }
    model.close();
    kernels.close();
    return model && kernels ? FaceCoreCheck::kStatusOk : FaceCoreCheck::kStatusFailed;
}
