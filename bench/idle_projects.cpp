// The program standing idle at its first window: the projects window shown with this
// machine's own devices (none, or what it has), nobody touching it. Reports the process's
// share of one core over the measured seconds, after the window has settled in; the projects
// folder is an empty one of its own.
//
//   bench_idle_projects [seconds]

#include "Measures.h"
#include "app/TDProjectsController.h"
#include "platform/Alerts.h"
#include "project/TDProjectsManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

struct NoAlerts : Alerts {
    Answer runModal(const Alert &) override { return Answer::Default; }
};

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 20.0;
    QTemporaryDir projects;
    TDProjectsManager manager(projects.path());
    NoAlerts alerts;
    TDProjectsController controller(&alerts, TDRecorder::Devices::system(), &manager);
    controller.window()->show();
    controller.windowDidBecomeKey();
    QEventLoop settle;
    QTimer::singleShot(3000, &settle, &QEventLoop::quit);
    settle.exec();

    const double cpu = processCpu();
    QElapsedTimer wall;
    wall.start();
    QEventLoop idle;
    QTimer::singleShot(int(seconds * 1000), &idle, &QEventLoop::quit);
    idle.exec();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    std::printf("projects window idle for %.1f s (camera %s, microphone %s): %.2f%% of one core\n", elapsed,
                controller.videoInUse() ? "in use" : "none", controller.audioInUse() ? "in use" : "none",
                100 * (processCpu() - cpu) / elapsed);
    controller.windowWillClose();
    return 0;
}
