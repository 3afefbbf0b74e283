/*
 * Counts what a scene script has been granted against fixed maximums. Layers, sources and frame
 * entries all go through take, which grants what is left and has no way to give any back. A
 * refusal for depth goes straight to logOnce, and a flag for each limit keeps a flood of refusals
 * to one log line.
 */
#include "story/layers/SceneScriptLimits.h"

#include "platform/SystemLog.h"

#include <algorithm>

bool SceneScriptLimits::admitLayer()
{
    return take(1, maximumLayers, m_layers, m_loggedLayers, "layers") == 1;
}

qsizetype SceneScriptLimits::takeSources(qsizetype wanted)
{
    return take(wanted, maximumSources, m_sources, m_loggedSources, "picture sources");
}

qsizetype SceneScriptLimits::takeFrames(qsizetype wanted)
{
    return take(wanted, maximumFrames, m_frames, m_loggedFrames, "frame entries");
}

void SceneScriptLimits::refuseProcessDepth()
{
    logOnce(m_loggedDepth, "nested process layers", maximumProcessDepth);
}

qsizetype SceneScriptLimits::take(qsizetype wanted, qsizetype maximum, qsizetype &used, bool &logged,
                                  const char *what)
{
    if (wanted <= 0)
        return 0;
    // With 9990 of 10000 used, a request for 25 gets 10 and is logged, and the next gets 0.
    const qsizetype granted = std::min(wanted, maximum - used);
    used += granted;
    if (granted < wanted)
        logOnce(logged, what, maximum);
    return granted;
}

void SceneScriptLimits::logOnce(bool &logged, const char *what, qsizetype maximum)
{
    if (logged)
        return;
    logged = true;
    SystemLog::format("Scene script %s: more than %lld %s; the rest are left out",
                      qUtf8Printable(m_script.isEmpty() ? QStringLiteral("(none)") : m_script),
                      static_cast<long long>(maximum), what);
}
