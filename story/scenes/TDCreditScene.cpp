/*
 * Builds a credit page from a script and fills in its line from the page being replayed. Loading
 * leaves the text layers empty, because the replayed page is known only once the composite has
 * been updated. Each layout brings the replay up to date, writes the credit from it and then lays
 * out this page's own layers.
 */
#include "story/scenes/TDCreditScene.h"

#include "platform/layertree/LayerNode.h"
#include "story/layers/TDProcessLayer.h"
#include "story/layers/TDTextLayer.h"
#include "story/scenes/SceneCharacter.h"
#include "story/scenes/TDRecordScene.h"

TDCreditScene::TDCreditScene() : ReplayingScene(true)
{
}

TDCreditScene::~TDCreditScene() = default;

std::unique_ptr<TDLayer> TDCreditScene::makeLayer(const QString &type, const XmlAttributes &attributes)
{
    if (type == u"webcam") {
        // This flag is half of what makes the page ask for the recorded camera picture; the other
        // half is a replayed page.
        setRequiresWebcam(true);
        return newLayer(type, attributes);
    }
    if (type == u"text" || type == u"process" || type == u"image")
        return newLayer(type, attributes);
    return nullptr;
}

void TDCreditScene::load()
{
    ReplayingScene::load();
    // Clears whatever text the script gave, so it does not show before the credit is written.
    for (const auto &layer : layers()) {
        if (auto *text = dynamic_cast<TDTextLayer *>(layer.get()))
            text->setContent(QString());
    }
}

QString TDCreditScene::creditLine() const
{
    const TDRecordScene *page = replayedPage();
    if (!page || page->characters().empty())
        return QString();
    // Only the first character is credited. For an uncast character named Wolf the line reads
    // "[Your Name] as Wolf".
    const SceneCharacter *character = page->characters().front();
    const QString actor = character->actor().isEmpty() ? QStringLiteral("[Your Name]") : character->actor();
    // Both names in one pass, so a "%2" in an actor's name stays as typed.
    return QStringLiteral("%1 as %2").arg(actor, character->name());
}

void TDCreditScene::updateCredit()
{
    // The style is recognised by its script path, and the match is case-sensitive.
    const bool walkOut = scriptPath().contains(QStringLiteral("walkout"));
    const QString line = creditLine();
    for (const auto &layer : layers()) {
        if (auto *process = dynamic_cast<TDProcessLayer *>(layer.get()); process && walkOut) {
            process->applyWalkOutAnimation();
        } else if (auto *text = dynamic_cast<TDTextLayer *>(layer.get())) {
            // An empty line is written too, so an earlier credit does not linger when the page has
            // no character.
            text->setContent(line);
            if (LayerNode *node = text->graphicLayer())
                node->setNeedsDisplay();
        }
    }
}

void TDCreditScene::updateLayout(double time, const QRectF &bounds)
{
    // This comes first because its update makes the replayed page current, and the credit line is
    // read from that page.
    layoutReplayedPage(time, bounds);
    updateCredit();
    TDScene::updateLayout(time - replayOffset(), bounds);
}
