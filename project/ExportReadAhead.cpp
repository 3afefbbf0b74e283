#include "project/ExportReadAhead.h"

#include "platform/movie/EditedMovieFrames.h"
#include "project/TDProject.h"
#include "story/scenes/TDRecordScene.h"
#include "story/scenes/TDScene.h"

namespace {

// The page a scene carries: a credit's or a text layout's replayed page, a page itself; none
// past the last scene.
TDScene *carriedPageOf(TDScene *scene)
{
    return scene ? scene->carriedPage() : nullptr;
}
}

ExportReadAhead::~ExportReadAhead()
{
    finishPreparation();
}

void ExportReadAhead::prepareStart(EditedMovieFrames *frames)
{
    finishPreparation();
    std::function<void()> openMovie = frames ? frames->readAheadSeconds(0) : std::function<void()>();
    m_startPending = true;
    if (!openMovie)
        return;
    startPreparation(std::move(openMovie), {});
}

bool ExportReadAhead::takeStart()
{
    const bool pending = m_startPending;
    m_startPending = false;
    return pending;
}

void ExportReadAhead::startPreparation(std::function<void()> openMovie, std::vector<TDScene *> loads)
{
    m_preparationDone = false;
    m_preparation = std::thread([this, loads = std::move(loads), openMovie = std::move(openMovie)] {
        if (openMovie)
            openMovie();
        for (TDScene *scene : loads) {
            scene->load();
            for (const auto &layer : scene->layers())
                layer->updateContent(); // decodes the picture it shows first
        }
        m_preparationDone = true;
    });
}

void ExportReadAhead::prepareNextScene(const TDProject *project, TDScene *current, EditedMovieFrames *frames)
{
    finishPreparation();
    TDScene *next = current && project ? project->sceneAtStamp(current->endStamp()) : nullptr;
    if (!next || next == current)
        return;
    // Only scenes nobody has loaded: what is loaded is in use on this thread (the page a
    // credit replays, the preview's) and stays as it is.
    std::vector<TDScene *> loads;
    if (next->isEmpty()) {
        loads.push_back(next);
        m_preparedScene = next;
    }
    if (TDScene *page = carriedPageOf(next); page && page != next && page->isEmpty())
        loads.push_back(page); // stays loaded, as when the credit loads it itself
    std::function<void()> openMovie = frames ? frames->readAheadSeconds(next->startStamp()) : std::function<void()>();
    if (loads.empty() && !openMovie)
        return;
    startPreparation(std::move(openMovie), std::move(loads));
}

void ExportReadAhead::enteredScene(const TDProject *project, TDScene *current, EditedMovieFrames *frames)
{
    // Its nodes are off the root by now; a page the new scene replays is still in use.
    if (m_shownPrepared && m_shownPrepared != current && m_shownPrepared != carriedPageOf(current)) {
        m_shownPrepared->unload();
        m_shownPrepared = nullptr;
    }
    if (m_preparedScene == current) {
        m_shownPrepared = current;
    } else if (m_preparedScene && m_preparedScene != carriedPageOf(current)) {
        m_preparedScene->unload(); // passed over: it held no time
    }
    m_preparedScene = nullptr;
    prepareNextScene(project, current, frames);
}

// The frame after the last one, when it leaves its scene (or is the first), takes what the
// preparing thread makes: while that is still at work the pass ends and comes back shortly,
// rather than wait for it on the main thread.
bool ExportReadAhead::nextFrameWaitsForPreparation(const TDScene *shown, double next) const
{
    if (!m_preparation.joinable() || m_preparationDone)
        return false;
    return m_startPending || !shown || !shown->isContainedInScene(next);
}

void ExportReadAhead::finishPreparation()
{
    if (m_preparation.joinable())
        m_preparation.join();
}

void ExportReadAhead::cleanUp(const TDScene *current)
{
    finishPreparation();
    if (m_preparedScene && m_preparedScene != current)
        m_preparedScene->unload();
    m_preparedScene = m_shownPrepared = nullptr;
}
