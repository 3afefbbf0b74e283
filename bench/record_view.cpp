// The record window's page shown without recording: the whole program's share of one core (every
// thread: Qt's pool threads convert pictures too) and the main thread's, while each page of the
// bundled story stands on its page clock, with the number of times it was drawn, for a view of
// 800 by 600 (run it under Xvfb with QT_QPA_PLATFORM=xcb to count the drawing onto a screen). With a stand-in camera (and microphone) in the environment,
// also the page with the camera streaming into it, as the record window shows it before a take:
// the main thread's share and the whole program's.
//
// With TANDREL_RECORD_VIEW_SHOTS=folder, each page is also saved there as the screen shows it,
// drawn whole at 5 s into its clock (pageN.png) and at 1.5, 3, 7 and 9 s (pageN-at-Ts.png), each
// after the few frames before it, as a zoom is drawn, so that two builds can be compared picture
// by picture.
//
//   [TANDREL_CAMERA=clip.mp4 [TANDREL_MICROPHONE=graph]] bench_record_view [seconds]

#include "Measures.h"
#include "platform/AppPaths.h"
#include "recording/views/TDRecordView.h"
#include "story/library/TDStory.h"
#include "story/scenes/TDRecordScene.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Runs the event loop for about `seconds`; the seconds it ran.
double runFor(double seconds)
{
    QElapsedTimer wall;
    wall.start();
    QEventLoop running;
    QTimer::singleShot(int(seconds * 1000), &running, &QEventLoop::quit);
    running.exec();
    return wall.nsecsElapsed() / 1e9;
}

class CountingRecordView : public TDRecordView
{
public:
    using TDRecordView::TDRecordView;
    int draws = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++draws;
        TDRecordView::paintEvent(event);
    }
};

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    AppPaths::setResourcesFolder(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../resources")));
    std::unique_ptr<TDStory> story = TDStory::storyWithContentsOfFile(AppPaths::resourcesFolder() + QStringLiteral("/Stories/moonlit-acorn.xml"));
    if (!story || story->scenes().empty()) {
        std::fprintf(stderr, "the bundled story cannot be read\n");
        return 1;
    }
    CountingRecordView view;
    view.resize(800, 600);
    view.show();
    for (size_t page = 0; page < story->scenes().size(); ++page) {
        view.setScene(story->scenes()[page].get());
        view.startAnimation();
        // The page settles in for a second first, as it does when the window opens.
        runFor(1);
        const int drawsBefore = view.draws;
        const double cpu = threadCpu(), all = processCpu();
        const double elapsed = runFor(seconds);
        std::printf("page %zu shown for %.1f s at 800x600: the whole program %.1f%% of one core (main thread %.1f%%), "
                    "drawn %.1f times a second\n",
                    page + 1, elapsed, 100 * (processCpu() - all) / elapsed, 100 * (threadCpu() - cpu) / elapsed,
                    (view.draws - drawsBefore) / elapsed);
        view.stopAnimation();
        const QString shots = qEnvironmentVariable("TANDREL_RECORD_VIEW_SHOTS");
        if (!shots.isEmpty()) {
            TDRecordScene *scene = story->scenes()[page].get();
            for (double at : {1.5, 3.0, 5.0, 7.0, 9.0}) {
                for (int frame = 4; frame >= 0; --frame) {
                    scene->update(scene->startStamp() + at - frame * 0.025);
                    view.repaint();
                }
                runFor(0.3);
                const QPixmap shot = view.screen()->grabWindow(view.winId());
                shot.save(QStringLiteral("%1/page%2-at-%3s.png").arg(shots).arg(page + 1).arg(at));
                if (at == 5.0)
                    shot.save(QStringLiteral("%1/page%2.png").arg(shots).arg(page + 1));
            }
        }
    }

    if (qEnvironmentVariableIsEmpty("TANDREL_CAMERA"))
        return 0;
    // No devices the user chose on this machine: the stand-ins are the defaults.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    view.setScene(story->scenes()[0].get());
    view.startAnimation();
    view.start();
    runFor(2);
    const int drawsBefore = view.draws;
    const double cpu = threadCpu(), all = processCpu();
    const double elapsed = runFor(seconds);
    std::printf("page 1 with the camera streaming for %.1f s at 800x600 (recorder %s): main thread %.1f%% of one core, "
                "the whole program %.1f%%, drawn %.1f times a second\n",
                elapsed, view.recorder() ? "running" : "absent", 100 * (threadCpu() - cpu) / elapsed,
                100 * (processCpu() - all) / elapsed, (view.draws - drawsBefore) / elapsed);
    view.stop();
    view.stopAnimation();
    return 0;
}
