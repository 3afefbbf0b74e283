#pragma once

#include <QImage>
#include <QString>

class TDCharacter;
class TDRecordScene;
class TDStory;

// One user project: its story, the actors cast, the dedication and publishing choices, and the
// folder that keeps everything the user makes ("project.plist", "castings.plist", "photos/",
// "recordings/", "thumbnails/"). A page's files are numbered by its place in the story's page
// list, counted from 0.
class TDProject
{
public:
    // The unnamed placeholder of a project still to be named, and the listing's entries: no
    // folder is made.
    TDProject();
    // The project in `path` (ending with "/"): the folder and its three subfolders are made
    // when missing; nothing is loaded.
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

    // Writes "project.plist" as a whole (the old file stays when writing fails). A project
    // without a story is not saved. False with the reason on failure, which is also logged.
    bool save(QString *error = nullptr);
    // Sets the four settings from "project.plist"; a missing or damaged file gives the
    // defaults (no dedication, off, no layout, no credit style). The story is not touched.
    void load();
    // The story name kept in "project.plist", read without loading anything else.
    QString savedStoryName() const;
    static QString savedStoryNameAt(const QString &projectProfilePath);

    // One entry per character of the story, in story order: its name and actor.
    bool saveCastings(QString *error = nullptr);
    // Clears every character's actor and photo, then applies the entries by position.
    void loadCastings();

private:
    TDStory *m_story = nullptr;
    QString m_path;
    QString m_dedication;
    bool m_dedicationEnabled = false;
    QString m_selectedTextLayout;
    QString m_creditStyle;
    QImage m_thumbnail;
};
