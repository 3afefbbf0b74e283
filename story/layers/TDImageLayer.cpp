/*
 * Shows one picture of a layer at a time, still or animated. The parser hook collects source paths
 * and two lists of indices into them, an intro and a loop. From these, update picks an index by
 * the time it is given, while updateAnimation steps one entry a call; both go on to updateContent,
 * which fetches the picture from the script's shared PagePictures. Drawing puts the frame's parts
 * into the layer's bounds or, with a face target, bends them onto the tracked face. The rectangles
 * reported for a node use the same mapping as the drawing, so the two must change together.
 */
#include "story/layers/TDImageLayer.h"

#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerRenderer.h"
#include "platform/NumberText.h"
#include "platform/SystemLog.h"
#include "story/layers/StoryFiles.h"

#include <QDir>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// A whole number from a double, truncated towards zero and held inside the int range.
int truncatedToInt(double value)
{
    // std::clamp lets a NaN through, and converting a NaN or an out-of-range double to int is
    // undefined. So 2.9 gives 2, -2.9 gives -2, and 1e12 gives the largest int.
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(std::clamp(value, low, high)));
}

// The leading decimal number of an intro or loop entry; 0 when it has none.
int entryValue(const QString &entry)
{
    return truncatedToInt(NumberText::toDouble(entry));
}

// The pieces of `text` between single spaces, empty ones included, as QString::split gives
// them, but no more than the script's allowance of frame entries still has room for.
QStringList splitEntries(const QString &text, SceneScriptLimits &limits)
{
    // The pieces are counted before any is made, so a huge text is never split beyond what the
    // script may still have.
    const qsizetype wanted = text.count(QLatin1Char(' ')) + 1;
    const qsizetype granted = limits.takeFrames(wanted);
    if (granted == wanted)
        return text.split(QLatin1Char(' '));
    QStringList entries;
    entries.reserve(granted);
    qsizetype from = 0;
    // Here fewer pieces are granted than the text holds, so each one taken ends at a space and the
    // count alone ends the loop: "4 5 6 7" with room for 2 gives "4" and "5".
    while (entries.size() < granted) {
        const qsizetype space = text.indexOf(QLatin1Char(' '), from);
        entries.append(text.mid(from, space < 0 ? -1 : space - from));
        from = space + 1;
    }
    return entries;
}
}

TDImageLayer::TDImageLayer()
{
    m_logsAlphaSteps = true;
}

TDImageLayer::~TDImageLayer() = default;

bool TDImageLayer::haveFace() const
{
    std::lock_guard lock(m_faceLock);
    return !m_faceImage.isNull();
}

QImage TDImageLayer::faceImage() const
{
    std::lock_guard lock(m_faceLock);
    return m_faceImage;
}

void TDImageLayer::setFaceImage(const QImage &image)
{
    QImage old;
    std::lock_guard lock(m_faceLock);
    old.swap(m_faceImage); // the old image is released after the lock, not under it
    m_faceImage = image;
}

QRectF TDImageLayer::faceRect() const
{
    std::lock_guard lock(m_faceLock);
    return m_faceRect;
}

void TDImageLayer::setFaceRect(const QRectF &rect)
{
    std::lock_guard lock(m_faceLock);
    m_faceRect = rect;
}

std::optional<TDFace> TDImageLayer::faceInfo() const
{
    std::lock_guard lock(m_faceLock);
    return m_faceInfo;
}

void TDImageLayer::setFaceInfo(const std::optional<TDFace> &face)
{
    std::lock_guard lock(m_faceLock);
    m_faceInfo = face;
}

bool TDImageLayer::takeFace(const QImage &faceImage, const QRectF &faceRect, const TDFace &face)
{
    if (!requiresFace())
        return false;
    setFaceImage(faceImage);
    setFaceRect(faceRect);
    setFaceInfo(face);
    return true;
}

