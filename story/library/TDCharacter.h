#pragma once

#include "story/library/RetriedDownload.h"
#include "story/scenes/SceneCharacter.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

class TDApplicationShell;
class TDStory;

// One character of a story and the person cast to play it.
class TDCharacter final : public SceneCharacter
{
public:
    TDCharacter() = default;
    TDCharacter(const TDCharacter &) = delete;
    TDCharacter &operator=(const TDCharacter &) = delete;

    // The key by which pages and projects refer to the character.
    QString name() const override { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // The character's artwork; a download address for a catalogue story.
    QString imagePath() const override { return m_imagePath; }
    void setImagePath(const QString &path) { m_imagePath = path; }
    // As the story XML writes it, not joined with the story folder.
    QString creditImagePath() const { return m_creditImagePath; }
    void setCreditImagePath(const QString &path) { m_creditImagePath = path; }
    // The thumbnail, loaded or downloaded on first use: a web address starts a download and
    // gives a null image until it arrives; a file is loaded at once. The stored value of the
    // setter is kept but never shown.
    QImage thumbImage();
    void setThumbImage(const QImage &image) { m_thumbImage = image; }
    QImage faceImage() const { return m_faceImage; }
    void setFaceImage(const QImage &image) { m_faceImage = image; }
    QImage colorizedFaceImage() const { return m_colorizedFaceImage; }
    void setColorizedFaceImage(const QImage &image) { m_colorizedFaceImage = image; }
    QString actor() const override { return m_actor; }
    void setActor(const QString &actor) { m_actor = actor; }
    QString photoPath() const { return m_photoPath; }
    void setPhotoPath(const QString &path) { m_photoPath = path; }
    // The story the character belongs to; not owned.
    TDStory *story() const { return m_story; }
    void setStory(TDStory *story) { m_story = story; }
    QImage localThumbImage() const { return m_localThumbImage; }
    void setLocalThumbImage(const QImage &image) { m_localThumbImage = image; }
    // The running thumbnail download, or null.
    TDDownloader *imageDownloader() const { return m_thumbnailDownload.downloader(); }

    // Whether the thumbnail has settled: it is there, the character has no image, its file was
    // tried, or its download was given up. The stories window shows the character list again
    // once every character of a story has settled.
    bool isThumbnailSettled() const;
    // A thumbnail download that was given up gets a fresh round of attempts at the next
    // thumbImage(): the stories window does this each time it is shown again.
    void retryThumbnail();

    // Where the stories window is told that a thumbnail has settled; not owned, may be null.
    void setApplicationShell(TDApplicationShell *shell) { m_shell = shell; }

    // The thumbnail download's reports.
    void connectionImageFinish(const QByteArray &data);
    void connectionImageError(const TDDownloader::Error &error);

    // colorizedFaceImage becomes faceImage; the colour is not used.
    void colorize(std::uint32_t color);

private:
    QString m_name;
    QString m_imagePath;
    QString m_creditImagePath;
    QImage m_thumbImage;
    QImage m_faceImage;
    QImage m_colorizedFaceImage;
    QString m_actor;
    QString m_photoPath;
    TDStory *m_story = nullptr;
    QImage m_localThumbImage;

    // A failed attempt: retried after a pause, or given up and reported as settled.
    void thumbnailAttemptFailed();
    void reportThumbnailSettled();

    TDApplicationShell *m_shell = nullptr;
    RetriedDownload m_thumbnailDownload{TDDownloader::Kind::Picture};
    bool m_localThumbnailTried = false;
    bool m_thumbnailGivenUp = false;
};
