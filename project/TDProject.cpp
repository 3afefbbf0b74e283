#include "project/TDProject.h"

#include "platform/PathComponent.h"
#include "platform/PropertyList.h"
#include "platform/SystemLog.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kStoryKey = QStringLiteral("story");
const QString kDedicationEnabledKey = QStringLiteral("dedicationEnabled");
const QString kDedicationContentKey = QStringLiteral("dedicationContent");
const QString kTextLayoutKey = QStringLiteral("selectedTextLayout");
const QString kCreditStyleKey = QStringLiteral("creditStyle");

void makeFolder(const QString &path)
{
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
}

// A stored string, or null when the key is missing or holds something else; a stored empty
// string stays an empty (not null) string.
QString storedString(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (value.typeId() != QMetaType::QString)
        return QString();
    const QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

}

TDProject::TDProject() = default;

TDProject::TDProject(const QString &path)
    : m_path(path)
{
    makeFolder(m_path);
    makeFolder(photoesPath());
    makeFolder(recordingsPath());
    makeFolder(thumbnailsPath());
}

TDProject::~TDProject() = default;

QString TDProject::name() const
{
    if (m_path.isEmpty())
        return QString();
    QString folder = m_path;
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder.section(QLatin1Char('/'), -1);
}

void TDProject::setStory(TDStory *story)
{
    m_story = story;
    if (m_story)
        m_story->setRecordPath(m_path);
}

QString TDProject::photoesPath() const
{
    return m_path + QStringLiteral("photos/");
}

QString TDProject::recordingsPath() const
{
    return m_path + QStringLiteral("recordings/");
}

QString TDProject::thumbnailsPath() const
{
    return m_path + QStringLiteral("thumbnails/");
}

QString TDProject::castingProfilePath() const
{
    return m_path + QStringLiteral("castings.plist");
}

QString TDProject::projectProfilePath() const
{
    return m_path + QStringLiteral("project.plist");
}

QString TDProject::photoPathForCharacter(const TDCharacter &character) const
{
    if (!PathComponent::isSingle(character.name()))
        return QString();
    return photoesPath() + character.name() + QStringLiteral(".png");
}

qsizetype TDProject::indexOfScene(const TDRecordScene &scene) const
{
    if (!m_story)
        return -1;
    const TDStory::Scenes &pages = m_story->scenes();
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i].get() == &scene)
            return qsizetype(i);
    return -1;
}

QString TDProject::recordPathForIndex(qsizetype index) const
{
    return index < 0 ? QString() : recordingsPath() + QString::number(index) + QStringLiteral(".mov");
}

QString TDProject::faceProfilePathForIndex(qsizetype index) const
{
    return index < 0 ? QString() : recordingsPath() + QString::number(index) + QStringLiteral(".plist");
}

QString TDProject::recordPathForScene(const TDRecordScene &scene) const
{
    return recordPathForIndex(indexOfScene(scene));
}

QString TDProject::faceProfilePathForScene(const TDRecordScene &scene) const
{
    return faceProfilePathForIndex(indexOfScene(scene));
}

QString TDProject::soundPath(const QString &word) const
{
    if (!m_story || !PathComponent::isSingle(word))
        return QString();
    return QStringLiteral("%1/%2/Words/%3.mp3").arg(m_story->path(), m_story->pathName(), word);
}

bool TDProject::isSceneRecorded(const TDRecordScene &scene) const
{
    const QString path = recordPathForScene(scene);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool TDProject::save(QString *error)
{
    QString reason;
    bool saved = false;
    if (!m_story) {
        reason = QStringLiteral("the project has no story");
    } else {
        PropertyList::OrderedDictionary profile;
        profile.insert(kStoryKey, m_story->name());
        profile.insert(kDedicationEnabledKey, m_dedicationEnabled);
        if (!m_dedication.isNull())
            profile.insert(kDedicationContentKey, m_dedication);
        if (!m_selectedTextLayout.isNull())
            profile.insert(kTextLayoutKey, m_selectedTextLayout);
        if (!m_creditStyle.isNull())
            profile.insert(kCreditStyleKey, m_creditStyle);
        saved = PropertyList::writeFile(projectProfilePath(), QVariant::fromValue(profile), &reason);
    }
    if (!saved) {
        SystemLog::format("Could not save the project \"%s\": %s.", qUtf8Printable(name()), qUtf8Printable(reason));
        if (error)
            *error = reason;
    }
    return saved;
}

void TDProject::load()
{
    // A damaged or missing file must not leave an earlier project's choices behind.
    m_dedicationEnabled = false;
    m_dedication = QString();
    m_selectedTextLayout = QString();
    m_creditStyle = QString();
    const QVariantMap profile = PropertyList::readFile(projectProfilePath()).toMap();
    const QVariant enabled = profile.value(kDedicationEnabledKey);
    m_dedicationEnabled = enabled.typeId() == QMetaType::Bool ? enabled.toBool()
                                                              : PropertyList::toNumber(enabled) != 0;
    m_dedication = storedString(profile, kDedicationContentKey);
    m_selectedTextLayout = storedString(profile, kTextLayoutKey);
    m_creditStyle = storedString(profile, kCreditStyleKey);
}

QString TDProject::savedStoryName() const
{
    return savedStoryNameAt(projectProfilePath());
}

QString TDProject::savedStoryNameAt(const QString &projectProfilePath)
{
    return storedString(PropertyList::readFile(projectProfilePath).toMap(), kStoryKey);
}

bool TDProject::saveCastings(QString *error)
{
    QVariantList entries;
    if (m_story) {
        for (const auto &character : m_story->characters()) {
            PropertyList::OrderedDictionary entry;
            if (!character->name().isEmpty())
                entry.insert(QStringLiteral("name"), character->name());
            if (!character->actor().isNull())
                entry.insert(QStringLiteral("actor"), character->actor());
            entries.append(QVariant::fromValue(entry));
        }
    }
    QString reason;
    if (PropertyList::writeFile(castingProfilePath(), entries, &reason))
        return true;
    SystemLog::format("Could not save the castings of \"%s\": %s.", qUtf8Printable(name()), qUtf8Printable(reason));
    if (error)
        *error = reason;
    return false;
}

void TDProject::loadCastings()
{
    if (!m_story)
        return;
    const TDStory::Characters &characters = m_story->characters();
    for (const auto &character : characters) {
        character->setPhotoPath(QString());
        character->setActor(QString());
    }
    if (!QFileInfo::exists(castingProfilePath()))
        return;
    const QVariant root = PropertyList::readFile(castingProfilePath());
    if (root.typeId() != QMetaType::QVariantList) {
        SystemLog::format("The castings of \"%s\" cannot be read; no actors are cast.", qUtf8Printable(name()));
        return;
    }
    // By position: the stored names are not compared with the characters'.
    const QVariantList entries = root.toList();
    for (qsizetype i = 0; i < entries.size() && size_t(i) < characters.size(); ++i) {
        TDCharacter &character = *characters[size_t(i)];
        const QString actor = storedString(entries[i].toMap(), QStringLiteral("actor"));
        if (!actor.isNull())
            character.setActor(actor);
        character.setPhotoPath(photoPathForCharacter(character));
    }
}
