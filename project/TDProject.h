#pragma once

#include "platform/movie/EditedMovie.h"
#include "story/faces/TDSceneFaceProfile.h"

#include <QImage>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TDCharacter;
class TDClosingScene;
class TDCreditScene;
class TDRecordScene;
class TDScene;
class TDStory;
class TDTextScene;
class TDVideoScene;

// One user project: its story, the actors cast, the dedication and publishing choices, and the
// folder that keeps everything the user makes ("project.plist", "castings.plist", "photos/",
// "recordings/", "thumbnails/"). A page's files are numbered by its place in the story's page
// list, counted from 0.
//
// Publishing composes the whole movie as an edit of references to its sources (nothing is
// decoded): the dedication, the program's trailer, the story's opening, each page's cut scenes
// and the recorded page, the story's closing without its sound, one credit per character who
// leads a recorded page, the closing page, and the story's music from the story's end with a
// fade over the last 3 s. Beside it stands the timeline of scenes that draw over it.
class TDProject
{
public:
    // The unnamed placeholder of a project still to be named, and the listing's entries: no
    // folder, no fixed scenes.
    TDProject();
    // The project in `path` (ending with "/"): the folder and its three subfolders are made
    // when missing, and the fixed scenes with their scripts; nothing is loaded.
    explicit TDProject(const QString &path);
    ~TDProject();
    TDProject(const TDProject &) = delete;
    TDProject &operator=(const TDProject &) = delete;

    // The folder's own name; empty for the placeholder.
    QString name() const;

    // Not owned: stories belong to the story library. Setting it points the story's pages at
    // this project's recordings.
    TDStory *story() const { return m_story; }
    void setStory(TDStory *story);
    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    QString dedication() const { return m_dedication; }
    void setDedication(const QString &dedication) { m_dedication = dedication; }
    bool dedicationEnabled() const { return m_dedicationEnabled; }
    void setDedicationEnabled(bool enabled) { m_dedicationEnabled = enabled; }
    // Null for none.
    QString selectedTextLayout() const { return m_selectedTextLayout; }
    void setSelectedTextLayout(const QString &layout) { m_selectedTextLayout = layout; }
    // Null means "slide".
    QString creditStyle() const { return m_creditStyle; }
    void setCreditStyle(const QString &style) { m_creditStyle = style; }
    // What the recent-projects list shows; set only by the listing.
    QImage thumbnail() const { return m_thumbnail; }
    void setThumbnail(const QImage &thumbnail) { m_thumbnail = thumbnail; }
    // Set by the listing on a project it shows that cannot be opened as it stands (its folder's
    // name), with what the user can do about it; empty for every other project.
    QString listingProblem() const { return m_listingProblem; }
    void setListingProblem(const QString &problem) { m_listingProblem = problem; }
    // What opening and loading found damaged and set aside, one sentence each, for the family
    // to be told once; taking them empties the list.
    void addNotice(const QString &notice) { m_notices.append(notice); }
    QStringList takeNotices() { return std::exchange(m_notices, {}); }

    QString photoesPath() const;
    QString recordingsPath() const;
    QString thumbnailsPath() const;
    QString castingProfilePath() const;
    QString projectProfilePath() const;
    // "photos/<name>.png"; empty when the character's name is not one plain file name, so a
    // story cannot make the castings window write outside the project.
    QString photoPathForCharacter(const TDCharacter &character) const;
    // "recordings/<n>.mov" and "recordings/<n>.plist" for a page of the project's story;
    // empty for a page the story does not list.
    QString recordPathForScene(const TDRecordScene &scene) const;
    QString faceProfilePathForScene(const TDRecordScene &scene) const;
    QString recordPathForIndex(qsizetype index) const;
    QString faceProfilePathForIndex(qsizetype index) const;
    // The spoken word among the story's word sounds; empty without a story or when the word is
    // not one plain file name.
    QString soundPath(const QString &word) const;
    bool isSceneRecorded(const TDRecordScene &scene) const;
    // The page's place in the story's pages from 0, or -1.
    qsizetype indexOfScene(const TDRecordScene &scene) const;

