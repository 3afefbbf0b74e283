/*
 * Lays out a replayed page and copies that page's text into its own text layers on each layout, so
 * a change of page or text shows at the next one. The page label comes from the first source page.
 */
#include "story/scenes/TDTextScene.h"

#include "story/layers/TDTextLayer.h"
#include "story/scenes/TDRecordScene.h"

TDTextScene::TDTextScene() : ReplayingScene(false)
{
}

TDTextScene::~TDTextScene() = default;

std::unique_ptr<TDLayer> TDTextScene::makeLayer(const QString &type, const XmlAttributes &attributes)
{
    if (type == u"text" || type == u"image" || type == u"stamp" || type == u"process")
        return newLayer(type, attributes);
    return nullptr;
}

void TDTextScene::load()
{
    ReplayingScene::load();
    for (const auto &layer : layers()) {
        if (auto *text = dynamic_cast<TDTextLayer *>(layer.get()))
            text->setContent(QStringLiteral("hello world"));
    }
}

void TDTextScene::updateLayout(double time, const QRectF &bounds)
{
    layoutReplayedPage(time, bounds);
    // The replay offset comes off here and the start stamp inside the base call, so the layers
    // receive time - replayOffset() - startStamp().
    TDScene::updateLayout(time - replayOffset(), bounds);
    const TDRecordScene *page = replayedPage();
    const QString text = page ? page->content() : QString();
    for (const auto &layer : layers()) {
        if (auto *textLayer = dynamic_cast<TDTextLayer *>(layer.get()))
            textLayer->setContent(text);
    }
}

QString TDTextScene::pageNumber() const
{
    const TDRecordScene *page = firstSource();
    if (!story() || !page)
        return title();
    const qsizetype position = story()->pagePosition(page);
    if (position < 0)
        return title();
    // The title compared is this scene's own, while the position is the source page's.
    if (position == 0 && title() == u"Dedication")
        return title();
    return QStringLiteral("Page %1").arg(position + 1);
}
