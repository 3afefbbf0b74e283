/*
 * Turns a face in a grey frame into a normalised patch, puts landmarks on it, and builds and
 * compares one jet per landmark. SetFace or either form of Process fills m_face first; SetPoints
 * or MapPoints then sets m_points, and ExtractJets reads both to build m_jets. CompareDisplace
 * yields displacements in patch pixels, which DisplacedPoints adds to m_points and maps back into
 * the frame. Mapping in and out needs the two homographies that the quad form of Process stores,
 * with m_hasTransform telling whether they apply.
 */
#include "facetracking/core/FaceJets.h"

#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/FaceDetect.h"
#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/TraceScope.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

constexpr const char *kSource = "FaceCore2/FaceJets";

Homography toHomography(const cv::Mat &m)
{
    // Row-major: element 5 comes from row 1, column 2. The matrix must be CV_64F, as
    // cv::getPerspectiveTransform returns it.
    Homography h{};
    for (int i = 0; i < 9; ++i)
        h[i] = m.at<double>(i / 3, i % 3);
    return h;
}

bool isFinite(const cv::Mat &m)
{
    return cv::checkRange(m);
}

// C-locale float from a word; false on anything else.
bool parseFloat(const std::string &word, float &value)
{
    // from_chars also succeeds on a mere prefix, so the end test is what rejects a word such as
    // "12px".
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size();
}

} // namespace

FaceJets::FaceJets(FaceDetect *detector)
    : m_detector(detector)
{
}

void FaceJets::setFace(const cv::Mat &image)
{
    // Normalising comes before the fade, so the 0 at the border is the face's mean level. Fading
    // raw grey would pull the border to black and shift the mean and deviation.
    m_face = ZeroMeanOneStdDev(image);
    smoothImageEdge(m_face, kFade);
}

void FaceJets::SetFace(const cv::Mat &crop)
{
    // The crop's place in the frame is unknown, so an older transform must not go on mapping
    // points.
    m_hasTransform = false;
    m_warped.release();
    setFace(crop);
}

bool FaceJets::Process(const cv::Mat &grey, const PointList &quad)
{
    TraceScope trace(L"FaceJets::Process", 0);
    m_warped.release();
    if (quad.size() != 4)
        return false;

    // Same corner order as the quad: down the left side, then down the right. A quad listed
    // clockwise would warp twisted. Corners land on pixels 0 and 127, hence kSize - 1.
    const cv::Point2f canonical[4] = {{0, 0}, {0, kSize - 1}, {kSize - 1, 0}, {kSize - 1, kSize - 1}};
    const cv::Mat transform = cv::getPerspectiveTransform(quad.data(), canonical);
    // With DECOMP_SVD, cv::invert returns the ratio of the smallest to the largest singular value,
    // so 0 means singular.
    cv::Mat inverse;
    // A collapsed quad has no inverse; its points would come back as NaN, so it is no face.
    if (!isFinite(transform) || cv::invert(transform, inverse, cv::DECOMP_SVD) == 0 || !isFinite(inverse)) {
        m_hasTransform = false;
        return false;
    }
    m_hasTransform = true;
    m_transform = toHomography(transform);
    m_inverse = toHomography(inverse);

    cv::warpPerspective(grey, m_warped, transform, cv::Size(kSize, kSize), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar(0));
    // Not SetFace, which would drop the transform and the warped crop just stored.
    setFace(m_warped);
    return true;
}

bool FaceJets::Process(const cv::Mat &grey, cv::Rect &rect)
{
    TraceScope trace(L"FaceJets::Process", 0);
    if (!m_detector)
        return false;
    m_hasTransform = false;
    m_warped.release();
    if (grey.channels() != 1)
        return false;
    m_detector->doDetect(grey, cv::Size(240, 180), cv::Size(40, 40), true, 2);
    if (m_detector->faces().empty())
        return false;
    // Written before the crop is checked, so rect can change even when the call returns false.
    rect = m_detector->faces().front();
    const cv::Mat crop = FaceDetect::cropFace(grey, rect);
    if (crop.empty())
        return false;
    setFace(crop);
    return true;
}

void FaceJets::SetPoints(const std::vector<cv::Point> &points)
{
    m_points = points;
}

void FaceJets::MapPoints(const PointList &points)
{
    m_points.clear();
    if (!m_hasTransform)
        return;
    // Landmarks are rounded to whole pixels, so DisplacedPoints starts from the rounded place:
    // even a zero displacement need not return the exact input point.
    for (const cv::Point2f &p : points)
        m_points.push_back(roundPoint(perspectivePoint(p, m_transform)));
}