void TDImageLayer::drawLayer(LayerNode *layer, QPainter &context)
{
    // A layer bound to a face draws nothing while no face image is set, not even its own artwork.
    if (m_requiresFace && !haveFace())
        return;
    // drawFaceMapped changes the painter's transform; without the save and restore, whatever is
    // drawn next would be bent as well.
    context.save();
    LayerNode *own = graphicLayer();
    // The node's opacity is already in the painter; drawn for anything else, the layer's own
    // alpha stands in for it.
    const qreal opacity = layer && layer == own ? 1.0 : alpha();
    // A layer drawn before its first update has no frame yet, so the picture is fetched here.
    if (m_currentFrame.isNull())
        updateContent();
    if (m_requiresFace) {
        drawFaceMapped(layer, context, opacity);
    } else if (!m_currentFrame.isNull()) {
        const QRectF target = own ? own->bounds() : layer ? layer->bounds() : context.clipBoundingRect();
        drawFrame(context, target, opacity);
    }
    context.restore();
}

void TDImageLayer::setCurrentFrame(const QImage &frame)
{
    m_currentFrame = PagePictures::Painted();
    if (frame.isNull())
        return;
    // An image handed in directly is kept uncut, as one part at the origin whose size is the whole
    // picture's.
    m_currentFrame.parts.push_back(PagePictures::Part{frame, QPoint(), PagePictures::opaqueParts(frame)});
    m_currentFrame.whole = frame.size();
}

namespace {
// Where `area` of a picture of size `whole` lands when the picture is drawn into `target` (y up).
QRectF areaTarget(const QRectF &target, QSize whole, const QRect &area)
{
    // Example: a 400 by 200 picture in a 200 by 100 target at the origin has both scales 0.5, so
    // an area of 80 by 40 at (40, 20) lands at x 20, y 100 - 60 * 0.5 = 70, and is 40 by 20.
    const qreal sx = target.width() / whole.width();
    const qreal sy = target.height() / whole.height();
    // The picture's rows run down from the target's top edge, which is its largest y.
    return QRectF(target.left() + area.x() * sx, target.bottom() - (area.y() + area.height()) * sy,
                  area.width() * sx, area.height() * sy);
}

QRectF partTarget(const QRectF &target, QSize whole, const PagePictures::Part &part)
{
    // An uncut picture gets the target itself, free of the rounding that scaling its edges could
    // bring.
    if (part.at.isNull() && part.image.size() == whole)
        return target;
    return areaTarget(target, whole, QRect(part.at, part.image.size()));
}
}

QList<QRectF> TDImageLayer::framePartsWithin(const QRectF &target, const QRectF &bounds) const
{
    QList<QRectF> parts;
    parts.reserve(qsizetype(m_currentFrame.parts.size()));
    for (const PagePictures::Part &part : m_currentFrame.parts)
        parts.append(partTarget(target, m_currentFrame.whole, part) & bounds);
    return parts;
}

QList<QRectF> TDImageLayer::opaquePartsWithin(const QRectF &target, const QRectF &bounds) const
{
    QList<QRectF> opaque;
    for (const PagePictures::Part &part : m_currentFrame.parts) {
        // Opaque rectangles are measured on the part's own image, not on the whole picture, so
        // they are mapped in two steps: the part onto the target, then the rectangle onto the
        // part's place there.
        const QRectF onTarget = partTarget(target, m_currentFrame.whole, part);
        for (const QRect &rect : part.opaque) {
            const QRectF within = areaTarget(onTarget, part.image.size(), rect) & bounds;
            if (!within.isEmpty())
                opaque.append(within);
        }
    }
    return opaque;
}

void TDImageLayer::drawFrame(QPainter &context, const QRectF &target, qreal opacity) const
{
    for (const PagePictures::Part &part : m_currentFrame.parts)
        LayerRenderer::drawImage(context, partTarget(target, m_currentFrame.whole, part), part.image, opacity);
}

