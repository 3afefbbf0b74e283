/*
 * Keeps a story project's folder of settings, castings, photos and recordings, and composes the
 * recorded pages into one movie with trailers, cut scenes, credits, a closing page and music.
 * Composing has three stages: compositionSources gathers paths and names, openCompositionFiles
 * opens what they name, and compositeMovie lays the segments end to end, moving a running position
 * t along with the movie's length. m_scenes lists the placed scenes in time order as bare
 * pointers; those made for one composition are owned by m_composedScenes, the fixed ones by the
 * project and the pages by the story. Credits come before music, because the music is laid up to
 * the movie's final length.
 */
#include "project/TDProject.h"

#include "platform/AppPaths.h"
#include "platform/PathComponent.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"
#include "platform/SystemLog.h"
#include "platform/movie/MovieFile.h"
#include "story/layers/TDTextLayer.h"
#include "story/layers/StoryFiles.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"
#include "story/scenes/TDClosingScene.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDCreditScene.h"
#include "story/scenes/TDTextScene.h"
#include "story/scenes/TDVideoScene.h"

#include <QDir>
#include <QThread>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// save() writes the settings under these keys and load() reads them back, so a changed key makes
// the value in existing projects read as missing.
const QString kStoryKey = QStringLiteral("story");
const QString kDedicationEnabledKey = QStringLiteral("dedicationEnabled");
const QString kDedicationContentKey = QStringLiteral("dedicationContent");
const QString kTextLayoutKey = QStringLiteral("selectedTextLayout");
const QString kCreditStyleKey = QStringLiteral("creditStyle");

// Lengths in seconds; EditedMovie::toUnits turns them into movie time units wherever a segment is
// cut, scaled or counted.
constexpr double kDedicationSeconds = 3.0;
constexpr double kCreditSeconds = 6.0;
constexpr double kClosingPageSeconds = 10.5;
constexpr double kClosingSceneSeconds = 10.0;
constexpr double kMusicFadeSeconds = 3.0;
// The music is not started again when less than this remains (movie time units).
constexpr qint64 kMusicMinimumPiece = 10;
constexpr qint64 kMusicShortest = EditedMovie::TimeScale; // one second
// The natural size of the composed movie, also used for the black stills and the credit pieces.
const QSize kFrameSize(640, 480);
// Also the fallback for a style whose scripts are not found; usableCreditStyle returns it without
// looking for a script.
const QString kDefaultCreditStyle = QStringLiteral("slide");
const QString kPanoramicStyle = QStringLiteral("panoramic");

// A character's credit source among the recorded pages (`leads` names each one's leading
// character, null for a page without characters): the first it leads that lasts a whole
// credit, else the longest (the earlier of equals), slowed to fill the credit.
struct CreditChoice {
    // `character` counts in the list of characters, `recorded` in the list of recorded pages; the
    // latter is a slot in that list and not the page's number in the story.
    size_t character;
    size_t recorded;
    bool stretched;
};
// Credits come out in the order of the characters. With led pages of 2, 4, 4 and 7 s the 7 s page
// is taken whole; without it the first 4 s page is taken and stretched. The choice is made twice,
// when the files are opened and again in compositeCredit, so it must depend on nothing but its
// arguments.
std::vector<CreditChoice> chooseCredits(const std::vector<QString> &characters, const std::vector<QString> &leads,
                                        const std::vector<double> &durations)
{
    std::vector<CreditChoice> credits;
    for (size_t c = 0; c < characters.size(); ++c) {
        std::optional<size_t> longest, whole;
        for (size_t r = 0; r < leads.size(); ++r) {
            // A duration of 0 stands for a recording that could not be opened, so such a page
            // cannot carry a credit.
            if (leads[r].isNull() || leads[r] != characters[c] || durations[r] <= 0)
                continue;
            // The first page that is long enough ends the search, even if a later one is longer or
            // an earlier short one was noted.
            if (durations[r] >= kCreditSeconds) {
                whole = r;
                break;
            }
            if (!longest || durations[r] > durations[*longest])
                longest = r;
        }
        if (whole)
            credits.push_back(CreditChoice{c, *whole, false});
        else if (longest)
            credits.push_back(CreditChoice{c, *longest, true});
    }
    // A character that leads no usable page gets no entry, so the list can be shorter than the
    // cast.
    return credits;
}

QString trailerResource(const QString &name, const QString &type)
{
    return AppPaths::pathForResource(name, type, QStringLiteral("Trailers"));
}

// A script the project's settings name among the bundle's scriptlets; empty when the name is
// not one plain file name or there is no such script.
QString scriptlet(const QString &name, const QString &folder)
{
    if (!PathComponent::isSingle(name))
        return QString();
    return AppPaths::pathForResource(name, QStringLiteral("scriptlet"), folder);
}

// The credit style the composition uses: the chosen one when the bundle has its scripts, else
// the default.
QString usableCreditStyle(const QString &chosen)
{
    if (chosen.isNull() || chosen == kDefaultCreditStyle)
        return kDefaultCreditStyle;
    // One of the two scripts is enough, since a sequence may open with a script of its own.
    if (scriptlet(chosen, QStringLiteral("Trailers/credit")).isEmpty()
        && scriptlet(chosen + QStringLiteral("_first"), QStringLiteral("Trailers/credit")).isEmpty())
        return kDefaultCreditStyle;
    return chosen;
}

