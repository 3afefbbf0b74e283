/*
 * Runs one long pass over a single composed movie: it sets up library and project in temporary
 * folders, writes a differently numbered recording for each page, composes, and then checks the
 * scene list, the pictures and the sound in turn. The picture and sound checks take their times
 * from the scenes' start and end stamps, so they depend on the composition having run first. Frame
 * numbers tie each picture to its page, while loudness over short windows stands in for comparing
 * the sound sample by sample.
 */
#include "project/TDProject.h"

#include "platform/AppPaths.h"
#include "platform/movie/EditedMovieFrames.h"
#include "platform/movie/EditedMovieSound.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"
#include "story/scenes/TDClosingScene.h"
#include "story/scenes/TDCreditScene.h"
#include "story/scenes/TDVideoScene.h"
#include "tests/story/StoryTestSupport.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MovieFixtures.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Covers the half-open range from `from` up to but not including `to`. Indices are not checked, so
// callers keep both ends inside `samples`.
double rms(const std::vector<float> &samples, int64_t from, int64_t to)
{
    double sum = 0;
    for (int64_t i = from; i < to; ++i)
        sum += double(samples[size_t(i)]) * samples[size_t(i)];
    // Dividing by at least 1 makes an empty range give 0 instead of a division by zero.
    return std::sqrt(sum / double(std::max<int64_t>(1, to - from)));
}

// The whole movie of the bundled story with the program's own trailer, every page recorded:
// everything the composition reads is there, and the movie reads back frame by frame at the
// export's rate and as sound.
TEST(BundledMovie, ComposesAndReadsBack)
{
    // Declared before the library and the project, so the folders are deleted only after both are
    // destroyed.
    QTemporaryDir support, projects;
    AppPaths::setApplicationSupport(support.path());
    AppPaths::setResourcesFolder(Fixtures::resourcesDir());
    TDStoryManager library;
    library.enumStories();
    TDStory *story = library.storyWithName("The Moonlit Acorn");
    ASSERT_NE(story, nullptr);

    TDProject project(projects.filePath("Moonlit") + "/");
    project.setStory(story);
    project.updateThumbnails();
    project.setDedicationEnabled(true);
    project.setDedication("For everyone who reads along");
    const size_t pages = story->scenes().size();
    ASSERT_EQ(pages, 5u);
    for (size_t i = 0; i < pages; ++i) {
        MovieFixtures::Recipe recipe;
        // Lengths grow from 1 s for page 0 to 3 s for page 4. The longest page has 30 frames, so
        // steps of 40 keep the number ranges apart: page 1 holds 40 to 54, page 4 holds 160 to
        // 189.
        recipe.frames = 10 + int(i) * 5;
        recipe.fps = 10;
        recipe.firstNumber = int(i) * 40;
        ASSERT_EQ(MovieFixtures::write(project.recordPathForIndex(qsizetype(i)), recipe), QString());
    }
    project.compositeMovie();
    // Both folders are process-wide settings; the checks below run with them cleared.
    AppPaths::setResourcesFolder(QString());
    AppPaths::setApplicationSupport(QString());

    // The bundle and the story hold every file the movie and its scene list read.
    const std::vector<TDScene *> fixed = {project.appTrailerScene(), project.dedicationScene(), project.closingScene(),
                                          project.storyOpeningScene(), project.storyClosingScene()};
    for (TDScene *scene : fixed)
        EXPECT_TRUE(QFileInfo(scene->thumbPath()).isFile()) << scene->title().toStdString();
    QStringList titles;
    for (TDScene *scene : project.scenes()) {
        titles << scene->title();
        EXPECT_GT(scene->duration(), 0) << scene->title().toStdString();
        if (dynamic_cast<TDVideoScene *>(scene)) {
            EXPECT_TRUE(QFileInfo(scene->thumbPath()).isFile()) << scene->title().toStdString();
        }
    }
    // The order counts, and titles may repeat. Six titles stand between the story's opening and
    // closing, one more than the pages recorded above.
    EXPECT_EQ(titles.join(", "), "Dedication, Trailer, Story Opening, Hazel, Ollie, Down the Hill, Hazel, Ollie, "
                                 "Hazel, Story Closing, Credit Hazel, Credit Ollie, Closing");
    EXPECT_NEAR(project.appTrailerScene()->duration(), 4.0, 1e-9);
    const std::shared_ptr<const EditedMovie> movie = project.movie();
    ASSERT_EQ(movie->soundTracks().size(), 2u) << "the story's music";
    const double length = movie->durationSeconds();

    // Every frame at 1/15 s, each page's own frames where the page stands.
    EditedMovieFrames frames(*movie);
    int checked = 0;
    // Each time is computed from the whole step, so rounding errors do not add up over the movie.
    for (int step = 0; step / 15.0 < length; ++step) {
        const double at = step / 15.0;
        const QImage frame = frames.frameAtSeconds(at);
        ASSERT_EQ(frame.size(), QSize(640, 480)) << at;
        for (size_t i = 0; i < pages; ++i) {
            const TDScene *page = story->scenes()[i].get();
            // The margin skips times so near a page boundary that rounding could show the
            // neighbouring scene.
            if (at >= page->startStamp() + 0.01 && at < page->endStamp() - 0.01) {
                // For example, 0.4 s into page 1 expects 40 + 4 = 44; the 1e-6 keeps a product
                // such as 3.9999999 from being floored to 3.
                EXPECT_EQ(MovieFixtures::frameNumber(frame),
                          int(i) * 40 + int(std::floor((at - page->startStamp()) * 10 + 1e-6)))
                    << "page " << i << " at " << at;
                ++checked;
            }
        }
    }
    // Without this the loop would pass even if hardly any step fell inside a page.
    EXPECT_GT(checked, 40);

    // The sound: the pages' tone where they stand, the music under the end, silence at the very
    // end after the fade.
    EditedMovieSound sound(*movie, SoundFormat{44100, 1});
    std::vector<float> samples;
    std::vector<float> chunk(4096);
    float *planes[1] = {chunk.data()};
    bool ended = false;
    // A read may deliver fewer samples than asked for, so just the first `got` are kept, and they
    // are appended before `ended` is tested.
    while (!ended) {
        const int got = sound.read(planes, int(chunk.size()), &ended);
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + got);
    }
    EXPECT_NEAR(double(samples.size()) / 44100, length, 0.05);
    auto at = [](double seconds) { return int64_t(seconds * 44100); };
    const TDScene *firstPage = story->scenes()[0].get();
    // Trimming 0.2 s from both ends keeps neighbouring scenes out of the measurement.
    EXPECT_GT(rms(samples, at(firstPage->startStamp() + 0.2), at(firstPage->endStamp() - 0.2)), 0.1);
    const double closingPage = project.closingScene()->startStamp();
    EXPECT_GT(rms(samples, at(closingPage + 1), at(closingPage + 4)), 0.01) << "music under the closing page";
    EXPECT_LT(rms(samples, at(length - 0.1), int64_t(samples.size())), 0.01) << "faded out";
}

}