bool TDImageLayer::fillsBoundsOpaquely(const LayerNode &node) const
{
    // More than one part means that something was cut away between them, so the bounds cannot be
    // filled.
    if (&node != graphicLayer() || m_requiresFace || m_currentFrame.parts.size() != 1)
        return false;
    const PagePictures::Part &part = m_currentFrame.parts.front();
    // A single part may still be smaller than the whole picture, with transparent margins round
    // it, so its place and size are checked too. An image that has an alpha channel is answered
    // with false even if every pixel is opaque.
    return !part.image.hasAlphaChannel() && part.at.isNull() && part.image.size() == m_currentFrame.whole;
}

QList<QRectF> TDImageLayer::contentRects(const LayerNode &node) const
{
    // A frame not read yet is read as it is drawn; a face's artwork goes where the face is.
    if (&node != graphicLayer() || m_requiresFace || m_currentFrame.isNull())
        return {node.bounds()};
    return framePartsWithin(node.bounds(), node.bounds());
}

QList<QRectF> TDImageLayer::opaqueRects(const LayerNode &node) const
{
    // A face's artwork is drawn where the face is, so nothing can be promised about the node's
    // bounds. A frame not read yet has no parts and gives an empty list below.
    if (&node != graphicLayer() || m_requiresFace)
        return {};
    return opaquePartsWithin(node.bounds(), node.bounds());
}

void TDImageLayer::drawFaceMapped(LayerNode *layer, QPainter &context, qreal opacity)
{
    if (m_currentFrame.isNull())
        return;
    const std::optional<Corners> corners = updateMapping();
    if (!corners)
        return;
    LayerNode *own = graphicLayer();
    LayerNode *node = own ? own : layer;
    // The face's fractions are taken of the layer's frame in its parent (the page, for a
    // full-page layer); drawn without a node, of the area being drawn.
    const QRectF area = layer && node ? QRectF(node->bounds().topLeft(), node->frame().size())
                                      : context.clipBoundingRect();
    QPolygonF quad;
    // QTransform::quadToQuad pairs corners in ring order: top-left, top-right, bottom-right, bottom-left.
    for (int i : {0, 2, 3, 1}) {
        const QPointF &corner = (*corners)[i];
        quad << QPointF(area.left() + corner.x() * area.width(), area.top() + corner.y() * area.height());
    }
    // The frame drawn upright into this rectangle (y up) is then bent onto the quad.
    const QRectF upright(QPointF(0, 0), QSizeF(m_currentFrame.whole));
    // With y up, QRectF's bottomLeft, the corner with the largest y, is the picture's top-left.
    // The order must match the ring order of the quad, or the picture would come out turned or
    // mirrored.
    const QPolygonF from{upright.bottomLeft(), upright.bottomRight(), upright.topRight(), upright.topLeft()};
    QTransform warp;
    // Corners that allow no such mapping, as when they fall together, leave the artwork undrawn.
    if (!QTransform::quadToQuad(from, quad, warp))
        return;
    // Combined with the painter's transform rather than replacing it, so that the layer's own
    // place on the page still applies.
    context.setTransform(warp, true);
    drawFrame(context, upright, opacity);
}