// The script of credit k of `count`: a panoramic credit sequence opens and ends with scripts
// of its own.
QString creditScript(const QString &style, size_t k, size_t count)
{
    // With three panoramic credits the scripts are the _first one, the plain one and the _last
    // one; with two, _first and _last. A single credit takes _first, because k == 0 is tested
    // before the last position.
    QString script = style;
    if (style == kPanoramicStyle) {
        if (k == 0)
            script += QStringLiteral("_first");
        else if (k == count - 1)
            script += QStringLiteral("_last");
    }
    return scriptlet(script, QStringLiteral("Trailers/credit"));
}

// The script path has to be set before load(), which takes no path itself. The caller owns the
// scene.
template <class Scene>
std::unique_ptr<Scene> loadedScene(const QString &script)
{
    auto scene = std::make_unique<Scene>();
    scene->setScriptPath(script);
    scene->load();
    return scene;
}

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
    // Without this check toString() would turn a stored number into text, and a wrong entry would
    // pass for a chosen one.
    if (value.typeId() != QMetaType::QString)
        return QString();
    const QString text = value.toString();
    // Null means "never chosen" to the callers and to save(), which leaves null values out; an
    // empty string is a value of its own and has to survive a save and a load.
    return text.isNull() ? QStringLiteral("") : text;
}

}

// Such a project makes no folders and none of the fixed scenes, which is why updateThumbnails,
// place and compositeMovie test for them.
TDProject::TDProject() = default;

// The path has to end with a slash, because the subfolders and file names are appended to it
// directly: "/a/b/" gives "/a/b/photos/", while "/a/b" would give "/a/bphotos/". The fixed scenes
// are made once here and used again by each composition, which gives them new stamps.
TDProject::TDProject(const QString &path)
    : m_path(path)
{
    makeFolder(m_path);
    makeFolder(photoesPath());
    makeFolder(recordingsPath());
    makeFolder(thumbnailsPath());

    m_dedicationScene = std::make_unique<TDScene>();
    m_dedicationScene->setTitle(QStringLiteral("Dedication"));
    m_dedicationScene->setScriptPath(trailerResource(QStringLiteral("dedication"), QStringLiteral("scriptlet")));
    m_dedicationScene->load();
    // The trailer, opening and closing scenes have no script; their thumbnails depend on the
    // story's files and the bundle and are set by updateThumbnails.
    m_appTrailerScene = std::make_unique<TDVideoScene>();
    m_appTrailerScene->setTitle(QStringLiteral("Trailer"));
    m_storyOpeningScene = std::make_unique<TDVideoScene>();
    m_storyOpeningScene->setTitle(QStringLiteral("Story Opening"));
    m_storyClosingScene = std::make_unique<TDVideoScene>();
    m_storyClosingScene->setTitle(QStringLiteral("Story Closing"));
    m_closingScene = std::make_unique<TDClosingScene>();
    m_closingScene->setTitle(QStringLiteral("Closing"));
    m_closingScene->setScriptPath(trailerResource(QStringLiteral("closing"), QStringLiteral("scriptlet")));
    m_closingScene->load();
    // Set once here, because compositeCredit gives this scene a new start but leaves its duration
    // alone.
    m_closingScene->setDuration(kClosingSceneSeconds);
    m_dedicationScene->setThumbPath(trailerResource(QStringLiteral("dedication"), QStringLiteral("jpg")));
    m_closingScene->setThumbPath(trailerResource(QStringLiteral("closing"), QStringLiteral("jpg")));
}

TDProject::~TDProject() = default;

QString TDProject::name() const
{
    if (m_path.isEmpty())
        return QString();
    QString folder = m_path;
    // With a trailing slash left in place the last section would be empty: "/a/Our Story/" has to
    // become "/a/Our Story" before "Our Story" can be taken from it.
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder.section(QLatin1Char('/'), -1);
}

// Null is accepted and leaves the project without a story; a story that is set learns the
// project's folder as its record path.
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

// The character's name becomes the file name, so a name that is not a single path component gives
// a null path. Whether the photo exists is not checked.
QString TDProject::photoPathForCharacter(const TDCharacter &character) const
{
    if (!PathComponent::isSingle(character.name()))
        return QString();
    return photoesPath() + character.name() + QStringLiteral(".png");
}

// Pages are matched by address, so an equal copy of a page is not found. The -1 for a foreign page
// or a missing story becomes a null path in the functions below.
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

// Recordings are tied to a page by its position counted from 0: the first page is
// "recordings/0.mov". Putting a story's pages in another order would therefore join them to each
// other's recordings.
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
    // The three values are given to one arg() call, so a "%2" inside a story's path is not taken
    // for a place marker, as it would be with chained calls.
    return QStringLiteral("%1/%2/Words/%3.mp3").arg(m_story->path(), m_story->pathName(), word);
}

