// Publishing a 10-page project: composing the whole movie (an edit of references, so it should
// cost next to nothing) and reading it through once as the exporter does, a frame every 1/15 s
// with its sound, against real time. Pages are generated 640x480 all-key-frame movies with
// sound, as the recorder writes them; trailer, story movies and music come from the bundle.
#include "PageMovie.h"
#include "platform/AppPaths.h"
#include "platform/movie/EditedMovieFrames.h"
#include "platform/movie/EditedMovieSound.h"
#include "platform/movie/MovieWriter.h"
#include "project/TDProject.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 10;
    const double pageSeconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    if (argc > 3)
        AppPaths::setResourcesFolder(argv[3]);
    const QString bundled = AppPaths::pathForResource("moonlit-acorn", QString(), "Stories");
    if (bundled.isEmpty()) {
        std::fprintf(stderr, "no bundled story under %s (pass the resources folder)\n",
                     qPrintable(AppPaths::resourcesFolder()));
        return 1;
    }

    // A story of `pages` pages over the bundled story's movies and music.
    TDStory story;
    story.setName("Bench Story");
    story.setPath(QFileInfo(bundled).path());
    story.setPathName("moonlit-acorn");
    story.setOpening("opening.mp4");
    story.setClosing("closing.mp4");
    story.setBackgroundMusic(bundled + "/music.mp3");
    story.appendCutscene({{"name", "Down the Hill"}, {"file", "downhill.mp4"}, {"position", pages / 2}});
    for (const char *name : {"Hazel", "Ollie"}) {
        auto character = std::make_unique<TDCharacter>();
        character->setName(name);
        character->setStory(&story);
        story.appendCharacter(std::move(character));
    }
    for (int i = 0; i < pages; ++i) {
        auto page = std::make_unique<TDRecordScene>();
        page->setStory(&story);
        page->setCharacters({story.characters()[size_t(i % 2)].get()});
        story.appendScene(std::move(page));
    }

    QTemporaryDir dir;
    TDProject project(dir.filePath("Bench") + "/");
    project.setStory(&story);
    project.setDedicationEnabled(true);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < pages; ++i)
        if (!PageMovie::write(project.recordPathForIndex(i), i, pageSeconds)) {
            std::fprintf(stderr, "could not write page %d\n", i);
            return 1;
        }
    const double recording = timer.nsecsElapsed() / 1e9;

    timer.restart();
    project.compositeMovie();
    const double composing = timer.nsecsElapsed() / 1e9;
    const std::shared_ptr<const EditedMovie> movie = project.movie();
    const double length = movie->durationSeconds();

    timer.restart();
    EditedMovieFrames frames(*movie);
    EditedMovieSound sound(*movie, SoundFormat{44100, 2});
    std::vector<float> left(2940), right(2940);
    float *planes[2] = {left.data(), right.data()};
    qint64 checksum = 0;
    int count = 0;
    for (; count / 15.0 < length; ++count) {
        checksum += frames.frameAtSeconds(count / 15.0).constBits()[1000];
        sound.read(planes, 2940);
        checksum += qint64(left[100] * 1000);
    }
    const double reading = timer.nsecsElapsed() / 1e9;

    std::printf("%d pages of %.0f s (%.1f s to generate), whole movie %.1f s, %zu scenes (checksum %lld)\n", pages,
                pageSeconds, recording, length, project.scenes().size(), checksum);
    std::printf("composition: %.1f ms\n", composing * 1e3);
    std::printf("read-through at 15 frames/s with sound: %.2f s for %d frames, %.1fx real time\n", reading, count,
                length / reading);
    return 0;
}