std::optional<TDImageLayer::Corners> TDImageLayer::updateMapping() const
{
    // One copy taken under the lock, so the four points below belong to the same face even if a
    // new one is set meanwhile.
    const std::optional<TDFace> face = faceInfo();
    if (!face)
        return std::nullopt;
    const cv::Point2f source[4] = {
        cv::Point2f(face->pt1().x(), face->pt1().y()), cv::Point2f(face->pt2().x(), face->pt2().y()),
        cv::Point2f(face->pt3().x(), face->pt3().y()), cv::Point2f(face->pt4().x(), face->pt4().y())};
    // Fixes the order of the face's points, y up: pt1 is top-left, pt2 bottom-left, pt3 top-right
    // and pt4 bottom-right. The corners in mapping below follow the same order.
    const cv::Point2f unitSquare[4] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    // H takes the frame to face units; its inverse takes face units back to the frame. A
    // degenerate quad still gives a matrix through the singular value decomposition.
    const cv::Mat toFace = cv::getPerspectiveTransform(source, unitSquare);
    cv::Mat toFrame;
    cv::invert(toFace, toFrame, cv::DECOMP_SVD);
    // Copied row by row: index 5 is row 1, column 2. OpenCV gives this matrix in doubles, which
    // at<double> depends on.
    std::array<double, 9> matrix{};
    for (int i = 0; i < 9; ++i)
        matrix[i] = toFrame.at<double>(i / 3, i % 3);

    const float x = m_faceMapping.x();
    const float y = m_faceMapping.y();
    const float w = m_faceMapping.width();
    const float h = m_faceMapping.height();
    const QPointF mapping[4] = {{x, y + h}, {x, y}, {x + w, y + h}, {x + w, y}};
    Corners corners;
    for (int i = 0; i < 4; ++i)
        corners[i] = performPerspectiveTransform(mapping[i], matrix);
    return corners;
}

// GCC 12's straight-line vectorizer drops the rounding to float of the two quotients at -O2
// (measured: 0.3 came back unrounded), so release and debug builds placed faces differently.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-slp-vectorize")))
#endif
QPointF TDImageLayer::performPerspectiveTransform(QPointF point, const std::array<double, 9> &m)
{
    const double x = point.x();
    const double y = point.y();
    const double X = m[0] * x + m[1] * y + m[2];
    const double Y = m[3] * x + m[4] * y + m[5];
    const double W = m[6] * x + m[7] * y + m[8];
    // W is the perspective divisor. At zero the point has no finite place, and the origin is
    // returned instead of a division by zero.
    if (W == 0.0)
        return QPointF(0, 0);
    return QPointF(static_cast<float>(X / W), static_cast<float>(Y / W));
}

void TDImageLayer::resetAnimation(double time)
{
    m_animatedStamp = time;
    m_animatePosition = 0;
    m_loopPosition = 0;
    m_frameIndex = 0;
    updateContent();
}

void TDImageLayer::update(double time)
{
    if (isAnimated()) {
        // The number of whole delays gone by. A delay of zero holds the count at 0 instead of
        // dividing by it.
        int n = m_frameDelay == 0.0f ? 0 : truncatedToInt(time / static_cast<double>(m_frameDelay));
        const qsizetype intro = m_animatingIndices.size();
        if (m_haveLoops) {
            if (n < intro) {
                if (n >= 0)
                    n = entryValue(m_animatingIndices.at(n));
            } else {
                const qsizetype loop = m_animatingLoopIndices.size();
                // With an intro of "3 4", a loop of "0 1 2" and a delay of 0.5, time 3.2 gives n =
                // 6, and (6 - 2) % 3 = 1 picks the loop's second entry, frame 1.
                n = loop == 0 ? 0 : entryValue(m_animatingLoopIndices.at((n - intro) % loop));
            }
        } else if (n >= 0 && n < intro) {
            n = entryValue(m_animatingIndices.at(n));
        }
        // A count that no list translated is used as the index itself; updateContent turns a
        // negative or too large one into 0.
        m_frameIndex = n;
        updateContent();
    }
    // Names the base class's version on purpose: this class's override would also step the frame
    // just chosen from the time.
    if (!animations().empty())
        TDLayer::updateAnimation(time);
}

void TDImageLayer::updateAnimation(double time)
{
    TDLayer::updateAnimation(time);
    m_animatedStamp = time;
    // Goes by calls, not by time: each call uses up one intro entry, and when they are gone the
    // loop is entered at its start and wraps round. With the intro gone and no loop to follow, the
    // last frame stays.
    if (!m_isLooping && m_animatePosition < m_animatingIndices.size()) {
        m_frameIndex = entryValue(m_animatingIndices.at(m_animatePosition++));
    } else if (m_haveLoops && !m_animatingLoopIndices.isEmpty()) {
        if (!m_isLooping) {
            m_isLooping = true;
            m_loopPosition = 0;
        }
        m_frameIndex = entryValue(m_animatingLoopIndices.at(m_loopPosition));
        m_loopPosition = (m_loopPosition + 1) % m_animatingLoopIndices.size();
    } else {
        return;
    }
    updateContent();
}

