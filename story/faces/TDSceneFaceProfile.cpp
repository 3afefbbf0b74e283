/*
 * Holds a page's face records and placement keyframes in memory behind one mutex, and moves them
 * to and from a property list. Loading parses the file into a Content without the lock and then
 * swaps it in; saving builds the map under the lock and writes it after release. Time lookups walk
 * the lists from front to back and keep the order they were given, so callers must supply
 * ascending stamps. Only faceAtStamp remembers its position between calls; loading, saving and
 * reset forget it.
 */
#include "story/faces/TDSceneFaceProfile.h"

#include "platform/PropertyList.h"
#include "platform/SystemLog.h"

namespace {

QVariantMap faceToMap(const TDFace &face)
{
    return {
        {QStringLiteral("stamp"), face.stamp()},
        {QStringLiteral("x1"), face.pt1().x()}, {QStringLiteral("y1"), face.pt1().y()},
        {QStringLiteral("x2"), face.pt2().x()}, {QStringLiteral("y2"), face.pt2().y()},
        {QStringLiteral("x3"), face.pt3().x()}, {QStringLiteral("y3"), face.pt3().y()},
        {QStringLiteral("x4"), face.pt4().x()}, {QStringLiteral("y4"), face.pt4().y()},
        {QStringLiteral("hasFace"), face.hasFace()},
    };
}

// Corners are 32-bit values in memory: narrow what the file widened.
QPointF pointFromMap(const QVariantMap &map, const char *x, const char *y)
{
    return QPointF(float(PropertyList::toNumber(map.value(QLatin1String(x)))),
                   float(PropertyList::toNumber(map.value(QLatin1String(y)))));
}

TDFace faceFromMap(const QVariantMap &map)
{
    TDFace face;
    face.setStamp(PropertyList::toNumber(map.value(QStringLiteral("stamp"))));
    face.setPt1(pointFromMap(map, "x1", "y1"));
    face.setPt2(pointFromMap(map, "x2", "y2"));
    face.setPt3(pointFromMap(map, "x3", "y3"));
    face.setPt4(pointFromMap(map, "x4", "y4"));
    face.setHasFace(PropertyList::toNumber(map.value(QStringLiteral("hasFace"))) != 0);
    return face;
}

QVariantMap animationToMap(const TDFaceAnimation &animation)
{
    // The float scale is widened here and narrowed again in animationFromMap; a double holds every
    // float exactly, so the conversion itself loses nothing.
    return {
        {QStringLiteral("stamp"), animation.stamp()},
        {QStringLiteral("scale"), double(animation.scale())},
        {QStringLiteral("offsetX"), animation.offset().x()},
        {QStringLiteral("offsetY"), animation.offset().y()},
    };
}

TDFaceAnimation animationFromMap(const QVariantMap &map)
{
    return TDFaceAnimation(PropertyList::toNumber(map.value(QStringLiteral("stamp"))),
                           float(PropertyList::toNumber(map.value(QStringLiteral("scale")))),
                           pointFromMap(map, "offsetX", "offsetY"));
}

}

// The scale of 1 must be given: a default-built TDFaceAnimation has scale 0, which would collapse
// a placed face onto its offset.
TDSceneFaceProfile::TDSceneFaceProfile()
    : m_defaultAnimation(0, 1, QPointF(0, 0))
{
}

QString TDSceneFaceProfile::filePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_filePath;
}

void TDSceneFaceProfile::setFilePath(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_filePath = path;
}

QList<TDFace> TDSceneFaceProfile::faces() const
{
    QMutexLocker lock(&m_mutex);
    return m_faces;
}

void TDSceneFaceProfile::setFaces(const QList<TDFace> &faces)
{
    QMutexLocker lock(&m_mutex);
    m_faces = faces;
}

void TDSceneFaceProfile::appendFace(const TDFace &face)
{
    QMutexLocker lock(&m_mutex);
    m_faces.append(face);
}

void TDSceneFaceProfile::clearFaces()
{
    QMutexLocker lock(&m_mutex);
    m_faces.clear();
}

qsizetype TDSceneFaceProfile::faceCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_faces.size();
}

QList<TDFaceAnimation> TDSceneFaceProfile::animations() const
{
    QMutexLocker lock(&m_mutex);
    return m_animations;
}

