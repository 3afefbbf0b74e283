#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class EditedMovieFrames;
class ExportEncoder;
class ExportFile;
class ExportSound;

// Draining the encoder and writing the file's index take long at the end of a long movie: the
// finish runs on a thread of its own, once the pass loop has ended, and hands its outcome back.
class ExportFinish
{
public:
    // What the finish takes over from the main thread, which leaves it alone until wait().
    struct Work {
        ExportEncoder *encoder = nullptr;
        ExportSound *sound = nullptr;
        ExportFile *file = nullptr;
        std::unique_ptr<EditedMovieFrames> frames; // the movie's readers, let go here
        QString failure; // null when the pass loop met none
        bool canceled = false;
    };
    struct Outcome {
        QString message; // of the completion: null, "canceled" or the reason it failed
        bool canceled = false;
        int systemError = 0; // the disk's errno when it caused the failure
        std::optional<QString> soundError; // what writing the last sound met, when it failed
    };

    ExportFinish() = default;
    ~ExportFinish();
    ExportFinish(const ExportFinish &) = delete;
    ExportFinish &operator=(const ExportFinish &) = delete;

    // `done` is called on the finishing thread with the outcome.
    void start(Work work, std::function<void(const Outcome &)> done);
    // From start() until wait(): the file is being finished, and there is nothing left to cancel.
    bool isRunning() const { return m_thread.joinable(); }
    void wait();

private:
    static Outcome closeMovie(Work &work);

    std::thread m_thread;
};
