#pragma once

#include "story/library/TDCharacter.h"
#include "story/scenes/SceneStory.h"
#include "story/scenes/TDRecordScene.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

// One story: its text fields, characters, pages, cut scenes and publishing movies, and where
// its files lie. Characters and pages point back to it without owning it.
class TDStory final : public SceneStory
{
public:
    using Characters = std::vector<std::unique_ptr<TDCharacter>>;
    using Scenes = std::vector<std::unique_ptr<TDRecordScene>>;

    TDStory() = default;
    TDStory(const TDStory &) = delete;
    TDStory &operator=(const TDStory &) = delete;

    // The readers and the character assignment are defined in TDStory.cpp over TDStoryXMLReader.
    // Reads the story XML file at `path`: `path` becomes its folder, `pathName` the file's
    // name without extension. Never fails; unreadable data gives a story without pages.
    static std::unique_ptr<TDStory> storyWithContentsOfFile(const QString &path);
    // Reads a downloaded story XML; `fromPath` is its address without the extension, whose
    // folder (ending with "/") becomes `path` and whose last component `pathName`.
    static std::unique_ptr<TDStory> storyWithXMLData(const QByteArray &data, const QString &fromPath);
    // Gives every page, in place of the character names it read, the story's characters of
    // those names; names the story does not list are dropped.
    void assignCharacters();

    // The first character with exactly this name, or null.
    TDCharacter *getCharacterWithName(const QString &name) const override;

    QString version() const { return m_version; }
    void setVersion(const QString &version) { m_version = version; }
    // The folder that holds the story XML file.
    QString path() const override { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    QString synopsis() const { return m_synopsis; }
    void setSynopsis(const QString &synopsis) { m_synopsis = synopsis; }
    QString author() const override { return m_author; }
    void setAuthor(const QString &author) { m_author = author; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString illustrator() const override { return m_illustrator; }
    void setIllustrator(const QString &illustrator) { m_illustrator = illustrator; }
    QString reader() const override { return m_reader; }
    void setReader(const QString &reader) { m_reader = reader; }
    QString readingLevel() const { return m_readingLevel; }
    void setReadingLevel(const QString &level) { m_readingLevel = level; }
    QString wordsCount() const { return m_wordsCount; }
    void setWordsCount(const QString &count) { m_wordsCount = count; }
    const Characters &characters() const { return m_characters; }
    void setCharacters(Characters characters) { m_characters = std::move(characters); }
    void appendCharacter(std::unique_ptr<TDCharacter> character) { m_characters.push_back(std::move(character)); }
    // A page's place in this list is its page index everywhere.
    const Scenes &scenes() const { return m_scenes; }
    qsizetype pagePosition(const TDScene *page) const override;
    void setScenes(Scenes scenes) { m_scenes = std::move(scenes); }
    void appendScene(std::unique_ptr<TDRecordScene> scene) { m_scenes.push_back(std::move(scene)); }
    // Every attribute of a `cutscene` element, plus "position" (an integer).
    const QList<QVariantMap> &cutscenes() const { return m_cutscenes; }
    void setCutscenes(const QList<QVariantMap> &cutscenes) { m_cutscenes = cutscenes; }
    void appendCutscene(const QVariantMap &cutscene) { m_cutscenes.append(cutscene); }
    // The story XML file name without its extension, also the name of the resource folder.
    QString pathName() const override { return m_pathName; }
    void setPathName(const QString &name) { m_pathName = name; }
    // The current project's folder, ending with a separator.
    QString recordPath() const override { return m_recordPath; }
    void setRecordPath(const QString &path) { m_recordPath = path; }
    QString opening() const { return m_opening; }
    void setOpening(const QString &opening) { m_opening = opening; }
    QString closing() const { return m_closing; }
    void setClosing(const QString &closing) { m_closing = closing; }
    QString backgroundMusic() const { return m_backgroundMusic; }
    void setBackgroundMusic(const QString &path) { m_backgroundMusic = path; }
    // The cover: the picture set, else the one at thumbnailPath() read at each call (the
    // library keeps only paths, so many stories cost little until their covers are shown).
    QImage thumbnail() const;
    void setThumbnail(const QImage &thumbnail) { m_thumbnail = thumbnail; }
    QString thumbnailPath() const { return m_thumbnailPath; }
    void setThumbnailPath(const QString &path) { m_thumbnailPath = path; }

private:
    QString m_version;
    QString m_path;
    QString m_synopsis;
    QString m_author;
    QString m_name;
    QString m_illustrator;
    QString m_reader;
    QString m_readingLevel;
    QString m_wordsCount;
    Characters m_characters;
    Scenes m_scenes;
    QList<QVariantMap> m_cutscenes;
    QString m_pathName;
    QString m_recordPath;
    QString m_opening;
    QString m_closing;
    QString m_backgroundMusic;
    QImage m_thumbnail;
    QString m_thumbnailPath;
};