    // The longest dedication kept, in characters: far more than a page shows, and small enough
    // that "project.plist" always stays within what its readers take.
    static constexpr qsizetype kMaximumDedicationLength = 20000;
    // Writes "project.plist" as a whole (the old file stays when writing fails). A project
    // without a story is not saved, nor one whose file would be larger than its readers take.
    // False with the reason on failure, which is also logged.
    bool save(QString *error = nullptr);
    // Sets the four settings from "project.plist"; a missing or damaged file gives the
    // defaults (no dedication, off, no layout, no credit style), and a damaged one is set
    // aside with a notice. The story is not touched.
    void load();
    // The story name kept in "project.plist", read without loading anything else.
    QString savedStoryName() const;
    static QString savedStoryNameAt(const QString &projectProfilePath);

    // The fixed scenes of the whole movie, reused by every composition; null for the
    // placeholder and the listing's entries.
    TDScene *dedicationScene() const { return m_dedicationScene.get(); }
    TDVideoScene *appTrailerScene() const { return m_appTrailerScene.get(); }
    TDVideoScene *storyOpeningScene() const { return m_storyOpeningScene.get(); }
    TDVideoScene *storyClosingScene() const { return m_storyClosingScene.get(); }
    TDClosingScene *closingScene() const { return m_closingScene.get(); }
    // The thumbnails of the trailer and of the story's opening and closing; after setStory().
    void updateThumbnails();
    // The program's trailer, the story's opening, and its closing without sound; nothing when
    // the file is missing or no movie.
    std::optional<EditedMovie> movieTrailer() const;
    std::optional<EditedMovie> openingTrailer() const;
    std::optional<EditedMovie> closingTrailer() const;

    // Rebuilds movie() and scenes() from the story, the recordings and the settings.
    void compositeMovie();
    // The same in two halves, so that the slow half (opening every movie file, reading the
    // composition's own scenes) can run on another thread: compositionSources() and
    // compositeMovie(files) on the main thread, openCompositionFiles() on any thread, reading
    // nothing of the project but the sources it is given. What the files were read for and
    // the project no longer holds (a page recorded, a choice changed since) is read again.
    struct CompositionSources {
        QString trailer, opening, closing, music;
        std::vector<qsizetype> recordedIndexes;
        std::vector<QString> recordPaths;      // of recordedIndexes
        std::vector<QString> faceProfilePaths; // of recordedIndexes
        std::vector<QString> firstCharacters;  // the name leading each recorded page, "" for none
        std::vector<QString> characters;       // the story's, in order
        std::vector<QString> cutscenes;        // the cut scenes' movie paths, "" when none
        QString textLayoutScript;              // "" without a layout
        QString creditStyle;                   // as chosen, null for the default
    };
    struct OpenedRecording {
        std::optional<EditedMovie> movie;
        QString error;
    };
    struct CompositionFiles {
        std::optional<EditedMovie> trailer, opening, closing;
        std::vector<qsizetype> recordedIndexes;
        std::vector<OpenedRecording> recordings; // of recordedIndexes
        std::vector<TDSceneFaceProfile::Content> faceProfiles; // of recordedIndexes
        std::map<QString, std::optional<EditedMovie>> cutscenes;
        std::map<qsizetype, std::optional<EditedMovie>> credits; // by page, fitted to a credit
        qint64 musicLength = 0; // its sound's length; 0 when it cannot be played
        SoundFormat musicFormat;
        QString musicError;
        // The composition's own scenes read from their scripts: a layout page per recorded
        // page (null where the page's movie did not open), and the credits in order, each
        // beside the script it was read from. One whose script is no longer the one the
        // composition takes is read again.
        std::vector<std::unique_ptr<TDTextScene>> layoutPages; // of recordedIndexes
        QString textLayoutScript;                              // what layoutPages were read from
        std::vector<std::pair<QString, std::unique_ptr<TDCreditScene>>> creditScenes;
        bool opened = false; // false: compositeMovie(files) opens what it needs itself

