/*
 * A recordable story page: it reads its script's characters, sample and layers, finds its
 * recording on disk and keeps its characters' faces and artwork in step. When the script reaches a
 * process layer, the layers read so far move into an inner page owned by a composite, which the
 * process layer then shows. Update and layout therefore go first to this page's own layers and
 * from there, through each process layer, to the inner page.
 */
#include "story/scenes/TDRecordScene.h"

#include "platform/layertree/LayerNode.h"
#include "platform/NumberText.h"
#include "platform/layertree/LayerTransaction.h"
#include "story/layers/StoryFiles.h"
#include "story/scenes/SceneCharacter.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/layers/TDImageLayer.h"
#include "story/layers/TDProcessLayer.h"

#include <QFileInfo>

#include <algorithm>

// The file is named after the page's place in the story, so the page at position 2 with the
// project folder "/p/" uses "/p/recordings/2.mov". Moving a page to another position makes it
// refer to another file. The result is empty without a story, a project folder or a listed
// position.
QString TDRecordScene::recordPath() const
{
    const SceneStory *owner = story();
    const qsizetype position = positionInStory();
    if (!owner || owner->recordPath().isEmpty() || position < 0)
        return QString();
    return QStringLiteral("%1recordings/%2.mov").arg(owner->recordPath()).arg(position);
}

