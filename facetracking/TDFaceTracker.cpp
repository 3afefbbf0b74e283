/*
 * Turns camera frames into a face quad, a flag for whether a face is present, and a tinted cut-out
 * picture of the face. Live frames go through the tracking core, while saved frames bring their
 * corners in a TDFace record; both paths then share the same cut-out and colouring steps. Corners
 * are kept twice: in pixels from the top left inside the core, and as fractions of the frame
 * measured from the bottom left here. Frame size must be settled first, since both conversions
 * depend on it.
 */
#include "facetracking/TDFaceTracker.h"

#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/FaceDetect.h"
#include "facetracking/core/FaceTrack5.h"
#include "platform/AppPaths.h"

#include <opencv2/imgproc.hpp>

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// A bundle file's path, or where it was looked for when it is missing, so the log names it.
QString resourcePath(const char *name, const char *type)
{
    const QString path = AppPaths::pathForResource(QString::fromLatin1(name), QString::fromLatin1(type));
    if (!path.isEmpty())
        return path;
    return AppPaths::resourcesFolder() + QLatin1Char('/') + QString::fromLatin1(name) + QLatin1Char('.')
           + QString::fromLatin1(type);
}

// Four finite corners whose box has an area: anything else cannot be drawn or cut out.
bool usableQuad(const PointList &quad)
{
    // Only the first four corners are checked. Corners on one horizontal or vertical line give a
    // box of zero width or height and are refused.
    if (quad.size() < 4)
        return false;
    float minX = quad[0].x, maxX = quad[0].x, minY = quad[0].y, maxY = quad[0].y;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f &p = quad[size_t(i)];
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return maxX > minX && maxY > minY;
}

uchar clamped(int v)
{
    return uchar(std::clamp(v, 0, 255));
}

} // namespace

// Delegates first, so the core and extractor exist before the files are loaded. A failed load does
// not throw: each adds a line to m_loadError, which stays empty when all three succeed.
TDFaceTracker::TDFaceTracker()
    : TDFaceTracker(std::make_unique<FaceTrack5>(), nullptr)
{
    struct Resource {
        const char *name;
        const char *type;
        const char *what;
        std::int32_t (*load)(const QByteArray &path);
    };
    const Resource resources[] = {
        {"haarcascade_frontalface_alt", "xml", "face-detection cascade",
         [](const QByteArray &path) { return FaceDetect::loadCascade(path.toStdString()); }},
        {"ft", "dat", "face-tracking model", [](const QByteArray &path) { return loadTrackingModel(path.constData()); }},
        {"facemask", "png", "face mask", [](const QByteArray &path) { return loadFaceMask(path.constData()); }},
    };
    QStringList failures;
    for (const Resource &r : resources) {
        const QString path = resourcePath(r.name, r.type);
        if (r.load(path.toUtf8()) != FaceCoreCheck::kStatusOk)
            failures << QStringLiteral("Could not load the %1 \"%2\".").arg(QString::fromLatin1(r.what), path);
    }
    m_loadError = failures.join(QLatin1Char('\n'));
}

// A null core is replaced by a default one. The extractor keeps a raw pointer to the core, so the
// core must not be replaced while the extractor is in use.
TDFaceTracker::TDFaceTracker(std::unique_ptr<FaceTrack5> core, FaceMask mask)
    : m_faceTrack(core ? std::move(core) : std::make_unique<FaceTrack5>())
    , m_faceExtract(std::make_unique<FaceExtract>(m_faceTrack.get(), std::move(mask)))
{
    m_faceTrack->setSize(m_frameSize.width(), m_frameSize.height());
}

TDFaceTracker::~TDFaceTracker() = default;

// On success `pixels` borrows the memory of either `frame` or `converted`, so the caller must keep
// both alive while using it. A null frame clears the face flag and returns false, leaving the last
// picture in place.
bool TDFaceTracker::intake(const QImage &frame, QImage &converted, cv::Mat &pixels)
{
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0) {
        m_haveFace = false;
        return false;
    }
    const QImage *source = &frame;
    // Both accepted formats are 32 bits a pixel and, on little-endian machines, lie in memory as
    // blue, green, red, alpha, the order the later steps expect.
    if (frame.format() != QImage::Format_ARGB32 && frame.format() != QImage::Format_RGB32) {
        converted = frame.convertToFormat(QImage::Format_ARGB32);
        source = &converted;
    }
    if (source->size() != m_frameSize) {
        m_frameSize = source->size();
        m_faceTrack->setSize(m_frameSize.width(), m_frameSize.height());
    }
    // Read in place: constBits never detaches, and nothing here writes into the frame.
    pixels = cv::Mat(source->height(), source->width(), CV_8UC4, const_cast<uchar *>(source->constBits()),
                     size_t(source->bytesPerLine()));
    return true;
}

void TDFaceTracker::trackFace(const QImage &frame)
{
    QImage converted;
    cv::Mat pixels;
    if (!intake(frame, converted, pixels))
        return;
    m_faceTrack->trackFrame(pixels);
    const PointList &quad = m_faceTrack->facePoints();
    if (!m_faceTrack->haveFace() || !usableQuad(quad)) {
        m_haveFace = false;
        // Losing the face in live tracking drops the picture at once, unlike loadFace, which may
        // keep the last one.
        m_faceImage = QImage();
        m_faceImageBox = QRect();
        return;
    }
    m_haveFace = true;
    setFramePoints(quad);
    makeFaceImage(pixels);
}