void TDImageLayer::updateContent()
{
    const QStringList paths = sourcePaths();
    // Runs before the check for an empty list, so the index is 0 for a layer without sources too.
    if (m_frameIndex < 0 || m_frameIndex >= paths.size())
        m_frameIndex = 0;
    if (paths.isEmpty())
        return;
    const QString &entry = paths.at(m_frameIndex);
    // Frames often repeat an index; the same path with a picture already on show needs neither a
    // fetch nor a redraw.
    if (!m_currentFrame.isNull() && sourcePath() == entry)
        return;
    // Set before the fetch, so that a picture that fails while another is on show is not asked for
    // again until the source path changes.
    setSourcePath(entry);
    PagePictures::Painted frame = scriptLimits().pictures().painted(entry);
    if (frame.isNull())
        return; // the previous frame stays on show
    m_currentFrame = std::move(frame);
    if (LayerNode *node = graphicLayer())
        node->setNeedsDisplay();
}

void TDImageLayer::parserDidStartElement(const QString &elementName, const XmlAttributes &attributes)
{
    TDLayer::parserDidStartElement(elementName, attributes);
    const QString type = attributes.value(QStringLiteral("type"));
    if (elementName == u"source") {
        readSource(attributes);
    } else if (elementName == u"anim") {
        // Set for every "anim" element, whatever its type. A linear one needs nothing more here
        // and so is not logged as unknown.
        setIsAnimated(true);
        if (type == u"discrete")
            readDiscreteAnimation(attributes);
        else if (type != u"linear")
            SystemLog::format("Unknown animation: %s", qUtf8Printable(type));
    } else if (elementName == u"target" && type == u"face") {
        m_requiresFace = true;
        if (attributes.contains(QStringLiteral("faceid")))
            m_characterName = attributes.value(QStringLiteral("faceid"));
        // With y1 = 0.2 and y2 = 0.5 the mapping starts at 1 - 0.5 = 0.5 and is 0.3 high, so it
        // reaches up to 0.8, which is y1 counted from the other edge.
        const float x1 = NumberText::toFloat(attributes.value(QStringLiteral("x1")));
        const float x2 = NumberText::toFloat(attributes.value(QStringLiteral("x2")));
        const float y1 = NumberText::toFloat(attributes.value(QStringLiteral("y1")));
        const float y2 = NumberText::toFloat(attributes.value(QStringLiteral("y2")));
        // The script counts y down from the face's top edge; the mapping counts it up.
        m_faceMapping = QRectF(x1, 1.0f - y2, x2 - x1, y2 - y1);
    }
}

