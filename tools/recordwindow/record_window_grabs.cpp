// Grabs the record window as a user sees it, at 1280 by 800 under the offscreen platform: record
// mode while the countdown shows, record mode while a page records with the actor's face from a
// camera clip tracked into the page, and play mode with the recorded page and the face's edit
// frame. The camera and microphone are stand-ins read through the recorder's own device path.
//   record_window_grabs <clip.mp4> <out folder> [story.xml] [page number]
#include "app/core/TandrelAppState.h"
#include "platform/Alerts.h"
#include "platform/AppPaths.h"
#include "platform/playback/SoundOutput.h"
#include "project/TDProject.h"
#include "project/views/TDCollectionView.h"
#include "recording/views/TDRecordController.h"
#include "story/library/TDStory.h"
#include "story/scenes/TDRecordScene.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

// Writes an alert to stderr and answers at once with the default, so an unattended run never stops
// at a dialog.
class PrintedAlerts : public Alerts
{
public:
    Answer runModal(const Alert &alert) override
    {
        std::fprintf(stderr, "alert: %s %s\n", qPrintable(alert.messageText), qPrintable(alert.informativeText));
        return Answer::Default;
    }
};

// Tests the condition, then runs pending events in short slices on this thread, so the window
// keeps working while the tool waits. Running out of time is not reported: a caller that depends
// on the outcome has to check the state itself.
void waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// The condition is never true, so the full time passes with events still handled; a plain sleep
// would freeze the window.
void wait(int ms)
{
    waitFor([] { return false; }, ms);
}

bool grab(QWidget &window, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    if (!window.grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this has to
    // come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s <clip.mp4> <out folder> [story.xml] [page number]\n", argv[0]);
        return 2;
    }
    // The default story is looked up through AppPaths further down, so the folder is set before
    // that.
    AppPaths::setResourcesFolder(QStringLiteral(TANDREL_BUILD_RESOURCES));
    const QString clip = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString storyFile = argc >= 4 ? QString::fromLocal8Bit(argv[3])
                                        : AppPaths::pathForResource(QStringLiteral("moonlit-acorn"), QStringLiteral("xml"),
                                                                    QStringLiteral("Stories"));
    // Pages count from 1 on the command line and from 0 here: "3" gives 2, while "0" or text that
    // is not a number gives 0.
    const int pageIndex = argc == 5 ? std::max(0, atoi(argv[4]) - 1) : 0;
    QDir().mkpath(out);

    std::unique_ptr<TDStory> story = TDStory::storyWithContentsOfFile(storyFile);
    if (!story || story->scenes().empty()) {
        std::fprintf(stderr, "cannot read the story %s\n", qPrintable(storyFile));
        return 1;
    }
    // The thumbnail is the PNG beside the story with the same base name: tales/fox.xml takes
    // tales/fox.png.
    story->setThumbnail(QImage(QFileInfo(storyFile).path() + QLatin1Char('/') + QFileInfo(storyFile).completeBaseName()
                               + QStringLiteral(".png")));
    QTemporaryDir projects;
    auto project = std::make_unique<TDProject>(projects.filePath(QStringLiteral("Our Family Play")) + QLatin1Char('/'));
    // The project gets a plain pointer and the story stays owned here. It is declared before the
    // app state that takes the project, so it is destroyed after it.
    project->setStory(story.get());
    TandrelAppState state;
    TandrelAppState::setShared(&state);
    state.setCurrentProject(std::move(project));

    // The clip stands in for the camera, paced like one; a tone for the microphone.
    const CaptureDevice camera{QStringLiteral("clip"), QStringLiteral("Clip Camera"),
                               {QStringLiteral("lavfi"),
                                QStringLiteral("movie=%1:loop=0,scale=320:240,fps=30,realtime").arg(clip), {}}};
    const CaptureDevice microphone{QStringLiteral("tone"), QStringLiteral("Tone"),
                                   {QStringLiteral("lavfi"), QStringLiteral("sine=frequency=330:sample_rate=44100,arealtime"), {}}};
    const auto devices = TDRecorder::Devices::fixed({camera}, {microphone});
    PrintedAlerts alerts;
    int status = 0;
    {
        TDRecordController window(
            alerts, nullptr, [devices] { return std::make_unique<TDRecorder>(false, devices); },
            [](const QString &path) {
                // The sound factory returns an empty pointer, so playback gets no sound output.
                return MoviePlayer::open(path, nullptr, [] { return std::unique_ptr<SoundOutput>(); });
            });
        window.setRestoreSceneIndex(pageIndex);
        window.setGeometry(0, 0, 1280, 800);
        window.show();
        window.windowDidBecomeKey();
        waitFor([&] { return window.recordView()->recorder()->state() == TDRecorder::Streaming; }, 10000);
        wait(2500); // the tracker finds the face

        window.record();
        wait(1300);
        // A failed grab sets the status to 1 and it stays set, yet the later pictures are still
        // attempted.
        status |= !grab(window, out, QStringLiteral("record-countdown.png"));
        waitFor([&] { return window.isRecording(); }, 5000);
        wait(3000);
        status |= !grab(window, out, QStringLiteral("record-recording.png"));
        // The second call ends the take. The mode is tested right after it with no wait, so the
        // switch to play mode must be done when this returns.
        window.record();

        TDPlayerView *player = window.playerView();
        if (window.mode() != TDRecordController::PlayMode) {
            std::fprintf(stderr, "the take was not saved\n");
            return 1;
        }
        player->play();
        wait(1500);
        player->pause();
        player->refresh();
        wait(200);
        const QRectF face = player->faceBounds();
        // A release at the middle of the face stands in for a click that selects it; the refresh
        // and short wait let the edit frame show before the grab.
        player->releaseAt(face.center(), false);
        player->refresh();
        wait(200);
        status |= !grab(window, out, QStringLiteral("record-play.png"));
        window.cleanUp();
    }
    // The shared pointer refers to a local object, so it is cleared before that object goes, and
    // after the window's block has ended.
    TandrelAppState::setShared(nullptr);
    return status;
}