void TDSceneFaceProfile::setAnimations(const QList<TDFaceAnimation> &animations)
{
    QMutexLocker lock(&m_mutex);
    m_animations = animations;
}

TDFaceAnimation TDSceneFaceProfile::defaultAnimation() const
{
    QMutexLocker lock(&m_mutex);
    return m_defaultAnimation;
}

void TDSceneFaceProfile::setDefaultAnimation(const TDFaceAnimation &animation)
{
    QMutexLocker lock(&m_mutex);
    m_defaultAnimation = animation;
}

QString TDSceneFaceProfile::take() const
{
    QMutexLocker lock(&m_mutex);
    return m_take;
}

void TDSceneFaceProfile::setTake(const QString &take)
{
    QMutexLocker lock(&m_mutex);
    m_take = take;
}

void TDSceneFaceProfile::load()
{
    // filePath() releases the lock before the read starts, so other threads can use the profile
    // while the file is parsed.
    setContent(read(filePath()));
}

TDSceneFaceProfile::Content TDSceneFaceProfile::read(const QString &path)
{
    Content content;
    const QVariant root = PropertyList::readFile(path, kMaximumFileBytes);
    // An unreadable root returns empty content with animations unset, so setContent clears the
    // track and take but leaves the keyframes in memory alone.
    if (root.typeId() != QMetaType::QVariantMap)
        return content;
    const QVariantMap map = root.toMap();
    const QVariant faceEntries = map.value(QStringLiteral("faces"));
    if (faceEntries.typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : faceEntries.toList())
            content.faces.append(faceFromMap(entry.toMap()));
    }
    const QVariant animationEntries = map.value(QStringLiteral("animations"));
    // A list sets the optional even when it is empty, and so replaces the keyframes; without one
    // they stay.
    if (animationEntries.typeId() == QMetaType::QVariantList) {
        QList<TDFaceAnimation> animations;
        for (const QVariant &entry : animationEntries.toList())
            animations.append(animationFromMap(entry.toMap()));
        content.animations = std::move(animations);
    }
    const QVariant take = map.value(QStringLiteral("take"));
    content.take = take.typeId() == QMetaType::QString ? take.toString() : QString();
    return content;
}

void TDSceneFaceProfile::setContent(Content content)
{
    QMutexLocker lock(&m_mutex);
    m_faces = std::move(content.faces);
    m_take = std::move(content.take);
    if (content.animations)
        m_animations = std::move(*content.animations);
    resetLocked();
}

