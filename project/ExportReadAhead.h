#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class EditedMovieFrames;
class TDProject;
class TDScene;

// Entering a page means reading its script, decoding its pictures and opening its movie: the
// next scene's are done on a thread of their own while this one is drawn, and the scene is only
// swapped in. The main thread leaves what that thread works on (the scenes it loads, the movie
// reader it opens) alone until finishPreparation() has waited for it, which every scene change
// does first. Everything here but that thread's work runs on the main thread.
class ExportReadAhead
{
public:
    ExportReadAhead() = default;
    ~ExportReadAhead();
    ExportReadAhead(const ExportReadAhead &) = delete;
    ExportReadAhead &operator=(const ExportReadAhead &) = delete;

    // The first frame's movie is opened on the preparing thread, as every later page's is; the
    // first scene's pictures were loaded with the set-up.
    void prepareStart(EditedMovieFrames *frames);
    // Once, after the first frame: whether it was still to take the movie read ahead for it.
    bool takeStart();
    // What comes after `current` in `project`, when nobody has loaded it yet.
    void prepareNextScene(const TDProject *project, TDScene *current, EditedMovieFrames *frames);
    // The export has entered `current`: the scene read ahead for it is shown now, one passed
    // over or left is unloaded, and the next is read.
    void enteredScene(const TDProject *project, TDScene *current, EditedMovieFrames *frames);
    bool nextFrameWaitsForPreparation(const TDScene *shown, double next) const;
    // Waits until the next scene is read ahead; until then the thread reading it owns it.
    void finishPreparation();
    // At the export's end, with the scene shown last: a scene read ahead and never shown is
    // unloaded.
    void cleanUp(const TDScene *current);

private:
    void startPreparation(std::function<void()> openMovie, std::vector<TDScene *> loads);

    std::thread m_preparation;
    std::atomic<bool> m_preparationDone{true}; // set by the preparing thread as it ends
    bool m_startPending = false; // the first frame is still to take the movie read ahead for it
    TDScene *m_preparedScene = nullptr; // loaded ahead and not yet shown
    TDScene *m_shownPrepared = nullptr; // loaded ahead and shown: unloaded once the export leaves it
};