QString TDImageLayer::sourceFile(const QString &folder, QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Joined to an empty folder, "a.png" would become "/a.png", at the root of the disk; an empty
    // path is returned instead.
    const QString path = folder.isEmpty() ? QString() : StoryFiles::join(folder, name);
    // "x/../a.png" names a.png whether or not the folder x exists.
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

void TDImageLayer::readSource(const XmlAttributes &attributes)
{
    if (attributes.contains(QStringLiteral("alpha")))
        m_initialAlpha = NumberText::toFloat(attributes.value(QStringLiteral("alpha")));
    SceneScriptLimits &limits = scriptLimits();
    const QString folder = resourcePath();
    if (attributes.contains(QStringLiteral("file"))) {
        if (limits.takeSources(1) == 0)
            return;
        QString name = attributes.value(QStringLiteral("file"));
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // From the folder "/s/story/scenes", "../sky.png" becomes "/s/story/sky.png". Every "../"
        // in the name is removed, not just the first, so the name climbs one folder at most, and
        // the rest still passes the check in sourceFile.
        if (name.startsWith(u"../")) {
            // Shared pictures lie one folder up, in the story's own folder.
            name.remove(QStringLiteral("../"));
            const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
            appendSourcePath(sourceFile(slash > 0 ? folder.left(slash) : QString(), name));
        } else {
            appendSourcePath(sourceFile(folder, name));
        }
        // Only declares the file, so that the page's total can be weighed against its budget
        // before any picture is decoded.
        limits.pictures().declare(sourcePaths().constLast());
        setSourcePath(sourcePaths().constFirst());
        return;
    }

    // A source without "file" is a numbered sequence: all its frames form the loop and there is no
    // intro, so an earlier intro is dropped.
    setIsAnimated(true);
    m_haveLoops = true;
    m_animatingIndices.clear();
    const QString base = attributes.value(QStringLiteral("base"));
    const QString ext = attributes.value(QStringLiteral("ext"));
    // Both ends are held to the int range but kept as long long, so that end - start + 1 cannot
    // overflow.
    const long long start = truncatedToInt(NumberText::toDouble(attributes.value(QStringLiteral("start"))));
    const long long end = truncatedToInt(NumberText::toDouble(attributes.value(QStringLiteral("end"))));
    // Frames 1 to 24 ask for 24 sources; with 10 left, only 1 to 10 are added. An end before the
    // start adds none.
    const qsizetype count = end >= start ? limits.takeSources(end - start + 1) : 0;
    QStringList loop;
    loop.reserve(count);
    for (long long i = start; i < start + count; ++i) {
        // The number is padded to at least four digits: base "leaf", number 7 and ext "png" give
        // "leaf0007.png", while 12345 keeps all five.
        appendSourcePath(sourceFile(folder, base + QString::asprintf("%.4lld.", i) + ext));
        limits.pictures().declare(sourcePaths().constLast());
        // An index into the whole list of sources, not into this sequence: after two earlier
        // sources its first frame is "2". It is kept as text because entryValue reads these lists.
        loop.append(QString::number(sourcePaths().size() - 1));
    }
    m_animatingLoopIndices = loop;
    if (!sourcePaths().isEmpty())
        setSourcePath(sourcePaths().constFirst());
    // A sequence gives its delay in thousandths of the time unit used by update, so 40 becomes
    // 0.04. A discrete animation's delay is taken undivided.
    m_frameDelay = static_cast<float>(NumberText::toDouble(attributes.value(QStringLiteral("delay"))) / 1000.0);
}

void TDImageLayer::readDiscreteAnimation(const XmlAttributes &attributes)
{
    const QString target = attributes.value(QStringLiteral("target"));
    if (target != u"index") {
        SystemLog::format("Unknown discrete target: %s", qUtf8Printable(target));
        return;
    }
    m_frameDelay = NumberText::toFloat(attributes.value(QStringLiteral("delay")));
    const QString value = attributes.value(QStringLiteral("value"));
    // "0 1(2 3)" gives the intro "0 1" and the loop "2 3"; text after the ")" is ignored.
    const qsizetype open = value.indexOf(QLatin1Char('('));
    QString intro = value;
    if (open < 0) {
        m_haveLoops = false;
    } else {
        m_haveLoops = true;
        // Without a ")" after the "(" the loop runs to the end of the text.
        const qsizetype close = value.indexOf(QLatin1Char(')'), open + 1);
        // The loop draws on the frame allowance before the intro, so when little is left it is the
        // intro that goes short first.
        m_animatingLoopIndices = splitEntries(value.mid(open + 1, close < 0 ? -1 : close - open - 1), scriptLimits());
        intro = value.left(open);
    }
    // Splitting an empty text would give one empty entry, shown as an extra frame before the loop;
    // "(0 1 2)" must start with the loop at once.
    m_animatingIndices = intro.isEmpty() ? QStringList() : splitEntries(intro, scriptLimits());
}