bool TDRecordScene::isRecorded() const
{
    const QString path = recordPath();
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool TDRecordScene::containsProcessLayer() const
{
    return std::any_of(layers().begin(), layers().end(),
                       [](const auto &layer) { return dynamic_cast<const TDProcessLayer *>(layer.get()); });
}

// Looks through the source pages of each process layer and asks their layers directly. A true
// result makes FaceMapping::estimate return the identity, so the face is not scaled and shifted by
// the page as well as by the layer.
bool TDRecordScene::placesFaceInsideProcessLayer() const
{
    for (const auto &layer : layers()) {
        const auto *process = dynamic_cast<const TDProcessLayer *>(layer.get());
        if (!process || !process->sourceScene())
            continue;
        for (const TDRecordScene *hosted : process->sourceScene()->sourceScenes()) {
            for (const auto &inner : hosted->layers()) {
                if (inner->requiresFace())
                    return true;
            }
        }
    }
    return false;
}

void TDRecordScene::updateCharacters()
{
    for (const auto &layer : layers()) {
        auto *image = dynamic_cast<TDImageLayer *>(layer.get());
        if (!image || !image->requiresFace())
            continue;
        // The old picture is dropped before the character is looked up, so a previous actor's face
        // does not stay on the layer.
        image->setFaceImage(QImage());
        SceneCharacter *character = getCharacterWithName(image->characterName());
        // A name that is found nowhere falls back to the page's first character.
        if (!character && !m_characters.empty())
            character = m_characters.front();
        if (!character)
            return;
        image->setFaceRect(getCharacterFaceRect(character->name()));
        if (LayerNode *node = image->graphicLayer())
            node->setNeedsDisplay();
    }
}

// The page's own characters win over the story's, so a character replaced on this page is found
// before one of the same name in the story.
SceneCharacter *TDRecordScene::getCharacterWithName(const QString &name) const
{
    for (SceneCharacter *character : m_characters) {
        if (character->name() == name)
            return character;
    }
    return story() ? story()->getCharacterWithName(name) : nullptr;
}

QRectF TDRecordScene::getCharacterFaceRect(const QString &) const
{
    return QRectF();
}

SceneCharacter *TDRecordScene::characterHitTest(const QPointF &) const
{
    return nullptr;
}

void TDRecordScene::replaceCharacter(SceneCharacter *character)
{
    // The loop takes a reference to the stored pointer, so the new character lands in the same
    // slot. The order matters, since the title, the image path and the credit line all use the
    // first character.
    for (SceneCharacter *&existing : m_characters) {
        if (existing->name() == character->name()) {
            existing = character;
            return;
        }
    }
    // A name not yet on the page is added at the end.
    m_characters.push_back(character);
}

QString TDRecordScene::title() const
{
    return m_characters.empty() ? QString() : m_characters.front()->name();
}

QString TDRecordScene::imagePath() const
{
    return m_characters.empty() ? QString() : m_characters.front()->imagePath();
}

void TDRecordScene::didStartElement(const QString &elementName, const XmlAttributes &attributes)
{
    if (elementName == u"character") {
        // Only the name is kept here; the characters themselves are kept in a separate list of
        // pointers.
        if (attributes.contains(QStringLiteral("name")))
            m_characterNames.append(attributes.value(QStringLiteral("name")));
        // Without a size the default rectangle stays as it was, and a later character with a size
        // replaces the rectangle of an earlier one.
        if (attributes.contains(QStringLiteral("s"))) {
            // The story gives the face square's top-left corner with y from the top; the page
            // keeps its bottom-left corner with y from the bottom.
            const double s = NumberText::toFloat(attributes.value(QStringLiteral("s")));
            const double x = NumberText::toFloat(attributes.value(QStringLiteral("x")));
            const double y = NumberText::toFloat(attributes.value(QStringLiteral("y")));
            // For s 0.2, x 0.3 and y 0.1 the bottom edge is 1 - (0.1 + 0.2) = 0.7, giving a square
            // from (0.3, 0.7) to (0.5, 0.9).
            m_defaultFaceRect = QRectF(x, 1.0 - (y + s), s, s);
        }
    } else if (elementName == u"sample") {
        // A sample outside the story's Samples folder counts as none.
        const QString file = attributes.value(QStringLiteral("file"));
        m_sampleFile = StoryFiles::staysInside(file) ? file : QString();
        if (attributes.contains(QStringLiteral("timing"))) {
            // The split keeps empty parts, so two spaces in a row add an empty stamp. Stamps from
            // several sample elements add up, while the file is that of the last one.
            for (const QString &stamp : attributes.value(QStringLiteral("timing")).split(QLatin1Char(' ')))
                m_sampleStamps.append(stamp);
        }
    }
}

std::uint32_t TDRecordScene::colorKeyFromText(const QString &text)
{
    // Forces the top byte to 255 whatever the text held: a parsed value of 0x0000FF80 becomes
    // 0xFF00FF80.
    return NumberText::hexToUInt32(text) | 0xFF000000u;
}

std::unique_ptr<TDLayer> TDRecordScene::makeLayer(const QString &type, const XmlAttributes &attributes)
{
    // The color is kept on the page as well as passed on in the attributes; with several colorized
    // face layers the last one read sets it.
    if (type == u"face" && attributes.contains(QStringLiteral("colorize")))
        m_faceColorKey = colorKeyFromText(attributes.value(QStringLiteral("colorize")));
    if (type == u"image" || type == u"stamp" || type == u"face")
        return newLayer(type, attributes);
    return nullptr;
}

void TDRecordScene::parserDidStartElement(const QString &elementName, const XmlAttributes &attributes)
{
    // While a layer is being read, even an element that looks like a process layer goes to the
    // base class as part of that layer.
    if (m_parsingLayer || elementName != u"layer" || attributes.value(QStringLiteral("type")) != u"process") {
        TDScene::parserDidStartElement(elementName, attributes);
        return;
    }
    // Each process layer holds the one before it, so a run of them nests as deep as it is
    // long; past the limit one is left out like a layer of an unknown type.
    int depth = 1;
    for (const auto &layer : layers()) {
        if (const auto *process = dynamic_cast<const TDProcessLayer *>(layer.get()))
            depth = std::max(depth, process->nestingDepth() + 1);
    }
    const std::shared_ptr<SceneScriptLimits> &limits = scriptLimits();
    if (depth > SceneScriptLimits::maximumProcessDepth) {
        limits->refuseProcessDepth();
        return;
    }
    // Both limits are checked before anything moves, so a refused process layer leaves the layers
    // already read on this page.
    if (!limits->admitLayer())
        return;
    // Every layer read so far moves, in order, into a page of its own that the process layer
    // draws; the layers after it are drawn above it.
    auto inner = std::make_unique<TDRecordScene>();
    // Taking the layers empties this page's list, so the process layer appended below becomes its
    // first entry and later layers stack above it.
    inner->setLayers(takeLayers());
    auto composite = std::make_shared<TDCompositeScene>();
    composite->adoptSourceScene(std::move(inner));
    auto process = std::make_unique<TDProcessLayer>();
    process->setNestingDepth(depth);
    process->setScriptLimits(limits);
    process->setSourceScene(std::move(composite));
    // The pointer is stored before ownership moves to the layer list; the layer itself stays where
    // it is, so the pointer remains valid while its inner elements are read.
    m_parsingLayer = process.get();
    appendLayer(std::move(process));
}

void TDRecordScene::generateThumbnail()
{
}

// Gives each existing node the page's bounds and each layer the time since the page's start. All
// node changes of the pass, including those of inner pages, happen while one transaction is open.
void TDRecordScene::updateLayout(double time, const QRectF &bounds)
{
    LayerTransaction transaction;
    for (const auto &layer : layers()) {
        if (LayerNode *node = layer->graphicLayer())
            node->setFrame(bounds);
        layer->updateLayout(time - startStamp());
        if (auto *process = dynamic_cast<TDProcessLayer *>(layer.get())) {
            // The inner page's nodes lie inside the process layer's node, at its origin.
            if (process->sourceScene())
                process->sourceScene()->updateLayout(time, QRectF(QPointF(0, 0), bounds.size()));
            // Runs after the inner layout, which detaches the inner page's nodes and makes missing
            // ones; this call puts them back under the process layer.
            process->updateSubLayers();
        }
    }
}

// The base class handles this page's own layers first. Each inner composite then gets time counted
// from this page's start: with a start of 12, time 15 reaches it as 3.
void TDRecordScene::update(double time)
{
    TDScene::update(time);
    for (const auto &layer : layers()) {
        if (auto *process = dynamic_cast<TDProcessLayer *>(layer.get()); process && process->sourceScene())
            process->sourceScene()->update(time - startStamp());
    }
}