// This asks just for a plain file at the page's path; the file may still fail to open, which
// openRecording deals with when the movie is composed.
bool TDProject::isSceneRecorded(const TDRecordScene &scene) const
{
    const QString path = recordPathForScene(scene);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Fails without a story, as the story's name is what ties the file to it. Both kinds of failure
// pass through the same log line, and `error` may be null.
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
        // Null choices are left out, so load() finds no key and gives null back; an empty
        // dedication is written as an empty string.
        if (!m_dedication.isNull())
            profile.insert(kDedicationContentKey, m_dedication);
        if (!m_selectedTextLayout.isNull())
            profile.insert(kTextLayoutKey, m_selectedTextLayout);
        if (!m_creditStyle.isNull())
            profile.insert(kCreditStyleKey, m_creditStyle);
        saved = PropertyList::writeFile(projectProfilePath(), QVariant::fromValue(profile), &reason, nullptr,
                                        PropertyList::kSmallFileLimit);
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
    // A missing or damaged file gives an invalid value here, whose map is empty, so each text
    // setting below ends up null.
    const QVariant root = readSettings(projectProfilePath(), QMetaType::QVariantMap, QStringLiteral("settings"));
    const QVariantMap profile = root.toMap();
    const QVariant enabled = profile.value(kDedicationEnabledKey);
    // The flag may be stored as a boolean or as a number; a number other than 0 counts as on.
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

// Reads the file directly and not through readSettings, so asking for the name of a damaged
// project neither moves its file aside nor raises a notice.
QString TDProject::savedStoryNameAt(const QString &projectProfilePath)
{
    return storedString(PropertyList::readFile(projectProfilePath, PropertyList::kSmallFileLimit).toMap(), kStoryKey);
}

// Writes one entry for each character in the story's order, which is what loadCastings relies on.
// Without a story the list written is empty.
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
            // Appended even when it holds neither name nor actor: leaving it out would move the
            // later actors one character forward on loading.
            entries.append(QVariant::fromValue(entry));
        }
    }
    QString reason;
    if (PropertyList::writeFile(castingProfilePath(), entries, &reason, nullptr, PropertyList::kSmallFileLimit))
        return true;
    SystemLog::format("Could not save the castings of \"%s\": %s.", qUtf8Printable(name()), qUtf8Printable(reason));
    if (error)
        *error = reason;
    return false;
}

// Needs the story to be set first, since the castings are written into its characters.
void TDProject::loadCastings()
{
    if (!m_story)
        return;
    const TDStory::Characters &characters = m_story->characters();
    for (const auto &character : characters) {
        // Cleared before reading, so that characters without a stored entry do not keep the actor
        // and photo of an earlier project.
        character->setPhotoPath(QString());
        character->setActor(QString());
    }
    const QVariant root = readSettings(castingProfilePath(), QMetaType::QVariantList, QStringLiteral("castings"));
    if (root.typeId() != QMetaType::QVariantList)
        return;
    // By position: the stored names are not compared with the characters'.
    const QVariantList entries = root.toList();
    // The shorter list decides: with five entries and three characters the last two entries are
    // ignored.
    for (qsizetype i = 0; i < entries.size() && size_t(i) < characters.size(); ++i) {
        TDCharacter &character = *characters[size_t(i)];
        const QString actor = storedString(entries[i].toMap(), QStringLiteral("actor"));
        if (!actor.isNull())
            character.setActor(actor);
        // Set for an entry without an actor too, as the photo's path follows from the character's
        // name alone.
        character.setPhotoPath(photoPathForCharacter(character));
    }
}

// Returns the file's root when it has the wanted type, else an invalid value. A missing file is
// normal for a new project and passes silently; an unreadable one, or one with another root type,
// is moved aside and reported.
QVariant TDProject::readSettings(const QString &path, QMetaType::Type rootType, const QString &what)
{
    QString error;
    const QVariant root = PropertyList::readFile(path, PropertyList::kSmallFileLimit, &error);
    if (root.typeId() == rootType)
        return root;
    const QFileInfo info(path);
    // exists() follows links and is false for one whose target is gone, so the link itself is
    // asked about as well; such a link counts as damaged and not as missing.
    if (!info.exists() && !info.isSymLink())
        return QVariant();
    // The next save would replace it: kept aside instead, where someone can still look into it.
    const QString aside = RegularFile::setAside(path);
    // An empty `aside` means there is no kept copy to name, so the notice leaves that sentence
    // out. An empty `error` means the file was read but its root had another type, and the notice
    // then says what it lacks.
    const QString notice =
        aside.isEmpty()
            ? QStringLiteral("The %1 of “%2” cannot be read (%3), so they start afresh.")
                  .arg(what, name(), error.isEmpty() ? QStringLiteral("it holds no %1").arg(what) : error)
            : QStringLiteral("The %1 of “%2” cannot be read (%3), so they start afresh. The damaged file is kept as "
                             "“%4” in the project's folder.")
                  .arg(what, name(), error.isEmpty() ? QStringLiteral("it holds no %1").arg(what) : error,
                       QFileInfo(aside).fileName());
    SystemLog::write(notice);
    addNotice(notice);
    return QVariant();
}

