#pragma once

#include "story/scenes/ReplayingScene.h"

// One 6-second credit of the published movie: "actor as character" over a replay of a page the
// actor recorded. Its script (a credit style) gives text layers for the line, process layers
// that show the replayed page, pictures, and optionally a webcam layer that shows the recorded
// camera picture. A style whose script path says "walkout" fades the page's artwork out and back
// in while the actor's face stays.
class TDCreditScene : public ReplayingScene
{
public:
    TDCreditScene();
    ~TDCreditScene() override;

    // The script's layers; the text layers start empty.
    void load() override;
    // Puts the credit line into every text layer and, for a walk-out style, the fades into
    // every process layer. Hosts call it again after laying the page out.
    void updateCredit();
    // "A as B": the replayed page's first character's actor, or "[Your Name]" when none is
    // cast, and the character's name. Empty without a page or a character on it.
    QString creditLine() const;
    void updateLayout(double time, const QRectF &bounds) override;
    // The title the maker gives ("Credit" and the character's name).
    QString pageNumber() const override { return title(); }
    // Its webcam layers show the recorded camera picture, which only a replayed page has.
    bool showsMovieFrame() const override { return requiresWebcam() && replayedPage(); }

    // Time within the credit times this is time within the recorded page's face track: below
    // 1 when a shorter page is stretched over the credit. Hosts use it to look faces up.
    float stretchRatio() const override { return m_stretchRatio; }
    void setStretchRatio(float ratio) { m_stretchRatio = ratio; }

protected:
    // Text, process, webcam and picture layers; no stamps or faces.
    std::unique_ptr<TDLayer> makeLayer(const QString &type, const XmlAttributes &attributes) override;

private:
    float m_stretchRatio = 1.0f;
};
