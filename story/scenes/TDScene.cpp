/*
 * Builds a scene's layers from its XML script, then passes time, layout, drawing and redisplay on
 * to them. load() runs the reader, whose callbacks append layers, and afterwards weighs the
 * pictures' declared size before the new layers may stay. While a script is read, m_parsingLayer
 * routes nested elements to the open layer and m_scriptLimits holds the allowance its layers
 * share. Folders and page positions come from the story, so a relative script path needs
 * setStory() before load().
 */
#include "story/scenes/TDScene.h"

#include "platform/layertree/LayerNode.h"
#include "platform/PictureLoader.h"
#include "platform/ReferenceDate.h"
#include "platform/SystemLog.h"
#include "story/layers/LayerFactory.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <algorithm>

namespace {
// The path with the extension of its last component removed ("a/page3.xml" -> "a/page3").
QString withoutExtension(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // The dot must lie beyond the last component's first character. In "a/.xml" the slash is at 1
    // and the dot at 2, so 2 <= 2 and the path stays whole; the dot in "a.b/page" fails the same
    // test. Without a slash the bound is 0.
    if (dot < 0 || dot <= path.lastIndexOf(QLatin1Char('/')) + 1)
        return path;
    return path.left(dot);
}
}

TDScene::TDScene() = default;

TDScene::TDScene(const XmlAttributes &dictionary)
    : m_name(dictionary.value(QStringLiteral("name")))
    , m_scriptPath(dictionary.value(QStringLiteral("script")))
{
}

TDScene::~TDScene() = default;

QImage TDScene::image() const
{
    const QString path = imagePath();
    return PictureLoader::read(path);
}

QString TDScene::samplesPath() const
{
    if (!m_story)
        return QString();
    return QStringLiteral("%1/%2/Samples").arg(m_story->path(), m_story->pathName());
}

QString TDScene::resourcePath() const
{
    if (m_story) {
        // The three-argument arg() fills the places in one pass, so a "%2" inside a folder name is
        // not expanded again. A script "page3.xml" gives the folder "page3_files" inside the
        // story's folder.
        return QStringLiteral("%1/%2/%3_files")
            .arg(m_story->path(), m_story->pathName(), withoutExtension(m_scriptPath));
    }
    if (m_scriptPath.isEmpty())
        return QString();
    return withoutExtension(m_scriptPath) + QStringLiteral("_files");
}

bool TDScene::isEmpty() const
{
    return m_layers.empty();
}

bool TDScene::isAnimated() const
{
    return std::any_of(m_layers.begin(), m_layers.end(), [](const auto &layer) { return layer->isAnimated(); });
}

bool TDScene::isComposited() const
{
    return false;
}

void TDScene::unload()
{
    // The pointer refers to a layer that m_layers owns, so it must not outlive the clear().
    m_parsingLayer = nullptr;
    m_layers.clear();
}

QString TDScene::scriptFile() const
{
    if (m_scriptPath.isEmpty() || QDir::isAbsolutePath(m_scriptPath))
        return m_scriptPath;
    // Relative to the story's folder, never to the folder the program was started from.
    if (!m_story)
        return QString();
    return QStringLiteral("%1/%2/%3").arg(m_story->path(), m_story->pathName(), m_scriptPath);
}

void TDScene::load()
{
    const QString path = scriptFile();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_scriptLimits = std::make_shared<SceneScriptLimits>(path);
    // Counts the layers present before this script, so that a refusal removes the new ones alone:
    // with 2 kept and 3 read, the erase below starts at index 2.
    const std::size_t kept = m_layers.size();
    XmlEventReader reader;
    reader.startElement = [this](const QString &name, const XmlAttributes &attributes) {
        parserDidStartElement(name, attributes);
    };
    reader.endElement = [this](const QString &name) { parserDidEndElement(name); };
    // A malformed script keeps the layers read before the fault.
    reader.parse(file.readAll());
    // A script that breaks off inside a layer never delivers that layer's end element. Were the
    // pointer left set, the next script's first `layer` element would go to the old layer as a
    // nested one.
    m_parsingLayer = nullptr;
    // A page whose pictures would not fit is refused whole, as an unreadable script is: what
    // part of it to show would be a guess, and drawing it would take the machine's memory.
    PagePictures &pictures = m_scriptLimits->pictures();
    // Pictures that exactly fill the budget are accepted. The shift by 20 in the message rounds
    // down to whole MiB, so a need of 3.5 MiB against a budget of 3 MiB is logged as 3 and 3.
    if (const qint64 needed = pictures.declaredBytes(); needed > pictures.budgetBytes()) {
        SystemLog::format("Scene script %s: its pictures take %lld MiB, more than the %lld MiB a page may hold; "
                          "the page is left empty",
                          qUtf8Printable(path), static_cast<long long>(needed >> 20),
                          static_cast<long long>(pictures.budgetBytes() >> 20));
        m_layers.erase(m_layers.begin() + std::ptrdiff_t(std::min(kept, m_layers.size())), m_layers.end());
    }
    m_scriptLimits.reset();
}

const std::shared_ptr<SceneScriptLimits> &TDScene::scriptLimits()
{
    if (!m_scriptLimits)
        m_scriptLimits = std::make_shared<SceneScriptLimits>(m_scriptPath);
    return m_scriptLimits;
}