        CompositionFiles();
        CompositionFiles(CompositionFiles &&) noexcept;
        CompositionFiles &operator=(CompositionFiles &&) noexcept;
        ~CompositionFiles();
    };
    CompositionSources compositionSources() const;
    static CompositionFiles openCompositionFiles(const CompositionSources &sources);
    void compositeMovie(CompositionFiles files);
    // The composed movie; null until composed, and after the publish window lets it go. Readers
    // keep their own reference, so a new composition never frees a movie in use.
    std::shared_ptr<const EditedMovie> movie() const { return m_movie; }
    void setMovie(std::shared_ptr<const EditedMovie> movie) { m_movie = std::move(movie); }
    // The timeline in time order. The pages and fixed scenes in it are shared with the story
    // and the project; the text, credit and cut scenes belong to the composition.
    const std::vector<TDScene *> &scenes() const { return m_scenes; }
    // The first scene whose end lies after `time`; null at and past the end of the last one.
    TDScene *sceneAtStamp(double time) const;
    TDScene *firstScene() const { return sceneAtStamp(0); }

    // `source`, whole, at the end of `target`; nothing without a source.
    static void appendMovie(const std::optional<EditedMovie> &source, EditedMovie &target);
    // A silent movie of one black 640 by 480 frame.
    static EditedMovie emptyMovie(double seconds);
    static EditedMovie dedicationSegment();
    // The file's video without sound, its first `seconds`, or all of it slowed to that length.
    static std::optional<EditedMovie> movieFrom(const QString &path, double seconds);

    // One entry per character of the story, in story order: its name and actor.
    bool saveCastings(QString *error = nullptr);
    // Clears every character's actor and photo, then applies the entries by position. A
    // damaged file is set aside, with a notice, before a save can replace it.
    void loadCastings();

    // The recorded pages that the last composition left out because their movie cannot be
    // read, by index, with the reason in words.
    const std::vector<std::pair<qsizetype, QString>> &leftOutPages() const { return m_leftOutPages; }

private:
    struct RecordedPage {
        TDRecordScene *page;
        qsizetype index;
        double duration;
    };

    // A settings file's root when it is of `rootType`; a file there that is not is set aside
    // with a notice. Invalid then, and when there is no file.
    QVariant readSettings(const QString &path, QMetaType::Type rootType, const QString &what);
    // The story's resource folder joined with a name the story gives; empty when it has none
    // or the name would leave the folder.
    QString storyResource(const QString &name) const;
    // name.jpg beside the movie, else name.png.
    QString thumbnailBesideMovie(const QString &movieName) const;
    static std::vector<OpenedRecording> openRecordings(const std::vector<QString> &paths);
    std::optional<EditedMovie> openRecording(qsizetype index, OpenedRecording opened);
    void placeCutScenes(qsizetype position, const QList<QVariantMap> &cutscenes, CompositionFiles &files,
                        EditedMovie &whole, qint64 &t);
    void place(const std::optional<EditedMovie> &segment, TDScene *scene, EditedMovie &whole, qint64 &t);
    void compositeCredit(const std::vector<RecordedPage> &recorded, CompositionFiles &files, EditedMovie &whole,
                         qint64 &t);
    void addMusic(const CompositionFiles &files, EditedMovie &whole, qint64 storyEnd);

    TDStory *m_story = nullptr;
    QString m_path;
    QString m_dedication;
    bool m_dedicationEnabled = false;
    QString m_selectedTextLayout;
    QString m_creditStyle;
    QImage m_thumbnail;
    QString m_listingProblem;
    QStringList m_notices;
    std::vector<std::pair<qsizetype, QString>> m_leftOutPages;
    std::unique_ptr<TDScene> m_dedicationScene;
    std::unique_ptr<TDVideoScene> m_appTrailerScene;
    std::unique_ptr<TDVideoScene> m_storyOpeningScene;
    std::unique_ptr<TDVideoScene> m_storyClosingScene;
    std::unique_ptr<TDClosingScene> m_closingScene;
    std::shared_ptr<const EditedMovie> m_movie;
    std::vector<TDScene *> m_scenes;
    std::vector<std::unique_ptr<TDScene>> m_composedScenes;
    QSet<QString> m_reportedRecordings; // unopenable page movies already logged
};
