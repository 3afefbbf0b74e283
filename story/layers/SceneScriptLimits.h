#pragma once

#include "story/layers/PagePictures.h"

#include <QString>

#include <cstddef>

// What one scene script may build. Scripts come with downloaded stories, so their size says
// nothing about what they ask for: a few kilobytes can name millions of frames or nest process
// layers until drawing runs out of stack. Every layer made while one script is read draws from
// the same allowance, so the limits hold for the whole page, not for each layer. Each limit is
// logged once per script, the first time something is left out.
class SceneScriptLimits
{
public:
    // Process layers inside process layers; each level is a page drawn inside the one above.
    static constexpr int maximumProcessDepth = 16;
    static constexpr qsizetype maximumLayers = 1000;
    // Picture files named by still sources and numbered sequences together.
    static constexpr qsizetype maximumSources = 10000;
    // Entries of the frame lists that discrete animations give.
    static constexpr qsizetype maximumFrames = 10000;

    explicit SceneScriptLimits(const QString &script = QString()) : m_script(script) {}

    // True while the script may make one more layer.
    bool admitLayer();
    // How many of `wanted` sources (or frame entries) the script may still have: all of them,
    // or what is left.
    qsizetype takeSources(qsizetype wanted);
    qsizetype takeFrames(qsizetype wanted);
    // A process layer would nest deeper than maximumProcessDepth and is left out.
    void refuseProcessDepth();

    qsizetype layers() const { return m_layers; }
    qsizetype sources() const { return m_sources; }
    qsizetype frames() const { return m_frames; }

    // The page's pictures, which its layers share and which go with the last of them; a page
    // whose files declare more than their budget is refused when its script has been read.
    PagePictures &pictures() { return m_pictures; }

private:
    qsizetype take(qsizetype wanted, qsizetype maximum, qsizetype &used, bool &logged, const char *what);
    void logOnce(bool &logged, const char *what, qsizetype maximum);

    QString m_script;
    PagePictures m_pictures;
    qsizetype m_layers = 0;
    qsizetype m_sources = 0;
    qsizetype m_frames = 0;
    bool m_loggedLayers = false;
    bool m_loggedSources = false;
    bool m_loggedFrames = false;
    bool m_loggedDepth = false;
};