void TDScene::parserDidStartElement(const QString &elementName, const XmlAttributes &attributes)
{
    // An open layer gets every element first, whatever its name; outside one, anything but `layer`
    // is ignored.
    if (m_parsingLayer) {
        m_parsingLayer->parserDidStartElement(elementName, attributes);
        return;
    }
    if (elementName != u"layer")
        return;
    // The type is settled before admitLayer() is asked, so a type the scene does not take uses
    // none of the allowance. After either refusal m_parsingLayer stays null, and the refused
    // layer's child elements are not handed to another layer.
    std::unique_ptr<TDLayer> layer = makeLayer(attributes.value(QStringLiteral("type")), attributes);
    // A layer past the limit is left out like one of an unknown type.
    if (!layer || !scriptLimits()->admitLayer())
        return;
    layer->setScriptLimits(scriptLimits());
    // Taken before the move empties `layer`. The object itself stays put when the vector grows, so
    // the pointer remains good.
    m_parsingLayer = layer.get();
    m_layers.push_back(std::move(layer));
}

void TDScene::parserDidEndElement(const QString &elementName)
{
    if (elementName == u"layer")
        m_parsingLayer = nullptr;
}

std::unique_ptr<TDLayer> TDScene::makeLayer(const QString &type, const XmlAttributes &attributes)
{
    if (type == u"text" || type == u"image" || type == u"stamp" || type == u"process")
        return newLayer(type, attributes);
    return nullptr;
}

std::unique_ptr<TDLayer> TDScene::newLayer(const QString &type, const XmlAttributes &attributes) const
{
    return LayerFactory::make(type, attributes, resourcePath());
}

qsizetype TDScene::positionInStory() const
{
    return m_story ? m_story->pagePosition(this) : -1;
}

QString TDScene::index() const
{
    const qsizetype position = positionInStory();
    return position < 0 ? QString() : QStringLiteral("%1.").arg(position + 1);
}

QString TDScene::pageNumber() const
{
    // A scene without a story counts as the first page.
    qsizetype position = 0;
    if (m_story) {
        position = positionInStory();
        if (position < 0)
            return title();
    }
    // Only the first place keeps this title as its label; a scene with the same title at position
    // 3 becomes "Page 4".
    if (position == 0 && title() == u"Dedication")
        return title();
    return QStringLiteral("Page %1").arg(position + 1);
}

void TDScene::drawLayer(LayerNode *layer, QPainter &context)
{
    // The lock is recursive, so a layer that draws its own scene again on the same thread does not
    // deadlock. Layers paint in list order, later ones over earlier ones, and save() and restore()
    // keep one layer's painter changes from the next.
    std::lock_guard<std::recursive_mutex> lock(m_drawLock);
    for (const auto &sceneLayer : m_layers) {
        context.save();
        sceneLayer->drawLayer(layer, context);
        context.restore();
    }
}

void TDScene::reset()
{
    for (const auto &layer : m_layers)
        layer->resetAnimation(ReferenceDate::now());
}

void TDScene::didStartElement(const QString &, const XmlAttributes &)
{
}

bool TDScene::isContainedInScene(double time) const
{
    if (m_startStamp == 0.0 && m_duration == 0.0)
        return false;
    // The end is exclusive: a scene starting at 10 for 5 seconds holds 10 but not 15, so adjoining
    // scenes never both claim an instant.
    return m_startStamp <= time && time < m_startStamp + m_duration;
}

void TDScene::update(double time)
{
    // With a start stamp of 10, host time 12.5 reaches the layers as 2.5; before the start the
    // value is negative.
    for (const auto &layer : m_layers)
        layer->update(time - m_startStamp);
}

void TDScene::updateLayout(double time, const QRectF &bounds)
{
    // The node gets its frame before the layer lays itself out, so the layer can rely on the new
    // size. A layer without a node is still laid out.
    for (const auto &layer : m_layers) {
        if (LayerNode *node = layer->graphicLayer())
            node->setFrame(bounds);
        layer->updateLayout(time - m_startStamp);
    }
}

void TDScene::render(QPainter &context)
{
    context.save();
    context.fillRect(TDLayer::drawingBounds(nullptr, context), Qt::black);
    drawLayer(nullptr, context);
    context.restore();
}

void TDScene::generateThumbnail()
{
}

void TDScene::refresh()
{
    for (const auto &layer : m_layers) {
        if (LayerNode *node = layer->graphicLayer())
            node->setNeedsDisplay();
    }
}

void TDScene::setLayers(Layers layers)
{
    // Checked before the assignment below destroys the old layers: the layer being read stays
    // current only if it is among the incoming ones, as after takeLayers().
    const bool keepsParsingLayer = std::any_of(layers.begin(), layers.end(),
                                               [this](const auto &layer) { return layer.get() == m_parsingLayer; });
    if (!keepsParsingLayer)
        m_parsingLayer = nullptr;
    m_layers = std::move(layers);
}

TDScene::Layers TDScene::takeLayers()
{
    // The layers live on with the caller, so a layer being read stays valid.
    return std::exchange(m_layers, Layers());
}