// Null without a story or a name; the callers take an empty path as "nothing to open".
QString TDProject::storyResource(const QString &name) const
{
    if (!m_story || name.isEmpty())
        return QString();
    return StoryFiles::join(m_story->path() + QLatin1Char('/') + m_story->pathName(), name);
}

QString TDProject::thumbnailBesideMovie(const QString &movieName) const
{
    const QString movie = storyResource(movieName);
    if (movie.isEmpty())
        return QString();
    const QFileInfo info(movie);
    // completeBaseName drops just the last suffix, so "part.one.mov" looks for "part.one.jpg".
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
    const QString jpg = base + QStringLiteral(".jpg");
    // The .png path is returned without a look at the disk, so the result may name a file that is
    // not there.
    return QFileInfo::exists(jpg) ? jpg : base + QStringLiteral(".png");
}

void TDProject::updateThumbnails()
{
    // The constructor with a path makes the three video scenes together, so testing one of them
    // covers all three.
    if (!m_appTrailerScene)
        return;
    m_appTrailerScene->setThumbPath(trailerResource(QStringLiteral("tandrelTrailer"), QStringLiteral("jpg")));
    if (!m_story)
        return;
    m_storyOpeningScene->setThumbPath(thumbnailBesideMovie(m_story->opening()));
    m_storyClosingScene->setThumbPath(thumbnailBesideMovie(m_story->closing()));
}

std::optional<EditedMovie> TDProject::movieTrailer() const
{
    const QString path = trailerResource(QStringLiteral("tandrel"), QStringLiteral("mp4"));
    return path.isEmpty() ? std::nullopt : EditedMovie::fromFile(path);
}

std::optional<EditedMovie> TDProject::openingTrailer() const
{
    const QString path = m_story ? storyResource(m_story->opening()) : QString();
    return path.isEmpty() ? std::nullopt : EditedMovie::fromFile(path);
}

std::optional<EditedMovie> TDProject::closingTrailer() const
{
    // The story's closing plays under the background music only.
    const QString path = m_story ? storyResource(m_story->closing()) : QString();
    std::optional<EditedMovie> movie = path.isEmpty() ? std::nullopt : EditedMovie::fromFile(path);
    if (movie)
        movie->removeSound();
    return movie;
}

// Depends on m_scenes being in time order. A scene's end belongs to its successor: with a
// dedication from 0 to 3 s, the time 3.0 gives the scene after it. Past the last scene's end the
// result is null, as in the closing page's last half second.
TDScene *TDProject::sceneAtStamp(double time) const
{
    for (TDScene *scene : m_scenes)
        if (scene->endStamp() > time)
            return scene;
    return nullptr;
}

// The size is set again after the append, so the target keeps the frame size whatever the source
// measures.
void TDProject::appendMovie(const std::optional<EditedMovie> &source, EditedMovie &target)
{
    if (!source)
        return;
    target.append(*source);
    target.setNaturalSize(kFrameSize);
}

EditedMovie TDProject::emptyMovie(double seconds)
{
    QImage black(kFrameSize, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    black.fill(Qt::black);
    return EditedMovie::still(black, EditedMovie::toUnits(seconds));
}

EditedMovie TDProject::dedicationSegment()
{
    // The picture is plain black; the words come from the dedication scene's text layer, filled in
    // compositeMovie.
    return emptyMovie(kDedicationSeconds);
}

// Gives a silent movie that fills `seconds`: for a 6 s credit, a 9 s recording is cut to its first
// 6 s and a 4 s one is slowed to one and a half times its length. chooseCredits has already passed
// over recordings without any length.
std::optional<EditedMovie> TDProject::movieFrom(const QString &path, double seconds)
{
    std::optional<EditedMovie> file = EditedMovie::fromFile(path);
    if (!file)
        return std::nullopt;
    file->removeSound();
    const qint64 length = EditedMovie::toUnits(seconds);
    EditedMovie fitted;
    if (file->duration() >= length) {
        fitted.append(*file, 0, length);
    } else {
        // A short page plays slower to fill the credit.
        fitted.append(*file);
        fitted.scale(length);
    }
    fitted.setNaturalSize(kFrameSize);
    return fitted;
}

// Adds a segment and its scene together or not at all, so the movie and the scene list stay in
// step. On entry t is the movie's length so far and becomes the scene's start; it moves on last.
// The scene is not owned here: the caller has to keep it alive as long as m_scenes points to it.
void TDProject::place(const std::optional<EditedMovie> &segment, TDScene *scene, EditedMovie &whole, qint64 &t)
{
    if (!segment || segment->duration() <= 0 || !scene)
        return;
    appendMovie(segment, whole);
    scene->setStartStamp(EditedMovie::toSeconds(t));
    scene->setDuration(segment->durationSeconds());
    m_scenes.push_back(scene);
    t += segment->duration();
}

std::vector<TDProject::OpenedRecording> TDProject::openRecordings(const std::vector<QString> &paths)
{
    // Each opening reads the file's header and first packets: a long story's pages are opened
    // side by side on a few threads.
    std::vector<OpenedRecording> opened(paths.size());
    // Fetching and raising the counter is one atomic step, so no two threads open the same path
    // and no further lock is needed.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k = next++; k < paths.size(); k = next++)
            opened[k].movie = EditedMovie::fromFile(paths[k], &opened[k].error);
    };
    // The calling thread works too, so the helpers are one fewer than the threads wanted: eight
    // cores give three helpers, a single core none.
    const int helpers = std::clamp(QThread::idealThreadCount(), 1, 4) - 1;
    std::vector<std::thread> threads;
    // No more threads than paths: for two recordings one helper is started, and the caller takes
    // the other share.
    for (int i = 0; i < helpers && size_t(i + 1) < paths.size(); ++i)
        threads.emplace_back(work);
    work();
    // The helpers use this function's locals by reference, so they have to end before it returns;
    // destroying a thread that was not joined would also end the program.
    for (std::thread &thread : threads)
        thread.join();
    return opened;
}

