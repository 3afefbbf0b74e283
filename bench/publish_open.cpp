// Opening the publish window of a long project: the whole movie composed and the scenes'
// thumbnails made, as the window does when it is first shown (the thumbnails missing, then
// present, as at a later opening), and the longest the main thread is held in one piece; then
// the publish window itself, opened first with no thumbnails and then again, until its scene
// list shows every picture: the longest the main loop is held and the main thread's busiest
// stretch; then, ready, with a dedication typed into it key by key: the longest a keystroke
// holds the main loop.
//
//   bench_publish_open [pages] [resources folder]
#include "LongStory.h"
#include "MainLoopWatch.h"
#include "app/TDPublishController.h"
#include "app/core/TandrelAppState.h"
#include "platform/AppPaths.h"
#include "platform/playback/SoundOutput.h"
#include "project/TDProject.h"
#include "project/views/TDMovieView.h"
#include "story/faces/TDSceneFaceProfile.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
    QTemporaryDir support, dir;
    AppPaths::setApplicationSupport(support.path());
    AppPaths::setResourcesFolder(argc > 2 ? QString::fromLocal8Bit(argv[2])
                                          : QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../resources"));
    if (!LongStory::install(QDir(AppPaths::resourcesFolder()).absolutePath(), pages))
        return 1;
    TDStoryManager library;
    library.enumStories();
    TDStory *story = library.storyWithName("The Long Acorn");
    if (!story)
        return 1;
    TDProject project(dir.filePath("Bench") + "/");
    project.setStory(story);
    project.updateThumbnails();
    for (size_t i = 0; i < story->scenes().size(); ++i)
        if (!LongStory::writePage(project.recordPathForIndex(qsizetype(i)), project.faceProfilePathForIndex(qsizetype(i)), int(i), 2.0))
            return 1;
    TDMovieView view(nullptr, {}, [] { return std::unique_ptr<SoundOutput>(); });
    view.resize(640, 480);
    view.setProject(&project);
    view.show();
    // As the window did it before composing in the background: all of it in one piece.
    auto clearThumbnails = [&] {
        QDir folder(project.thumbnailsPath());
        for (const QString &name : folder.entryList(QDir::Files))
            folder.remove(name);
    };
    clearThumbnails();
    for (const char *opening : {"first opening (no thumbnails yet)", "later opening"}) {
        QElapsedTimer timer;
        timer.start();
        view.reset();
        const double composed = timer.nsecsElapsed() / 1e6;
        view.generateThumbnails();
        const double thumbnails = timer.nsecsElapsed() / 1e6 - composed;
        std::printf("%d pages, %s, in one piece: the movie composed in %.0f ms, thumbnails %.0f ms, main thread held %.0f ms\n",
                    pages, opening, composed, thumbnails, composed + thumbnails);
        view.stop();
        project.setMovie(nullptr);
    }
    // A choice changed once the movie is ready, composed again as the window did it before.
    view.reset();
    project.setSelectedTextLayout(QStringLiteral("t1"));
    {
        QElapsedTimer timer;
        timer.start();
        view.reset();
        std::printf("%d pages, a choice changed, in one piece: main thread held %.0f ms\n", pages, timer.nsecsElapsed() / 1e6);
    }
    {
        TDProject::CompositionFiles files = TDProject::openCompositionFiles(project.compositionSources());
        QElapsedTimer timer;
        timer.start();
        project.compositeMovie(std::move(files));
        std::printf("%d pages: the main thread's part of a composition %.0f ms\n", pages, timer.nsecsElapsed() / 1e6);
        project.setMovie(nullptr);
    }
    // As the window does it now: the longest the main loop waits between two of its passes.
    clearThumbnails();
    for (const char *opening : {"first opening (no thumbnails yet)", "later opening", "a choice changed"}) {
        if (std::strcmp(opening, "a choice changed") == 0) {
            // The window recomposes with the last movie still in the view.
            view.reset();
            project.setSelectedTextLayout(QStringLiteral("t5"));
        }
        QElapsedTimer timer;
        MainLoopWatch watch;
        bool ready = false;
        timer.start();
        watch.start();
        view.resetInBackground([&] { ready = true; });
        while (!ready)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        watch.stop();
        std::printf("%d pages, %s, in the background: ready after %.0f ms, the main loop held at most %.0f ms, "
                    "the main thread busy at most %.0f ms at a stretch\n",
                    pages, opening, timer.nsecsElapsed() / 1e6, watch.longestHold(), watch.busiestStretch());
        view.stop();
        project.setMovie(nullptr);
    }
    view.setProject(nullptr);

    // The publish window of the same story, with the dedication switched on, ready; then a
    // dedication typed into it at a brisk typist's pace, each key through the event loop.
    TandrelAppState state;
    TandrelAppState::setShared(&state);
    {
        auto typed = std::make_unique<TDProject>(dir.filePath("Typed") + "/");
        typed->setStory(story);
        typed->setDedicationEnabled(true);
        for (size_t i = 0; i < story->scenes().size(); ++i)
            QFile::copy(project.recordPathForIndex(qsizetype(i)), typed->recordPathForIndex(qsizetype(i))),
                QFile::copy(project.faceProfilePathForIndex(qsizetype(i)), typed->faceProfilePathForIndex(qsizetype(i)));
        state.setCurrentProject(std::move(typed));
    }
    {
        TDPublishController publish(nullptr, nullptr);
        for (const char *opening : {"first opening (no thumbnails yet)", "later opening"}) {
            QElapsedTimer timer;
            MainLoopWatch watch;
            timer.start();
            watch.start();
            publish.showWindow();
            while (publish.isPreparing() || publish.scenePicturesLoading())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            watch.stop();
            std::printf("%d pages, the publish window's %s: every picture shown after %.0f ms, the main loop held at "
                        "most %.0f ms, the main thread busy at most %.0f ms at a stretch\n",
                        pages, opening, timer.nsecsElapsed() / 1e6, watch.longestHold(), watch.busiestStretch());
            if (std::strcmp(opening, "later opening") != 0)
                publish.closeWindow();
        }
        QPlainTextEdit *text = publish.dedicationView();
        text->setFocus();
        text->moveCursor(QTextCursor::End);
        const QString words = QStringLiteral(" Grandma and Grandpa, with love");
        double longestKey = 0;
        MainLoopWatch watch;
        watch.start();
        for (QChar c : words) {
            QElapsedTimer key;
            key.start();
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(text, &press);
            QCoreApplication::sendEvent(text, &release);
            longestKey = std::max(longestKey, key.nsecsElapsed() / 1e6);
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < 120)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        while (publish.isPreparing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        watch.stop();
        const bool kept = state.currentProject()->dedication().endsWith(words);
        std::printf("%d pages, %d keys typed into the dedication: a key held the main thread at most %.1f ms, the "
                    "main loop held at most %.1f ms; the text %s\n",
                    pages, int(words.size()), longestKey, watch.longestHold(), kept ? "kept" : "LOST");
    }
    TandrelAppState::setShared(nullptr);
    return 0;
}