bool TDSceneFaceProfile::save(QString *error)
{
    QString path;
    QVariantMap root;
    {
        // The lock covers only the building of the map, so a recorder calling appendFace never
        // waits for the disk.
        QMutexLocker lock(&m_mutex);
        path = m_filePath;
        QVariantList faces;
        faces.reserve(m_faces.size());
        for (const TDFace &face : m_faces)
            faces.append(faceToMap(face));
        root.insert(QStringLiteral("faces"), faces);
        if (!m_take.isEmpty())
            root.insert(QStringLiteral("take"), m_take);
        if (!m_animations.isEmpty()) {
            QVariantList animations;
            for (const TDFaceAnimation &animation : m_animations)
                animations.append(animationToMap(animation));
            root.insert(QStringLiteral("animations"), animations);
        }
        // The search position is forgotten even if the write below then fails.
        resetLocked();
    }
    QString reason;
    if (!PropertyList::writeFile(path, root, &reason)) {
        SystemLog::write(QStringLiteral("Could not save face profile %1: %2").arg(path, reason));
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

void TDSceneFaceProfile::reset()
{
    QMutexLocker lock(&m_mutex);
    resetLocked();
}

// The caller must already hold m_mutex; locking here would deadlock, as a QMutex is not recursive.
// An index of -1 means there is no cursor.
void TDSceneFaceProfile::resetLocked()
{
    m_lastIndex = -1;
    m_lastStamp = 0;
}

// The direction comes from comparing t with the previous search's time, and an equal time counts
// as backwards. With stamps 0, 1, 2 and 3, a first search for 1.5 returns the record at 2; a
// following search for 1.2 steps back to the record at 1.
std::optional<TDFace> TDSceneFaceProfile::faceAtStamp(double t)
{
    QMutexLocker lock(&m_mutex);
    const int count = int(m_faces.size());
    // setFaces and clearFaces leave the cursor as it was, so its index is checked against the
    // present count before it is used.
    const bool hasCursor = m_lastIndex >= 0 && m_lastIndex < count;

    if (hasCursor && t <= m_lastStamp) {
        for (int i = m_lastIndex; i >= 1; --i) {
            if (t >= m_faces[i].stamp()) {
                m_lastIndex = i;
                m_lastStamp = t;
                return m_faces[i];
            }
        }
        // The loop stops at record 1, so record 0 answers for whatever is earlier, even a time
        // before its own stamp.
        m_lastIndex = 0;
        m_lastStamp = t;
        return m_faces[0];
    }

    // The scan resumes at the cursor's record, not after it, because that record may still be the
    // answer: after 1.5 found the record at 2, 1.7 must find it again.
    for (int i = hasCursor ? m_lastIndex : 0; i < count; ++i) {
        if (m_faces[i].stamp() >= t) {
            m_lastIndex = i;
            m_lastStamp = t;
            return m_faces[i];
        }
    }
    if (count == 0) {
        m_lastIndex = -1;
        return std::nullopt;
    }
    // Past the last record the cursor stands at that record's own time, not at t: records the
    // recorder appends meanwhile lie after it, and a search backwards from t would pass over them.
    m_lastIndex = count - 1;
    m_lastStamp = m_faces[count - 1].stamp();
    return m_faces[count - 1];
}

std::optional<TDFace> TDSceneFaceProfile::faceAtStamp1(double t) const
{
    QMutexLocker lock(&m_mutex);
    if (m_faces.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < m_faces.size(); ++i) {
        if (m_faces[i].stamp() < t)
            continue;
        if (i == 0)
            return m_faces[0];
        const TDFace &before = m_faces[i - 1];
        const TDFace &after = m_faces[i];
        // Here t lies after before's stamp and not past after's, so both distances are
        // non-negative. Between stamps 1 and 2, a t of 1.4 compares 0.6 with 0.4 and picks the
        // record at 1.
        return (after.stamp() - t <= t - before.stamp()) ? after : before;
    }
    return m_faces.last();
}

std::optional<TDFaceAnimation> TDSceneFaceProfile::animationAtStamp(double t) const
{
    QMutexLocker lock(&m_mutex);
    if (m_animations.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < m_animations.size(); ++i) {
        const TDFaceAnimation &b = m_animations[i];
        if (b.stamp() < t)
            continue;
        // A time at or before the first keyframe gets that keyframe unchanged, with its own stamp
        // rather than t.
        if (i == 0)
            return b;
        const TDFaceAnimation &a = m_animations[i - 1];
        // The skipped keyframe a is earlier than t and b is not, so the divisor is above zero.
        // From scale 1 at stamp 0 to scale 2 at stamp 4, t = 1 gives f = 0.25 and scale 1.25.
        const double f = (t - a.stamp()) / (b.stamp() - a.stamp());
        return TDFaceAnimation(t, float(a.scale() + (b.scale() - a.scale()) * f),
                               a.offset() + (b.offset() - a.offset()) * f);
    }
    return m_animations.last();
}

bool TDSceneFaceProfile::addAnimation(const TDFaceAnimation &animation, QString *error)
{
    {
        QMutexLocker lock(&m_mutex);
        qsizetype first = 0;
        // Stops at the first keyframe not earlier than the new one, so an equal stamp is replaced
        // too: adding at 2 to keyframes at 0, 2 and 5 leaves 0 and the new 2.
        while (first < m_animations.size() && m_animations[first].stamp() < animation.stamp())
            ++first;
        m_animations.remove(first, m_animations.size() - first);
        // Without this starting keyframe, animationAtStamp would apply the correction to all times
        // before it as well.
        if (m_animations.isEmpty() && animation.stamp() > 0)
            m_animations.append(m_defaultAnimation);
        m_animations.append(animation);
    }
    // The inner block has released the lock by now; save takes it again and would otherwise
    // deadlock.
    return save(error);
}

bool TDSceneFaceProfile::clearAnimations(QString *error)
{
    {
        QMutexLocker lock(&m_mutex);
        m_animations.clear();
    }
    return save(error);
}