// Collects paths and names and opens no movie, so the slow part can work from this copy without
// the project or its story. The four lists of recorded pages run in parallel: with pages 0, 2 and
// 5 recorded, slot 1 of each belongs to page 2.
TDProject::CompositionSources TDProject::compositionSources() const
{
    CompositionSources sources;
    sources.trailer = trailerResource(QStringLiteral("tandrel"), QStringLiteral("mp4"));
    if (!m_story)
        return sources;
    sources.opening = storyResource(m_story->opening());
    sources.closing = storyResource(m_story->closing());
    sources.music = m_story->backgroundMusic();
    const TDStory::Scenes &pages = m_story->scenes();
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!isSceneRecorded(*pages[i]))
            continue;
        sources.recordedIndexes.push_back(qsizetype(i));
        sources.recordPaths.push_back(recordPathForIndex(qsizetype(i)));
        sources.faceProfilePaths.push_back(faceProfilePathForIndex(qsizetype(i)));
        const std::vector<SceneCharacter *> &cast = pages[i]->characters();
        // Null marks a page without characters, which chooseCredits passes over.
        sources.firstCharacters.push_back(cast.empty() ? QString() : cast.front()->name());
    }
    for (const auto &character : m_story->characters())
        sources.characters.push_back(character->name());
    for (const QVariantMap &cutscene : m_story->cutscenes())
        sources.cutscenes.push_back(storyResource(cutscene.value(QStringLiteral("file")).toString()));
    if (!m_selectedTextLayout.isNull())
        sources.textLayoutScript = scriptlet(m_selectedTextLayout, QStringLiteral("Trailers/layout"));
    sources.creditStyle = m_creditStyle;
    return sources;
}

// Declaring the moves rules out copies, which fits a bundle of scenes loaded ahead and owned by it
// until compositeMovie takes them over.
TDProject::CompositionFiles::CompositionFiles() = default;
TDProject::CompositionFiles::CompositionFiles(CompositionFiles &&) noexcept = default;
TDProject::CompositionFiles &TDProject::CompositionFiles::operator=(CompositionFiles &&) noexcept = default;
TDProject::CompositionFiles::~CompositionFiles() = default;

// Works from `sources` alone and changes nothing in the project. Files that cannot be opened stay
// empty here; leaving them out and reporting them is left to the composition.
TDProject::CompositionFiles TDProject::openCompositionFiles(const CompositionSources &sources)
{
    CompositionFiles files;
    // Tells this result from a default-made one, which makes compositeMovie open the files itself.
    files.opened = true;
    auto open = [](const QString &path) { return path.isEmpty() ? std::nullopt : EditedMovie::fromFile(path); };
    files.trailer = open(sources.trailer);
    files.opening = open(sources.opening);
    files.closing = open(sources.closing);
    if (files.closing)
        files.closing->removeSound(); // the story's closing plays under the background music only
    files.recordedIndexes = sources.recordedIndexes;
    files.recordings = openRecordings(sources.recordPaths);
    for (const QString &path : sources.faceProfilePaths)
        files.faceProfiles.push_back(TDSceneFaceProfile::read(path));
    // A file named by several cut scenes is opened once. A failed opening is stored as well, so
    // placeCutScenes finds it and does not try again.
    for (const QString &path : sources.cutscenes)
        if (!path.isEmpty() && !files.cutscenes.count(path))
            files.cutscenes[path] = EditedMovie::fromFile(path);
    std::vector<double> durations;
    // Unopened recordings count as 0 s and so drop out of the choice, which keeps it in line with
    // compositeCredit, where they are missing from the list.
    for (const OpenedRecording &recording : files.recordings)
        durations.push_back(recording.movie ? recording.movie->durationSeconds() : 0.0);
    const std::vector<CreditChoice> credits = chooseCredits(sources.characters, sources.firstCharacters, durations);
    const QString style = credits.empty() ? QString() : usableCreditStyle(sources.creditStyle);
    for (size_t k = 0; k < credits.size(); ++k) {
        // Stored under the page's number in the story, not its slot, because compositeCredit looks
        // it up by page.
        files.credits[sources.recordedIndexes[credits[k].recorded]] =
            movieFrom(sources.recordPaths[credits[k].recorded], kCreditSeconds);
        const QString script = creditScript(style, k, credits.size());
        // The script's path is kept beside the scene, so compositeCredit can tell whether the
        // scene still fits the credit at that position.
        files.creditScenes.emplace_back(script, loadedScene<TDCreditScene>(script));
    }
    // A hundred layout pages read from their script hold a window up as long as their movies do.
    if (!sources.textLayoutScript.isEmpty())
        for (const OpenedRecording &recording : files.recordings)
            files.layoutPages.push_back(recording.movie ? loadedScene<TDTextScene>(sources.textLayoutScript) : nullptr);
    // Just the length and the sound format are kept; addMusic hands over the path itself when it
    // lays the pieces.
    if (!sources.music.isEmpty()) {
        const std::unique_ptr<MovieFile> music = MovieFile::open(sources.music, &files.musicError);
        const MovieTrack *sound = music ? music->soundTrack() : nullptr;
        if (sound) {
            // The sound track's own duration comes first, and the whole file's stands in when the
            // track gives none.
            files.musicLength = EditedMovie::toUnits(sound->duration > 0 ? sound->duration : music->duration());
            files.musicFormat = SoundFormat{sound->sampleRate, sound->channels};
        } else if (music) {
            files.musicError = QStringLiteral("it has no sound");
        }
    }
    files.textLayoutScript = sources.textLayoutScript;
    return files;
}

