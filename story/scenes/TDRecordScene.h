#pragma once

#include "story/scenes/TDScene.h"
#include "story/faces/TDSceneFaceProfile.h"

#include <QRectF>
#include <QStringList>

#include <cstdint>
#include <vector>

class SceneCharacter;

// A story page that the user records. Besides its layers it keeps the page's characters, where
// the actor's face belongs when nothing better is known, the colour the face is tinted to, the
// page's sample reading and where its recording lies in the project.
class TDRecordScene : public TDScene
{
public:
    using TDScene::TDScene;

    // The page's movie: the story's record path, "recordings/", the page's place counted from
    // 0, ".mov". Empty when the page has no story, its story does not list it, or the story
    // has no record path yet.
    QString recordPath() const;
    bool isRecorded() const;
    // True when a layer is a process layer, which draws the layers before it inside itself.
    bool containsProcessLayer() const;
    // True when a process layer hosts a page with a layer that takes the actor's face: that page
    // places the face inside the process layer, which moves it with everything else there, so
    // the face keeps the camera's own placement. A process layer around artwork alone leaves the
    // face to this page.
    bool placesFaceInsideProcessLayer() const;
    // Readies every face-carrying image layer for a new actor: its face image cleared, its face
    // rectangle that of its character (the one the layer names, else the page's first), and
    // its node marked for redisplay. Stops at the first such layer when the page has no characters.
    void updateCharacters();
    // The first of the page's characters with the name, else the story's, else null.
    SceneCharacter *getCharacterWithName(const QString &name) const;
    // No live path uses these three: a face rectangle per character is not kept.
    QRectF getCharacterFaceRect(const QString &name) const;
    SceneCharacter *characterHitTest(const QPointF &point) const;
    // Replaces the page's first character of the same name, or appends the character.
    void replaceCharacter(SceneCharacter *character);
    // The first character's name and picture stand for the page.
    QString title() const override;
    QString imagePath() const override;
    // The page's data among the story XML's elements inside its `scene` element.
    void didStartElement(const QString &elementName, const XmlAttributes &attributes) override;
    void parserDidStartElement(const QString &elementName, const XmlAttributes &attributes) override;
    void generateThumbnail() override;
    // Also lays out the page inside each process layer, at the origin of the same size.
    void updateLayout(double time, const QRectF &bounds) override;
    // Also plays the page inside each process layer on this page's local time, so artwork
    // drawn inside one keeps moving.
    void update(double time) override;
    TDRecordScene *carriedPage() override { return this; }
    TDRecordScene *facePage() override { return this; }

    // The page's characters once the story has been read; not owned.
    const std::vector<SceneCharacter *> &characters() const { return m_characters; }
    void setCharacters(std::vector<SceneCharacter *> characters) { m_characters = std::move(characters); }
    // The names the story XML gives while it is read; the story turns them into characters.
    QStringList characterNames() const { return m_characterNames; }
    void setCharacterNames(const QStringList &names) { m_characterNames = names; }
    // Page fractions, y counted up from the bottom edge; zero when the story gives none.
    QRectF defaultFaceRect() const { return m_defaultFaceRect; }
    void setDefaultFaceRect(const QRectF &rect) { m_defaultFaceRect = rect; }
    // The face track the recording makes and its placement keyframes; its file path is set by
    // the recording side.
    TDSceneFaceProfile &faceProfile() { return m_faceProfile; }
    const TDSceneFaceProfile &faceProfile() const { return m_faceProfile; }
    // 0xFFRRGGBB from the page's face layer, 0 when it has none.
    std::uint32_t faceColorKey() const { return m_faceColorKey; }
    void setFaceColorKey(std::uint32_t key) { m_faceColorKey = key; }
    bool characterLoaded() const { return m_characterLoaded; }
    void setCharacterLoaded(bool loaded) { m_characterLoaded = loaded; }
    // A file of samplesPath(); empty when the page has none.
    QString sampleFile() const { return m_sampleFile; }
    void setSampleFile(const QString &file) { m_sampleFile = file; }
    // The sample's word timings as the story writes them.
    QStringList sampleStamps() const { return m_sampleStamps; }
    void setSampleStamps(const QStringList &stamps) { m_sampleStamps = stamps; }

    // The "colorize" value of a face layer as a colour key: six hexadecimal digits, with or
    // without "0x", give 0xFF000000 | the number; no digits give 0xFF000000.
    static std::uint32_t colorKeyFromText(const QString &text);

protected:
    // A page takes image, stamp, face and process layers, and no text.
    std::unique_ptr<TDLayer> makeLayer(const QString &type, const XmlAttributes &attributes) override;

private:
    std::vector<SceneCharacter *> m_characters;
    QStringList m_characterNames;
    QRectF m_defaultFaceRect;
    TDSceneFaceProfile m_faceProfile;
    std::uint32_t m_faceColorKey = 0;
    bool m_characterLoaded = false;
    QString m_sampleFile;
    QStringList m_sampleStamps;
};
