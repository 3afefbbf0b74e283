/*
 * Estimates where the nose and mouth lie in a face crop from stored example faces that look like
 * it. A look is a byte pattern of jet magnitudes at fixed grid points; lookOf makes one, and
 * predict compares it with the stored views and averages the positions of the closest people.
 * Views enter through add or read, which keep a table of inverse norms in step with them, and
 * write stores them in the form that read accepts. One process-wide set is loaded by loadShared;
 * until that succeeds, shared returns null.
 */
#include "facetracking/core/FaceViews.h"

#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/ModelStreams.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace {
constexpr char kMagic[4] = {'T', 'F', 'V', 'W'};
constexpr std::int32_t kVersion = 1;
// A file of more views than this is damaged, not large.
constexpr std::int32_t kMaxViews = 100000;

std::once_flag sharedOnce;
std::unique_ptr<FaceViews> sharedViews;
// Readers of shared() do not pass through the once flag, so the pointer is published separately
// from its owner, and only after the views are completely read.
std::atomic<const FaceViews *> sharedPointer{nullptr};
std::int32_t sharedStatus = FaceCoreCheck::kStatusFailed;

size_t lookSize()
{
    return FaceViews::grid().size() * size_t(FaceViews::kCoefficients);
}

// One factor per grid point, so that a dot product times both sides' factors is a cosine.
// Coefficients 3 and 4 with the rest zero give 1/5 = 0.2. An all-zero point gets 0 and so adds
// nothing to a similarity, instead of dividing by zero.
std::vector<float> inverseNorms(const std::vector<std::uint8_t> &look)
{
    std::vector<float> out;
    for (size_t p = 0; p + FaceViews::kCoefficients <= look.size(); p += FaceViews::kCoefficients) {
        double sum = 0;
        for (size_t i = p; i < p + FaceViews::kCoefficients; ++i)
            sum += double(look[i]) * look[i];
        out.push_back(sum > 0 ? float(1 / std::sqrt(sum)) : 0.0f);
    }
    return out;
}
} // namespace

// Seven rows of seven points, row by row. Looks are stored in this order, and read compares only
// the number of points, so a moved or reordered grid of equal size would still accept old files
// but compare different places.
const std::vector<cv::Point> &FaceViews::grid()
{
    static const std::vector<cv::Point> points = [] {
        std::vector<cv::Point> p;
        for (int y = 36; y <= 108; y += 12) {
            for (int x = 28; x <= 100; x += 12)
                p.emplace_back(x, y);
        }
        return p;
    }();
    return points;
}

// An empty result means the wrong number of jets or a jet too short; predict turns it down by its
// size.
std::vector<std::uint8_t> FaceViews::lookOf(const std::vector<Jet> &jets)
{
    if (jets.size() != grid().size())
        return {};
    std::vector<std::uint8_t> look;
    look.reserve(lookSize());
    for (const Jet &jet : jets) {
        if (jet.length < kFirstCoefficient + kCoefficients)
            return {};
        const auto first = jet.magnitude.begin() + kFirstCoefficient;
        // Scaling by each point's own largest magnitude removes local contrast: with a top of 0.5,
        // a magnitude of 0.2 becomes 255 * 0.2 / 0.5 = 102.
        const double top = *std::max_element(first, first + kCoefficients);
        for (int i = 0; i < kCoefficients; ++i) {
            const double m = jet.magnitude[size_t(kFirstCoefficient + i)];
            look.push_back(top > 0 && std::isfinite(top) ? std::uint8_t(std::lround(255 * m / top)) : 0);
        }
    }
    return look;
}

void FaceViews::add(View view)
{
    // Must be computed before the view is moved from. predict finds view v's factors at v *
    // points, so each view has to contribute exactly one per grid point.
    const std::vector<float> norms = inverseNorms(view.look);
    m_inverseNorms.insert(m_inverseNorms.end(), norms.begin(), norms.end());
    m_views.push_back(std::move(view));
}

// Returns false, with nose and mouth untouched, when the look has the wrong size or no view has
// the wanted softness.
bool FaceViews::predict(const std::vector<std::uint8_t> &look, bool soft, cv::Point2f &nose, cv::Point2f &mouth) const
{
    const size_t points = grid().size();
    if (look.size() != lookSize())
        return false;
    const std::vector<float> own = inverseNorms(look);
    // Each person's most alike view.
    std::map<std::int32_t, std::pair<double, size_t>> best;
    for (size_t v = 0; v < m_views.size(); ++v) {
        if (m_views[v].soft != soft || m_views[v].look.size() != look.size())
            continue;
        const std::uint8_t *theirs = m_views[v].look.data();
        double sum = 0;
        for (size_t p = 0; p < points; ++p) {
            int dot = 0;
            for (size_t i = p * kCoefficients; i < (p + 1) * kCoefficients; ++i)
                dot += int(look[i]) * int(theirs[i]);
            sum += dot * double(own[p]) * m_inverseNorms[v * points + p];
        }
        // The mean cosine over the grid, from 0 to 1 as bytes are never negative.
        const double similarity = sum / double(points);
        const auto it = best.find(m_views[v].person);
        // Keeping one view per person stops someone with many similar views from outvoting the
        // others.
        if (it == best.end() || similarity > it->second.first)
            best[m_views[v].person] = {similarity, v};
    }
    if (best.empty())
        return false;
    std::vector<std::pair<double, size_t>> ranked;
    for (const auto &entry : best)
        ranked.push_back(entry.second);
    // Ties go to the earlier view, so that the result does not depend on the map's order.
    std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    cv::Point2d n, m;
    double total = 0;
    for (size_t i = 0; i < ranked.size() && i < size_t(kPeople); ++i) {
        // The best match weighs 1 and one that is kSpread less similar about 0.37, so total is at
        // least 1 when it divides.
        const double w = std::exp((ranked[i].first - ranked[0].first) / kSpread);
        const View &view = m_views[ranked[i].second];
        n += cv::Point2d(view.nose) * w;
        m += cv::Point2d(view.mouth) * w;
        total += w;
    }
    nose = cv::Point2f(n / total);
    mouth = cv::Point2f(m / total);
    return true;
}

