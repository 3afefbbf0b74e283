#pragma once

#include <QImage>
#include <QString>

class TDStory;

// One character of a story and the person cast to play it.
class TDCharacter
{
public:
    TDCharacter() = default;
    TDCharacter(const TDCharacter &) = delete;
    TDCharacter &operator=(const TDCharacter &) = delete;

    // The key by which pages and projects refer to the character.
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // The character's artwork; a download address for a catalogue story.
    QString imagePath() const { return m_imagePath; }
    void setImagePath(const QString &path) { m_imagePath = path; }
    // As the story XML writes it, not joined with the story folder.
    QString creditImagePath() const { return m_creditImagePath; }
    void setCreditImagePath(const QString &path) { m_creditImagePath = path; }
    // The thumbnail is the one in localThumbImage; the stored value is kept but never shown.
    QImage thumbImage() const { return m_localThumbImage; }
    void setThumbImage(const QImage &image) { m_thumbImage = image; }
    QImage faceImage() const { return m_faceImage; }
    void setFaceImage(const QImage &image) { m_faceImage = image; }
    QImage colorizedFaceImage() const { return m_colorizedFaceImage; }
    void setColorizedFaceImage(const QImage &image) { m_colorizedFaceImage = image; }
    QString actor() const { return m_actor; }
    void setActor(const QString &actor) { m_actor = actor; }
    QString photoPath() const { return m_photoPath; }
    void setPhotoPath(const QString &path) { m_photoPath = path; }
    // The story the character belongs to; not owned.
    TDStory *story() const { return m_story; }
    void setStory(TDStory *story) { m_story = story; }
    QImage localThumbImage() const { return m_localThumbImage; }
    void setLocalThumbImage(const QImage &image) { m_localThumbImage = image; }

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
};