// Turns the result of openRecordings into a usable movie or a page left out. An empty recording
// counts as a failed one, since it would give a scene without length.
std::optional<EditedMovie> TDProject::openRecording(qsizetype index, OpenedRecording opened)
{
    const QString path = recordPathForIndex(index);
    QString error = std::move(opened.error);
    std::optional<EditedMovie> movie = std::move(opened.movie);
    if (movie && movie->duration() <= 0) {
        movie.reset();
        error = QStringLiteral("it is empty");
    }
    if (!movie) {
        // Publishing recomposes on every change of its settings; say it once.
        if (!m_reportedRecordings.contains(path)) {
            m_reportedRecordings.insert(path);
            SystemLog::format("Leaving page %lld out of the movie: its recording cannot be opened (%s).",
                              qlonglong(index + 1), qUtf8Printable(error));
        }
        // Recorded at each composition, unlike the log line, because compositeMovie clears this
        // list at its start.
        m_leftOutPages.emplace_back(index, error);
    } else {
        // Forgetting the page once it opens lets a later failure of the same file be logged again.
        m_reportedRecordings.remove(path);
    }
    return movie;
}

// A cut scene's position is the number of the page it precedes: 0 stands before the first page,
// and a position equal to the page count comes after the last. Several at one position follow the
// story's list order.
void TDProject::placeCutScenes(qsizetype position, const QList<QVariantMap> &cutscenes, CompositionFiles &files,
                               EditedMovie &whole, qint64 &t)
{
    for (const QVariantMap &cutscene : cutscenes) {
        bool numeric = false;
        const qlonglong at = cutscene.value(QStringLiteral("position")).toLongLong(&numeric);
        // A missing or unreadable position converts to 0, so without the flag such a cut scene
        // would land before the first page.
        if (!numeric || at != position)
            continue;
        const QString name = cutscene.value(QStringLiteral("name")).toString();
        SystemLog::format("Inserting cut scene: %s", qUtf8Printable(name));
        const QString file = cutscene.value(QStringLiteral("file")).toString();
        const QString path = storyResource(file);
        std::optional<EditedMovie> movie;
        if (const auto opened = files.cutscenes.find(path); opened != files.cutscenes.end())
            movie = opened->second;
        else if (!path.isEmpty())
            movie = EditedMovie::fromFile(path);
        if (!movie || movie->duration() <= 0)
            continue;
        auto scene = std::make_unique<TDVideoScene>();
        scene->setTitle(name);
        scene->setThumbPath(thumbnailBesideMovie(file));
        place(movie, scene.get(), whole, t);
        // Moving the pointer does not move the scene, so the address that place() put into
        // m_scenes stays good.
        m_composedScenes.push_back(std::move(scene));
    }
}

// Opens and composes in one go on the calling thread.
void TDProject::compositeMovie()
{
    compositeMovie(openCompositionFiles(compositionSources()));
}

