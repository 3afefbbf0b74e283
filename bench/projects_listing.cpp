// The recent-projects listing over a projects folder of many projects: the time from starting a
// listing to its report on the main thread with the list filled.
#include "platform/PropertyList.h"
#include "project/TDProjectsListing.h"
#include "project/TDProjectsManager.h"
#include "story/library/TDStory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

// Fills a temporary folder with small projects that all name one shared story, then lists them
// nine times with the same listing object. Each run starts the listing, turns the event loop until
// the completion callback sets a flag, and checks the number listed before the next run begins.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const int runs = 9;
    QTemporaryDir dir;
    const QString root = dir.filePath("Tandrel Projects");
    TDStory story;
    story.setName("Bench Story");
    story.setThumbnail(QImage(320, 240, QImage::Format_RGB32));
    // The lookup hands out a pointer to the local story, so the story is declared first and
    // outlives the manager.
    TDProjectsManager manager(root, [&](const QString &name) { return name == story.name() ? &story : nullptr; });
    for (int i = 0; i < count; ++i) {
        const QString folder = QString("%1/Project %2/").arg(root).arg(i);
        for (const char *sub : {"photos", "recordings", "thumbnails"})
            QDir().mkpath(folder + sub);
        PropertyList::OrderedDictionary profile;
        profile.insert("story", story.name());
        profile.insert("dedicationEnabled", i % 2 == 0);
        profile.insert("dedicationContent", QString("For everyone in family %1").arg(i));
        PropertyList::writeFile(folder + "project.plist", QVariant::fromValue(profile));
    }

    TDProjectsListing listing(&manager);
    bool done = false;
    listing.setCompletion([&] { done = true; });
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        // Left true from the run before, the flag would end the wait at once and nothing would be
        // timed.
        done = false;
        QElapsedTimer timer;
        timer.start();
        listing.start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        times.push_back(timer.nsecsElapsed() / 1e6);
        // A short or doubled list would make the time meaningless, so a wrong count ends the
        // benchmark.
        if (manager.recentProjects()->size() != size_t(count)) {
            std::fprintf(stderr, "listed %zu of %d\n", manager.recentProjects()->size(), count);
            return 1;
        }
    }
    // With nine sorted runs, index 9 / 2 = 4 is the exact middle.
    std::sort(times.begin(), times.end());
    std::printf("%d projects: time to a filled list %.2f ms (median of %d; best %.2f, worst %.2f)\n", count,
                times[times.size() / 2], runs, times.front(), times.back());
    return 0;
}