// Adds to the views already held. Everything is parsed into a local object first, so a false
// return leaves this one unchanged.
bool FaceViews::read(std::istream &in)
{
    const std::optional<std::string> body = ModelStreams::checkedBody(in, kMagic);
    if (!body)
        return false;
    std::istringstream s(*body);
    const std::optional<std::int32_t> version = ModelStreams::readInt32LE(s);
    const std::optional<std::int32_t> points = ModelStreams::readInt32LE(s);
    const std::optional<std::int32_t> coefficients = ModelStreams::readInt32LE(s);
    const std::optional<std::int32_t> count = ModelStreams::readInt32LE(s);
    // An optional that could not be read compares unequal to its expected value, so a short header
    // fails here too; count needs its own test because it is dereferenced.
    if (version != kVersion || points != std::int32_t(grid().size()) || coefficients != kCoefficients || !count
        || *count < 0 || *count > kMaxViews)
        return false;
    FaceViews read;
    for (std::int32_t k = 0; k < *count; ++k) {
        View v;
        const std::optional<std::int32_t> person = ModelStreams::readInt32LE(s);
        const std::optional<std::int32_t> soft = ModelStreams::readInt32LE(s);
        std::optional<float> c[4];
        for (std::optional<float> &value : c)
            value = ModelStreams::readFloatLE(s);
        if (!person || !soft || (*soft != 0 && *soft != 1) || !c[0] || !c[1] || !c[2] || !c[3])
            return false;
        v.person = *person;
        v.soft = *soft != 0;
        v.nose = {*c[0], *c[1]};
        v.mouth = {*c[2], *c[3]};
        v.look.resize(lookSize());
        if (!s.read(reinterpret_cast<char *>(v.look.data()), std::streamsize(v.look.size())))
            return false;
        read.add(std::move(v));
    }
    // Leftover bytes mean that the count and the records disagree.
    if (s.peek() != std::char_traits<char>::eof())
        return false;
    m_views.insert(m_views.end(), std::make_move_iterator(read.m_views.begin()),
                   std::make_move_iterator(read.m_views.end()));
    // Appended in the same order as the views, which keeps the v * points indexing right.
    m_inverseNorms.insert(m_inverseNorms.end(), read.m_inverseNorms.begin(), read.m_inverseNorms.end());
    return true;
}

void FaceViews::write(std::ostream &out) const
{
    std::ostringstream s;
    s.write(kMagic, sizeof kMagic);
    for (const std::int32_t value : {kVersion, std::int32_t(grid().size()), std::int32_t(kCoefficients),
                                     std::int32_t(m_views.size())})
        ModelStreams::writeInt32LE(s, value);
    for (const View &v : m_views) {
        ModelStreams::writeInt32LE(s, v.person);
        ModelStreams::writeInt32LE(s, v.soft ? 1 : 0);
        for (const float value : {v.nose.x, v.nose.y, v.mouth.x, v.mouth.y})
            ModelStreams::writeFloatLE(s, value);
        std::vector<std::uint8_t> look = v.look;
        // Records have no length field, so each look must fill exactly lookSize() bytes.
        look.resize(lookSize());
        s.write(reinterpret_cast<const char *>(look.data()), std::streamsize(look.size()));
    }
    ModelStreams::writeChecked(out, s.str());
}

std::int32_t FaceViews::loadShared(const std::string &path)
{
    // Only the first call's path is used; later calls return its status, and a failed read is not
    // tried again.
    std::call_once(sharedOnce, [&path] {
        auto views = std::make_unique<FaceViews>();
        std::ifstream in(path, std::ios::binary);
        if (in.is_open() && views->read(in)) {
            sharedViews = std::move(views);
            sharedStatus = FaceCoreCheck::kStatusOk;
            sharedPointer.store(sharedViews.get(), std::memory_order_release);
        } else {
            SystemLog::format("Could not read the face views \"%s\"; new faces are placed from the model points.",
                              path.c_str());
        }
    });
    return sharedStatus;
}

const FaceViews *FaceViews::shared()
{
    return sharedPointer.load(std::memory_order_acquire);
}

std::string FaceViews::pathBeside(const std::string &modelPath)
{
    const size_t slash = modelPath.find_last_of('/');
    // The slash is kept: "a/b/model.dat" gives "a/b/ftviews.dat", and a bare file name gives
    // "ftviews.dat".
    return (slash == std::string::npos ? std::string() : modelPath.substr(0, slash + 1)) + "ftviews.dat";
}