void TDFaceTracker::loadFace(const QImage &frame, const std::optional<TDFace> &face)
{
    QImage converted;
    cv::Mat pixels;
    if (!intake(frame, converted, pixels))
        return;
    const TDFace record = face.value_or(TDFace());
    m_facePoints = {record.pt1(), record.pt2(), record.pt3(), record.pt4()};
    const double width = m_frameSize.width(), height = m_frameSize.height();
    PointList quad;
    // Undoes setFramePoints: in a 640 by 480 frame, (0.25, 0.75) becomes pixel (160, 120).
    for (const QPointF &p : m_facePoints)
        quad.emplace_back(float(p.x() * width), float((1.0 - p.y()) * height));
    m_haveFace = record.hasFace() && usableQuad(quad);
    // The extractor is passed only pixels and reaches the core through its own pointer, so flag
    // and corners are set there before makeFaceImage runs.
    m_faceTrack->setHaveFace(m_haveFace);
    m_faceTrack->setFacePoints(quad);
    if (!m_haveFace) {
        keepFaceImage();
        return;
    }
    makeFaceImage(pixels);
}

void TDFaceTracker::setFramePoints(const PointList &corners)
{
    const double width = m_frameSize.width(), height = m_frameSize.height();
    for (size_t i = 0; i < 4; ++i)
        m_facePoints[i] = QPointF(corners[i].x / float(width), 1.0f - corners[i].y / float(height));
}

void TDFaceTracker::makeFaceImage(const cv::Mat &pixels)
{
    cv::Rect box;
    cv::Mat face = m_faceExtract->extract(pixels, &box);
    if (face.empty()) {
        keepFaceImage();
        return;
    }
    // The key is read once, so the tint applied and the key stored with the picture agree;
    // keepFaceImage relies on that.
    const std::uint32_t key = colorKey();
    colorize(face, key);
    QImage image(face.cols, face.rows, QImage::Format_RGBA8888);
    if (image.isNull()) {
        keepFaceImage();
        return;
    }
    cv::Mat rgba(face.rows, face.cols, CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
    cv::cvtColor(face, rgba, cv::COLOR_BGRA2RGBA);
    m_faceImage = image;
    m_faceImageBox = QRect(box.x, box.y, box.width, box.height);
    m_faceImageKey = key;
}

void TDFaceTracker::keepFaceImage()
{
    // A face tinted for another page is not kept.
    if (m_faceImageKey != colorKey()) {
        m_faceImage = QImage();
        m_faceImageBox = QRect();
    }
}

QRectF TDFaceTracker::faceRect() const
{
    // The stored corners can be left over from an earlier frame when the face is lost, so the flag
    // decides.
    if (!m_haveFace)
        return QRectF(0, 0, 0, 0);
    return createFaceInfo().boundingRect();
}

TDFace TDFaceTracker::createFaceInfo() const
{
    TDFace face;
    face.setHasFace(m_haveFace);
    face.setPt1(m_facePoints[0]);
    face.setPt2(m_facePoints[1]);
    face.setPt3(m_facePoints[2]);
    face.setPt4(m_facePoints[3]);
    return face;
}

void TDFaceTracker::reset()
{
    m_haveFace = false;
    m_facePoints = {};
    m_faceImage = QImage();
    m_faceImageBox = QRect();
    m_faceTrack->setHaveFace(false);
    m_faceTrack->setFacePoints({});
}

PointList TDFaceTracker::framePoints() const
{
    return m_faceTrack->facePoints();
}

PointList TDFaceTracker::landmarks() const
{
    return m_faceTrack->trackedPoints();
}

// Shifts the picture's average colour to the key, keeping its shading. A key of 0 means no tint.
void TDFaceTracker::colorize(cv::Mat &bgra, std::uint32_t colorKey)
{
    if (colorKey == 0 || bgra.empty() || bgra.type() != CV_8UC4)
        return;
    std::int64_t sums[3] = {0, 0, 0};
    std::int64_t count = 0;
    for (int y = 0; y < bgra.rows; ++y) {
        const uchar *p = bgra.ptr<uchar>(y);
        for (int x = 0; x < bgra.cols; ++x, p += 4) {
            // Faint edge pixels stay out of the average but are still shifted below.
            if (p[3] > 64) {
                sums[0] += p[0];
                sums[1] += p[1];
                sums[2] += p[2];
                ++count;
            }
        }
    }
    if (count == 0)
        return;
    // The key's low byte is blue, matching channel 0, so this must run before the swap to RGBA.
    // Key 0xb5835a gives blue 90; with an average blue of 100 the offset is -10, so 200 becomes
    // 190 and 5 clamps to 0.
    const int key[3] = {int(colorKey & 255), int((colorKey >> 8) & 255), int((colorKey >> 16) & 255)};
    // One table per channel: every visible pixel moves by the same offset, then clamps.
    uchar tables[3][256];
    for (int c = 0; c < 3; ++c) {
        const int offset = key[c] - int(sums[c] / count);
        for (int v = 0; v < 256; ++v)
            tables[c][v] = clamped(v + offset);
    }
    for (int y = 0; y < bgra.rows; ++y) {
        uchar *p = bgra.ptr<uchar>(y);
        for (int x = 0; x < bgra.cols; ++x, p += 4) {
            if (p[3] == 0) {
                p[0] = p[1] = p[2] = 0;
            } else {
                p[0] = tables[0][p[0]];
                p[1] = tables[1][p[1]];
                p[2] = tables[2][p[2]];
            }
        }
    }
}