bool FaceJets::ExtractJets(const GaborKernelBank &bank)
{
    TraceScope trace(L"FaceJets::ExtractJets", 0);
    if (m_face.empty())
        return false;
    ClearJets();
    // Sized in one go before the pointers are taken; growing m_jets afterwards could move the jets
    // and leave the pointers dangling.
    m_jets.assign(m_points.size(), Jet(&bank));
    std::vector<Jet *> jets;
    for (Jet &jet : m_jets)
        jets.push_back(&jet);
    Jet::ExtractAll(m_face, m_points, jets.data());
    return true;
}

void FaceJets::ClearJets()
{
    m_jets.clear();
}

PointList FaceJets::DisplacedPoints(const PointList &displacements) const
{
    PointList result;
    if (!m_hasTransform)
        return result;
    // Landmarks and displacements pair up by index; the surplus of the longer list is ignored.
    const size_t n = std::min(m_points.size(), displacements.size());
    for (size_t i = 0; i < n; ++i) {
        const cv::Point2f moved(m_points[i].x + displacements[i].x, m_points[i].y + displacements[i].y);
        result.push_back(perspectivePoint(moved, m_inverse));
    }
    return result;
}

void FaceJets::SelectPoints(const std::vector<int> &indices)
{
    // The order of indices becomes the new landmark order, and a repeated index repeats its point.
    // With four points, {2, 0, 9} keeps points 2 and 0. m_jets is untouched, so ExtractJets must
    // run again before jets and points match.
    std::vector<cv::Point> selected;
    for (int i : indices) {
        if (i >= 0 && size_t(i) < m_points.size())
            selected.push_back(m_points[i]);
    }
    m_points = selected;
}

std::vector<double> FaceJets::CompareDisplace(const FaceJets &other, PointList &displacements) const
{
    std::vector<double> sims;
    if (!FaceCoreCheck::check(m_jets.size() == other.m_jets.size(), "FaceJets::CompareDisplace", kSource,
                              "m_jets.size() == face2.m_jets.size()"))
        return sims;
    displacements.clear();
    for (size_t i = 0; i < m_jets.size(); ++i) {
        double dx = 0, dy = 0;
        sims.push_back(m_jets[i].DEPredictiveIter(other.m_jets[i], dx, dy));
        displacements.emplace_back(float(dx), float(dy));
    }
    return sims;
}

std::vector<double> FaceJets::Compare(const FaceJets &other) const
{
    std::vector<double> sims;
    if (!FaceCoreCheck::check(m_jets.size() == other.m_jets.size(), "FaceJets::Compare", kSource,
                              "m_jets.size() == face2.m_jets.size()"))
        return sims;
    for (size_t i = 0; i < m_jets.size(); ++i)
        sims.push_back(m_jets[i].MagnitudeSimilarity(other.m_jets[i]));
    return sims;
}

std::vector<cv::Point> FaceJets::getBioIDPoints(const std::string &path)
{
    std::vector<cv::Point> points;
    std::ifstream in(path);
    if (!FaceCoreCheck::check(bool(in), "FaceJets::getBioIDPoints", kSource, "f"))
        return points;
    std::string line;
    std::getline(in, line); // version line
    std::getline(in, line); // "n_points: N"
    std::istringstream header(line);
    std::string label, countWord;
    header >> label >> countWord;
    // Stays 0 when the count is missing or no number, and then no points are read.
    int count = 0;
    std::from_chars(countWord.data(), countWord.data() + countWord.size(), count);
    std::getline(in, line); // "{"
    for (int i = 0; i < count; ++i) {
        std::string xs, ys;
        float x = 0, y = 0;
        if (!(in >> xs >> ys) || !parseFloat(xs, x) || !parseFloat(ys, y))
            break;
        points.emplace_back(int(x), int(y));
    }
    return points;
}

bool FaceJets::LoadBioIDFace(const std::string &imagePath, const std::string &pointsPath)
{
    const cv::Mat colour = cv::imread(imagePath, cv::IMREAD_COLOR);
    if (colour.empty())
        return false;
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::Rect rect;
    if (!Process(grey, rect))
        return false;
    m_points = getBioIDPoints(pointsPath);
    for (cv::Point &p : m_points) {
        // Frame pixels to patch pixels, multiplying before the integer division to keep precision:
        // with rect.x 100, width 64 and a patch 128 wide, x 132 becomes 32 * 128 / 64 = 64.
        p = cv::Point((p.x - rect.x) * m_face.cols / rect.width, (p.y - rect.y) * m_face.rows / rect.height);
        if (p.x < 0 || p.y < 0 || p.x > kSize) {
            m_points.clear();
            break;
        }
    }
    return !m_points.empty();
}
