// A library of many installed stories (copies of the bundled one, each with its own cover):
// the time from an empty program to the stories window drawn, the main thread's CPU for it,
// and the memory then, against the same for a library of a few.
//
//   bench_stories_library [stories]

#include "Measures.h"
#include "app/TDProjectsController.h"
#include "app/TDStoriesController.h"
#include "platform/Alerts.h"
#include "platform/AppPaths.h"
#include "project/TDProjectsManager.h"
#include "story/library/TDStoryManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

namespace {

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

struct NoAlerts : Alerts {
    Answer runModal(const Alert &) override { return Answer::Default; }
};

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const QString resources = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../resources"));
    AppPaths::setResourcesFolder(resources);
    QTemporaryDir support;
    AppPaths::setApplicationSupport(support.path());
    QDir().mkpath(AppPaths::storiesFolder());
    QFile xml(resources + QStringLiteral("/Stories/moonlit-acorn.xml"));
    xml.open(QIODevice::ReadOnly);
    const QByteArray story = xml.readAll();
    // Each cover a picture of its own (a story's cover is 400 by 300 or so), so none is shared.
    QImage cover(resources + QStringLiteral("/Stories/moonlit-acorn.png"));
    for (int i = 1; i < count; ++i) {
        const QString name = QStringLiteral("story-%1").arg(i, 4, 10, QLatin1Char('0'));
        QFile out(AppPaths::storiesFolder() + "/" + name + ".xml");
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray(story).replace("<name>The Moonlit Acorn</name>",
                                            QStringLiteral("<name>Story %1</name>").arg(i).toUtf8()));
        QImage own = cover.convertToFormat(QImage::Format_RGB32);
        QPainter(&own).drawText(20, 40, QString::number(i));
        own.save(AppPaths::storiesFolder() + "/" + name + ".png");
        QFile::link(resources + QStringLiteral("/Stories/moonlit-acorn"), AppPaths::storiesFolder() + "/" + name);
    }
    const long memoryBefore = residentKb();

    QElapsedTimer wall;
    wall.start();
    const double cpu = threadCpu();
    TDStoryManager library;
    library.enumStories();
    const double listed = wall.nsecsElapsed() / 1e6;
    QTemporaryDir projectsFolder;
    TDProjectsManager projectsManager(projectsFolder.path());
    NoAlerts alerts;
    TDProjectsController projects(&alerts, TDRecorder::Devices::fixed({}, {}), &projectsManager);
    TDStoriesController stories(library, projects);
    QWidget *window = stories.window();
    window->resize(1280, 800);
    window->show();
    window->grab(); // drawn once, as the screen shows it
    const double shown = wall.nsecsElapsed() / 1e6;
    const double mainCpu = threadCpu() - cpu;
    std::printf("%zu stories: listed in %.0f ms, stories window drawn after %.0f ms, main thread CPU %.0f ms; memory %.0f MB "
                "(%.0f MB more than before the library was read)\n",
                library.stories().size(), listed, shown, 1e3 * mainCpu, residentKb() / 1024.0,
                (residentKb() - memoryBefore) / 1024.0);
    return 0;
}