void TDProject::compositeMovie(CompositionFiles files)
{
    // Files opened for another state of the story (its pages recorded since) are opened again.
    CompositionSources sources = compositionSources();
    // The lists in `files` are read by slot, so they fit just when both were built from the same
    // recorded pages; with other indexes a page would get its neighbour's recording.
    if (!files.opened || files.recordedIndexes != sources.recordedIndexes)
        files = openCompositionFiles(sources);
    // The bare pointers go before the scenes they point to.
    m_scenes.clear();
    m_composedScenes.clear();
    m_leftOutPages.clear();
    auto whole = std::make_shared<EditedMovie>();
    whole->setNaturalSize(kFrameSize);
    qint64 t = 0;

    if (m_dedicationEnabled && m_dedicationScene) {
        // The dedication's text goes into the front layer when that is a text layer; a scene with
        // another front layer is placed as it is.
        if (!m_dedicationScene->layers().empty())
            if (auto *text = dynamic_cast<TDTextLayer *>(m_dedicationScene->layers().front().get()))
                text->setContent(m_dedication);
        place(dedicationSegment(), m_dedicationScene.get(), *whole, t);
    }
    place(files.trailer, m_appTrailerScene.get(), *whole, t);
    place(files.opening, m_storyOpeningScene.get(), *whole, t);

    std::vector<RecordedPage> recorded;
    if (m_story) {
        const QList<QVariantMap> &cutscenes = m_story->cutscenes();
        const TDStory::Scenes &pages = m_story->scenes();
        const QString &layoutScript = sources.textLayoutScript;
        if (!m_selectedTextLayout.isNull() && layoutScript.isEmpty())
            SystemLog::format("There is no text layout \"%s\"; the pages stand without one.",
                              qUtf8Printable(m_selectedTextLayout));
        const std::vector<qsizetype> &recordedIndexes = sources.recordedIndexes;
        std::vector<OpenedRecording> &opened = files.recordings;
        size_t nextOpened = 0;
        // Goes through unrecorded pages too: cut scenes may stand before them, and their stamps
        // from an earlier composition have to be reset.
        for (size_t i = 0; i < pages.size(); ++i) {
            placeCutScenes(qsizetype(i), cutscenes, files, *whole, t);
            TDRecordScene *page = pages[i].get();
            page->setStartStamp(0);
            page->setDuration(0);
            // Both lists ascend, so one walk pairs them: with recorded pages 0 and 2, page 1
            // matches nothing and page 2 takes slot 1.
            if (nextOpened >= recordedIndexes.size() || recordedIndexes[nextOpened] != qsizetype(i))
                continue;
            page->faceProfile().setFilePath(faceProfilePathForIndex(qsizetype(i)));
            page->faceProfile().setContent(std::move(files.faceProfiles[nextOpened]));
            // The slot moves on even if the recording then fails to open; otherwise every later
            // page would miss its own slot.
            const size_t recordedAt = nextOpened++;
            const std::optional<EditedMovie> movie = openRecording(qsizetype(i), std::move(opened[recordedAt]));
            if (!movie)
                continue;
            appendMovie(movie, *whole);
            const double start = EditedMovie::toSeconds(t);
            const double duration = movie->durationSeconds();
            page->setStartStamp(start);
            page->setDuration(duration);
            // With a layout, a text scene takes the page's place in m_scenes and holds the page as
            // a segment. Its inner composite scene gets the same start and duration as the outer
            // one.
            if (!layoutScript.isEmpty()) {
                std::unique_ptr<TDTextScene> text;
                // The scene loaded ahead fits just while the chosen layout is the one the files
                // were opened for; otherwise one is loaded here.
                if (files.textLayoutScript == layoutScript && recordedAt < files.layoutPages.size())
                    text = std::move(files.layoutPages[recordedAt]);
                if (!text)
                    text = loadedScene<TDTextScene>(layoutScript);
                text->setStartStamp(start);
                text->setDuration(duration);
                text->compositeScene()->setStartStamp(start);
                text->compositeScene()->setDuration(duration);
                text->appendSceneSegment(page);
                text->setTitle(page->title());
                text->setStory(m_story);
                m_scenes.push_back(text.get());
                m_composedScenes.push_back(std::move(text));
            } else {
                m_scenes.push_back(page);
            }
            // Pages that failed to open never get here, so the credits choose among pages that are
            // really in the movie.
            recorded.push_back(RecordedPage{page, qsizetype(i), duration});
            t += movie->duration();
        }
        // Cut scenes that follow the last page.
        placeCutScenes(qsizetype(pages.size()), cutscenes, files, *whole, t);
    }

    // The music starts here, after the pages and the cut scenes behind them, and so runs under the
    // story's closing, the credits and the closing page.
    const qint64 storyEnd = t;
    place(files.closing, m_storyClosingScene.get(), *whole, t);
    compositeCredit(recorded, files, *whole, t);
    addMusic(files, *whole, storyEnd);
    // The new movie is built apart and put in place last, so whoever shares the earlier one, such
    // as a running export, keeps it unchanged.
    m_movie = std::move(whole);
}

// Adds one credit of 6 s for each chosen character and then the closing page. The choice is made
// again from the placed pages, and movies and scenes opened ahead are used where they fit it.
void TDProject::compositeCredit(const std::vector<RecordedPage> &recorded, CompositionFiles &files, EditedMovie &whole,
                                qint64 &t)
{
    struct Credit {
        TDCharacter *character;
        const RecordedPage *source;
        bool stretched;
    };
    std::vector<Credit> credits;
    if (m_story) {
        std::vector<QString> characters, leads;
        std::vector<double> durations;
        for (const auto &character : m_story->characters())
            characters.push_back(character->name());
        // Both lists are filled in step with `recorded`, so the slot chooseCredits returns is
        // valid there as well.
        for (const RecordedPage &page : recorded) {
            const std::vector<SceneCharacter *> &cast = page.page->characters();
            leads.push_back(cast.empty() ? QString() : cast.front()->name());
            durations.push_back(page.duration);
        }
        for (const CreditChoice &choice : chooseCredits(characters, leads, durations))
            credits.push_back(Credit{m_story->characters()[choice.character].get(), &recorded[choice.recorded],
                                     choice.stretched});
    }

    const QString style = credits.empty() ? QString() : usableCreditStyle(m_creditStyle);
    // A project that never chose a style uses the default silently; a chosen one that is missing
    // is logged.
    if (!credits.empty() && !m_creditStyle.isNull() && style != m_creditStyle)
        SystemLog::format("There is no credit style \"%s\"; the credits use \"%s\".", qUtf8Printable(m_creditStyle),
                          qUtf8Printable(kDefaultCreditStyle));
    const size_t count = credits.size();
    for (size_t k = 0; k < count; ++k) {
        const Credit &credit = credits[k];
        const auto opened = files.credits.find(credit.source->index);
        std::optional<EditedMovie> movie = opened != files.credits.end()
                                               ? opened->second
                                               : movieFrom(recordPathForIndex(credit.source->index), kCreditSeconds);
        if (!movie)
            continue;
        appendMovie(movie, whole);
        const QString script = creditScript(style, k, count);
        std::unique_ptr<TDCreditScene> scene;
        // The match is by position and script: if the number of credits has changed, a panoramic
        // credit may now need the _last script where the plain one was loaded.
        if (k < files.creditScenes.size() && files.creditScenes[k].first == script)
            scene = std::move(files.creditScenes[k].second);
        if (!scene)
            scene = loadedScene<TDCreditScene>(script);
        // The ratio is the page's real length over the credit's: a 4 s page shown for 6 s gives
        // about 0.67. movieFrom has slowed the picture by the same proportion.
        if (credit.stretched)
            scene->setStretchRatio(float(credit.source->duration / kCreditSeconds));
        const double start = EditedMovie::toSeconds(t);
        scene->setStartStamp(start);
        scene->compositeScene()->setStartStamp(start);
        scene->setDuration(kCreditSeconds);
        t += movie->duration();
        scene->setTitle(QStringLiteral("Credit %1").arg(credit.character->name()));
        scene->appendSceneSegment(credit.source->page);
        m_scenes.push_back(scene.get());
        m_composedScenes.push_back(std::move(scene));
    }

    // The closing page: its scene lasts 10 s of the 10.5 s, so the very end belongs to none.
    if (m_closingScene) {
        appendMovie(emptyMovie(kClosingPageSeconds), whole);
        m_closingScene->setStartStamp(EditedMovie::toSeconds(t));
        if (m_story)
            m_closingScene->updateText(*m_story);
        m_scenes.push_back(m_closingScene.get());
        // Uses the same conversion as emptyMovie, so t moves by the length the still was made
        // with.
        t += EditedMovie::toUnits(kClosingPageSeconds);
    }
}

// Loops the music from `storyEnd` to the movie's end on a sound track of its own. With 60 s of
// music, a story ending at 100 s and a movie of 250 s, the pieces start at 100, 160 and 220 s, and
// the last is cut to 30 s.
void TDProject::addMusic(const CompositionFiles &files, EditedMovie &whole, qint64 storyEnd)
{
    const QString path = m_story ? m_story->backgroundMusic() : QString();
    if (path.isEmpty())
        return;
    QString error;
    // The length stays at 0 when the file did not open or has no sound; musicError then holds the
    // reason.
    if (files.musicLength <= 0) {
        SystemLog::format("The story's music cannot be played (%s).", qUtf8Printable(files.musicError));
        return;
    }
    const qint64 length = files.musicLength;
    // A blip looped over minutes of movie would be thousands of pieces to mix.
    if (length < kMusicShortest) {
        SystemLog::format("The story's music is too short to loop (%.3f s).", EditedMovie::toSeconds(length));
        return;
    }
    // Laid end to end from the story's end; the last repetition is cut at the movie's end.
    const qint64 end = whole.duration();
    const int track = whole.addSoundTrack();
    qint64 s = storyEnd;
    // Stopping short of the end leaves a rest of at most ten units silent instead of adding a tiny
    // piece.
    while (s + kMusicMinimumPiece < end) {
        const qint64 piece = std::min(length, end - s);
        if (!whole.insertSound(track, path, files.musicFormat, 0, piece, s, &error)) {
            SystemLog::format("The story's music stops early: %s", qUtf8Printable(error));
            // The pieces already laid stay, and since s marks their end, the fade below closes the
            // music where it really stops.
            break;
        }
        s += piece;
    }
    // Nothing was laid, either because the movie ends with the story or because the first piece
    // failed, so there is nothing to fade.
    if (s <= storyEnd)
        return;
    const qint64 fade = EditedMovie::toUnits(kMusicFadeSeconds);
    // The ramp is in movie time and ends with the last piece: music stopping at 250 s fades from
    // 247 s. If it stops within the movie's first 3 s, the ramp starts at 0 so that its start is
    // not negative.
    whole.setGain(track, s > fade ? GainEnvelope::ramp(s - fade, s, 1.0f, 0.0f) : GainEnvelope::ramp(0, s, 1.0f, 0.0f));
}
