/*
 * Checks how a project lays out a story's recorded pages, the movies around them and its credits
 * as a timed scene list, and how the movie built from that list plays. The fixture writes small
 * numbered movies and scripts into a temporary folder. A test then calls makeProject, records
 * pages, sets its choices and calls compositeMovie, in that order, since the composition reads
 * what is on disk and chosen by then. Results are read back as timeline text, as frame numbers
 * decoded from the movie, or from the sound tracks and scene objects.
 */
#include "project/TDProject.h"

#include "platform/AppPaths.h"
#include "platform/SystemLog.h"
#include "platform/movie/EditedMovieFrames.h"
#include "story/layers/TDTextLayer.h"
#include "story/scenes/TDClosingScene.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDCreditScene.h"
#include "story/scenes/TDTextScene.h"
#include "story/scenes/TDVideoScene.h"
#include "tests/project/ProjectFixtures.h"
#include "tests/story/StoryTestSupport.h"
#include "tests/support/MovieFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Tiny movies at 10 frames a second; each movie's frames carry numbers from its own start.
constexpr int kFps = 10;
// The ranges stay apart so that a decoded number tells which movie a frame came from: the 1 s
// trailer covers 200 to 209, the 0.5 s opening 150 to 154 and the 0.5 s closing 120 to 124.
constexpr int kTrailerNumber = 200;
constexpr int kOpeningNumber = 150;
constexpr int kClosingNumber = 120;

// Gives an empty string on success, which callers compare with QString() so that a failure shows
// its message. The length is rounded to whole frames: 0.5 s at 10 frames a second makes 5 frames.
QString writeMovie(const QString &path, double seconds, int firstNumber, double soundSeconds = -1)
{
    MovieFixtures::Recipe recipe;
    recipe.frames = int(std::lround(seconds * kFps));
    recipe.fps = kFps;
    recipe.firstNumber = firstNumber;
    recipe.soundSeconds = soundSeconds;
    return MovieFixtures::write(path, recipe);
}

// The content "x" is a placeholder: the dedication case expects the project's own text in its
// place after composing.
const char *kTextScript = "<scene><layer type=\"text\" content=\"x\"/></scene>";

// Holds one project and its story at a time. Calling makeProject again replaces both, so a test
// can loop over cases within one fixture, while the log and the resources folder carry on through
// the whole test.
class TDProjectCompositionTest : public ::testing::Test
{
protected:
    // Builds the resources folder before a test creates a project, because trailer, layouts and
    // credit scripts are looked up there.
    void SetUp() override
    {
        // The sink captures this fixture, so TearDown has to clear it before the fixture is
        // destroyed; otherwise a later log line would write into a dead object.
        SystemLog::setSink([this](const QString &line) { log << line; });
        const QString resources = dir.filePath("resources");
        for (const char *folder : {"Trailers/credit", "Trailers/layout"})
            QDir().mkpath(resources + "/" + folder);
        ASSERT_EQ(writeMovie(resources + "/Trailers/tandrel.mp4", 1.0, kTrailerNumber), QString());
        writeBytes(resources + "/Trailers/dedication.scriptlet", kTextScript);
        // The closing page needs several text layers because the project fills them by position:
        // the author's name is expected in layer 1, so a script with fewer than two would break
        // that check.
        writeBytes(resources + "/Trailers/closing.scriptlet",
                   "<scene><layer type=\"text\"/><layer type=\"text\"/><layer type=\"text\"/>"
                   "<layer type=\"text\"/><layer type=\"text\"/><layer type=\"text\"/></scene>");
        // The base names matter: "slide" is what an empty or unknown credit style falls back to,
        // and the three panoramic names serve the first, middle and last credit.
        for (const char *name : {"slide", "panoramic_first", "panoramic", "panoramic_last"})
            writeBytes(resources + "/Trailers/credit/" + name + ".scriptlet", kTextScript);
        writeBytes(resources + "/Trailers/layout/storybook.scriptlet", kTextScript);
        AppPaths::setResourcesFolder(resources);
    }
    // Both settings are global to the process, so they are put back here to keep one test's folder
    // and sink from reaching the next.
    void TearDown() override
    {
        AppPaths::setResourcesFolder(QString());
        SystemLog::setSink({});
    }

    // A story with an opening and a closing of 0.5 s and `pages` pages all led by Ada, and a
    // project over it.
    void makeProject(int pages, const QList<int> &cutPositions = {}, const QStringList &characters = {"Ada"},
                     std::vector<QStringList> leads = {})
    {
        // With no leads given, the page count decides how many entries there are. When leads are
        // given, they are what makeStory receives, so callers pass a matching count.
        if (leads.empty())
            leads.assign(size_t(pages), QStringList{"Ada"});
        // Every project and story in a folder of its own, so no recording carries over.
        const QString folder = dir.filePath(QString::number(++made));
        // The story's files live under stories/fixture/ in this folder; resourceFolder() rebuilds
        // the same path from the counter, so the two must change together.
        story = makeStory(folder + "/stories", characters, leads);
        story->setAuthor("An Author");
        const QString res = folder + "/stories/fixture/";
        ASSERT_EQ(writeMovie(res + "opening.mov", 0.5, kOpeningNumber), QString());
        ASSERT_EQ(writeMovie(res + "closing.mov", 0.5, kClosingNumber), QString());
        story->setOpening("opening.mov");
        story->setClosing("closing.mov");
        // Cut scene i is named "cut<i>" and its frames start at 50 + i, so the name in a timeline
        // tells which list entry it was, even when positions are out of order.
        for (int i = 0; i < cutPositions.size(); ++i) {
            const QString file = QString("cut%1.mov").arg(i);
            ASSERT_EQ(writeMovie(res + file, 0.5, 50 + i), QString());
            story->appendCutscene({{"name", QString("cut%1").arg(i)}, {"file", file}, {"position", cutPositions[i]}});
        }
        project = std::make_unique<TDProject>(folder + "/project/");
        project->setStory(story.get());
        // Thumbnails are looked up once here, so a test that adds an image afterwards has to call
        // updateThumbnails again.
        project->updateThumbnails();
    }
    // Page p gets frames numbered from 10 * p, so page 1 recorded for 1 s shows 10 to 19.
    // Recordings longer than 1 s run into the next page's numbers. Has to be called before
    // compositeMovie for the page to appear.
    void record(int page, double seconds)
    {
        ASSERT_EQ(writeMovie(project->recordPathForIndex(page), seconds, 10 * page), QString());
    }
    // The timeline as "label@start+duration".
    QStringList timeline() const
    {
        QStringList out;
        for (TDScene *scene : project->scenes()) {
            // A page's title is its character's name, which several pages may share, so pages are
            // found by pointer in the story and relabelled p0, p1 and so on.
            QString label = scene->title();
            for (size_t i = 0; i < story->scenes().size(); ++i)
                if (scene == story->scenes()[i].get())
                    label = QString("p%1").arg(i);
            // A page wrapped in a layout is a different scene object from the story's own, so the
            // pointer search misses it. It is labelled by its first source scene instead, as in
            // "text:Ada".
            if (auto *text = dynamic_cast<TDTextScene *>(scene)) {
                const auto &sources = text->compositeScene()->sourceScenes();
                label = "text:" + (sources.empty() ? QString("none") : sources[0]->title());
            }
            out << QString("%1@%2+%3").arg(label).arg(scene->startStamp()).arg(scene->duration());
        }
        return out;
    }
    // Finds the k-th credit, counting from 0 in timeline order, and gives null past the last one.
    // Tests rely on that null to end loops and to prove there are no further credits.
    TDCreditScene *credit(int k) const
    {
        int seen = 0;
        for (TDScene *scene : project->scenes())
            if (auto *c = dynamic_cast<TDCreditScene *>(scene))
                if (seen++ == k)
                    return c;
        return nullptr;
    }
    // Decodes the number drawn in the frame at a time of the composed movie, so it needs a
    // compositeMovie call first. It opens a fresh reader each time and so follows the latest
    // composition.
    int frameNumberAt(double seconds)
    {
        EditedMovieFrames frames(*project->movie());
        return MovieFixtures::frameNumber(frames.frameAtSeconds(seconds));
    }

    QString resourceFolder() const { return dir.filePath(QString::number(made)) + "/stories/fixture/"; }

    QTemporaryDir dir;
    int made = 0;
    QStringList log;
    // Declared before the project, which is handed a bare pointer to it, so that at teardown the
    // project is destroyed first.
    std::unique_ptr<TDStory> story;
    std::unique_ptr<TDProject> project;
};

TEST_F(TDProjectCompositionTest, TimelineOfFixedScenesPagesAndCutScenes)
{
    struct Case {
        const char *what;
        int pages;
        // A position is the index of the page the cut scene plays before. Position 2 in a two-page
        // story means after the last page, and a cut scene plays even if the page at its position
        // was not recorded.
        QList<int> cuts;
        QList<int> recorded; // pages with a 1 s recording
        bool dedication;
        QStringList expected;
    };
    // Trailer 1 s, opening, closing and cut scenes 0.5 s, closing page 10.5 s (scene 10 s).
    const Case cases[] = {
        {"nothing recorded", 2, {}, {}, false,
         {"Trailer@0+1", "Story Opening@1+0.5", "Story Closing@1.5+0.5", "Closing@2+10"}},
        {"dedication first", 1, {}, {0}, true,
         {"Dedication@0+3", "Trailer@3+1", "Story Opening@4+0.5", "p0@4.5+1", "Story Closing@5.5+0.5",
          "Credit Ada@6+6", "Closing@12+10"}},
        {"cut scenes before pages 0 and 2", 4, {0, 2}, {0, 1, 2, 3}, false,
         {"Trailer@0+1", "Story Opening@1+0.5", "cut0@1.5+0.5", "p0@2+1", "p1@3+1", "cut1@4+0.5", "p2@4.5+1",
          "p3@5.5+1", "Story Closing@6.5+0.5", "Credit Ada@7+6", "Closing@13+10"}},
        {"equal and later positions all play", 4, {1, 1, 3}, {0, 1, 2, 3}, false,
         {"Trailer@0+1", "Story Opening@1+0.5", "p0@1.5+1", "cut0@2.5+0.5", "cut1@3+0.5", "p1@3.5+1",
          "p2@4.5+1", "cut2@5.5+0.5", "p3@6+1", "Story Closing@7+0.5", "Credit Ada@7.5+6", "Closing@13.5+10"}},
        {"out of order, after the last page, unrecorded pages", 2, {2, 0}, {1}, false,
         {"Trailer@0+1", "Story Opening@1+0.5", "cut1@1.5+0.5", "p1@2+1", "cut0@3+0.5", "Story Closing@3.5+0.5",
          "Credit Ada@4+6", "Closing@10+10"}},
    };
    // Without recordings neither pages nor credits appear, so "nothing recorded" goes from opening
    // to closing directly. In the last case page 0 is missing, yet cut1 still plays at 1.5, p1
    // follows at 2 and cut0, placed after the last page, at 3.
    for (const Case &c : cases) {
        makeProject(c.pages, c.cuts);
        for (int page : c.recorded)
            record(page, 1.0);
        project->setDedicationEnabled(c.dedication);
        project->setDedication("For Grandma");
        project->compositeMovie();
        EXPECT_EQ(timeline().join(" "), c.expected.join(" ")) << c.what;
        if (c.dedication) {
            auto *text = dynamic_cast<TDTextLayer *>(project->dedicationScene()->layers().at(0).get());
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->content(), "For Grandma");
        }
        ASSERT_NE(project->movie(), nullptr);
        // The movie outlasts the closing scene's listed 10 s by half a second. With nothing
        // recorded the closing page starts at 2, so the movie ends at 12.5.
        const double end = c.expected.isEmpty() ? 0 : project->closingScene()->startStamp() + 10.5;
        EXPECT_NEAR(project->movie()->durationSeconds(), end, 1e-9) << c.what;
        EXPECT_EQ(project->movie()->naturalSize(), QSize(640, 480));
    }
    // Looks at the project left by the last case; the author was set on the story in makeProject.
    auto *author = dynamic_cast<TDTextLayer *>(project->closingScene()->layers().at(1).get());
    ASSERT_NE(author, nullptr);
    EXPECT_EQ(author->content(), "An Author");
}

TEST_F(TDProjectCompositionTest, MovieShowsEachSegmentWhereItsSceneStands)
{
    makeProject(2, {1});
    record(0, 1.0);
    record(1, 1.0);
    project->compositeMovie();
    // Trailer 0-1, opening 1-1.5, page 0 1.5-2.5, cut 2.5-3, page 1 3-4, closing 4-4.5.
    const struct {
        // Times fall in the middle of a 0.1 s frame, so rounding at a frame edge cannot change the
        // answer. At 2.45, page 0 has run 0.95 s and shows its tenth frame, number 9; at 2.55 the
        // cut scene has begun with 50.
        double at;
        int number;
    } probes[] = {{0.05, kTrailerNumber}, {0.95, kTrailerNumber + 9}, {1.25, kOpeningNumber + 2}, {1.55, 0},
                  {2.45, 9}, {2.55, 50}, {3.05, 10}, {4.25, kClosingNumber + 2}};
    for (const auto &probe : probes)
        EXPECT_EQ(frameNumberAt(probe.at), probe.number) << probe.at;
    // The closing plays under the music only; the pages keep their sound.
    const auto &own = project->movie()->soundTracks()[0].segments;
    EXPECT_TRUE(std::none_of(own.begin(), own.end(), [](const auto &s) { return s.path.endsWith("closing.mov"); }));
    EXPECT_TRUE(std::any_of(own.begin(), own.end(), [](const auto &s) { return s.path.endsWith("0.mov"); }));
}

TEST_F(TDProjectCompositionTest, LayoutWrapsEveryRecordedPage)
{
    makeProject(3);
    record(0, 1.0);
    record(2, 1.0);
    project->setSelectedTextLayout("storybook");
    project->compositeMovie();
    EXPECT_EQ(timeline().join(" "), "Trailer@0+1 Story Opening@1+0.5 text:Ada@1.5+1 text:Ada@2.5+1 "
                                    "Story Closing@3.5+0.5 Credit Ada@4+6 Closing@10+10");
    // Index 3 follows trailer, opening and the first wrapped page. Page 1 has no recording, so the
    // second wrapped scene must hold story page 2, and its inner composite scene starts at the
    // same 2.5 as the wrapper.
    auto *second = dynamic_cast<TDTextScene *>(project->scenes()[3]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->compositeScene()->sourceScenes().at(0), story->scenes()[2].get());
    EXPECT_EQ(second->compositeScene()->startStamp(), 2.5);
    EXPECT_EQ(second->story(), story.get());

    // A layout that does not exist, or names a path, leaves the pages as they are.
    for (const QString layout : {"no such layout", "../layout/storybook"}) {
        // The second name would lead back to the existing storybook script if joined to the layout
        // folder, so it checks that a path is turned down for its form and not because the script
        // is absent.
        project->setSelectedTextLayout(layout);
        project->compositeMovie();
        EXPECT_EQ(timeline().at(2), "p0@1.5+1") << layout.toStdString();
    }
}

TEST_F(TDProjectCompositionTest, UnopenablePageIsLeftOutAndLoggedOnce)
{
    makeProject(3);
    record(0, 1.0);
    ASSERT_TRUE(writeBytes(project->recordPathForIndex(1), "not a movie"));
    record(2, 1.0);
    // Composing twice shows that the bad page is skipped both times while the message is written
    // once. The log counts pages from 1, so index 1 is "page 2".
    for (int pass = 0; pass < 2; ++pass) {
        project->compositeMovie();
        EXPECT_EQ(timeline().mid(2, 2).join(" "), "p0@1.5+1 p2@2.5+1");
        EXPECT_EQ(story->scenes()[1]->duration(), 0);
    }
    EXPECT_EQ(log.filter("Leaving page 2 out").size(), 1) << log.join("\n").toStdString();
}

TEST_F(TDProjectCompositionTest, CreditSourceAndStretch)
{
    // A credit lasts 6 s. The first page its character leads that is at least that long is used
    // unstretched; failing that, the longest is used, with ratio page length / 6.
    struct Case {
        const char *what;
        QStringList characters;
        std::vector<QStringList> leads;
        std::vector<double> seconds; // 0: not recorded
        std::vector<int> sources;    // per credit: the source page
        std::vector<float> ratios;
    };
    // In the first case page 1 (8 s) wins over the longer page 2 (9 s) because it comes first. In
    // the fourth, Ada is listed second on the 8 s page 0, so her credit takes the 2 s page 1 at
    // ratio 2/6, and Bo's takes page 0. In the last, Ada's page is unrecorded and she gets no
    // credit.
    const Case cases[] = {
        {"first page of a whole credit", {"Ada"}, {{"Ada"}, {"Ada"}, {"Ada"}}, {4, 8, 9}, {1}, {1.0f}},
        {"longest, stretched", {"Ada"}, {{"Ada"}, {"Ada"}}, {3, 5}, {1}, {5.0f / 6}},
        {"equal lengths: the earlier", {"Ada"}, {{"Ada"}, {"Ada"}}, {4, 4}, {0}, {4.0f / 6}},
        {"only pages a character leads", {"Ada", "Bo"}, {{"Bo", "Ada"}, {"Ada"}, {}}, {8, 2, 9}, {1, 0},
         {2.0f / 6, 1.0f}},
        {"unrecorded pages count for nothing", {"Ada", "Bo"}, {{"Ada"}, {"Bo"}}, {0, 7}, {1}, {1.0f}},
    };
    for (const Case &c : cases) {
        makeProject(int(c.leads.size()), {}, c.characters, c.leads);
        for (size_t i = 0; i < c.seconds.size(); ++i)
            if (c.seconds[i] > 0)
                record(int(i), c.seconds[i]);
        project->compositeMovie();
        // Runs one step past the expected credits, so that an extra one fails the test as well as
        // a missing one.
        for (size_t k = 0; k <= c.sources.size(); ++k) {
            TDCreditScene *scene = credit(int(k));
            if (k == c.sources.size()) {
                EXPECT_EQ(scene, nullptr) << c.what;
                break;
            }
            ASSERT_NE(scene, nullptr) << c.what;
            EXPECT_EQ(scene->compositeScene()->sourceScenes().at(0), story->scenes()[size_t(c.sources[k])].get())
                << c.what;
            EXPECT_FLOAT_EQ(scene->stretchRatio(), c.ratios[k]) << c.what;
            EXPECT_EQ(scene->duration(), 6.0);
            EXPECT_EQ(scene->compositeScene()->startStamp(), scene->startStamp());
            // The credit shows its page from the start, slowed when the page is short.
            const double page = c.seconds[size_t(c.sources[k])];
            const double last = scene->startStamp() + 5.95;
            EXPECT_EQ(frameNumberAt(scene->startStamp() + 0.05), 10 * c.sources[k]) << c.what;
            // Near the end of the 6 s a short page has advanced less far. For 5 s of page 1, 5.95
            // * 5 / 6 is about 4.958 s, frame 49, so the number is 10 + 49 = 59. A page of 8 s
            // plays at normal speed and shows frame 59, number 69.
            EXPECT_EQ(frameNumberAt(last), 10 * c.sources[k] + int(std::min(5.95, 5.95 * page / 6) * kFps))
                << c.what;
        }
        // Credits carry no sound of their own.
        for (const auto &segment : project->movie()->soundTracks()[0].segments)
            EXPECT_LE(segment.destStart + segment.length,
                      EditedMovie::toUnits(project->storyClosingScene()->startStamp()))
                << c.what;
    }
}

TEST_F(TDProjectCompositionTest, CreditScriptsByStyle)
{
    struct Case {
        QString style;
        int credits;
        QStringList scripts;
    };
    // A single panoramic credit takes the first script, not the last; the middle script appears
    // from three credits on.
    const Case cases[] = {
        {QString(), 2, {"slide", "slide"}},
        {"panoramic", 1, {"panoramic_first"}},
        {"panoramic", 2, {"panoramic_first", "panoramic_last"}},
        {"panoramic", 3, {"panoramic_first", "panoramic", "panoramic_last"}},
        {"no such style", 1, {"slide"}},
    };
    for (const Case &c : cases) {
        const QStringList names = QStringList{"Ada", "Bo", "Cy"}.mid(0, c.credits);
        std::vector<QStringList> leads;
        for (const QString &name : names)
            leads.push_back({name});
        makeProject(c.credits, {}, names, leads);
        // A character needs a recorded page to get a credit, so each one leads exactly one page
        // here.
        for (int i = 0; i < c.credits; ++i)
            record(i, 1.0);
        project->setCreditStyle(c.style);
        project->compositeMovie();
        QStringList scripts;
        for (int k = 0; credit(k); ++k) {
            scripts << QFileInfo(credit(k)->scriptPath()).completeBaseName();
            EXPECT_EQ(credit(k)->title(), "Credit " + names[k]);
        }
        EXPECT_EQ(scripts.join(" "), c.scripts.join(" ")) << c.style.toStdString() << " " << c.credits;
    }
}

// The slow half of a composition is read for the choices of the moment it starts; put together
// after a choice changed, the movie takes the project's choices, as one made at once does.
TEST_F(TDProjectCompositionTest, FilesReadForEarlierChoicesTakeTheProjectsOwn)
{
    // A second layout beside storybook, so that a change from one existing layout to another can
    // be told apart.
    writeBytes(AppPaths::resourcesFolder() + "/Trailers/layout/scroll.scriptlet", kTextScript);
    struct Case {
        QString readLayout, readStyle, layout, style;
        QStringList scripts;
    };
    // The rows keep both choices, change both, choose a layout and style where none was set at
    // reading, and drop the layout with an unknown style. Two readable pages and two credited
    // characters give four scripts, or just the two credits once no layout is chosen.
    const Case cases[] = {
        {"storybook", "panoramic", "storybook", "panoramic", {"storybook", "storybook", "panoramic_first", "panoramic_last"}},
        {"storybook", "panoramic", "scroll", "slide", {"scroll", "scroll", "slide", "slide"}},
        {QString(), QString(), "storybook", "panoramic", {"storybook", "storybook", "panoramic_first", "panoramic_last"}},
        {"scroll", "slide", QString(), "no such style", {"slide", "slide"}},
    };
    for (const Case &c : cases) {
        const std::string what = (c.readLayout + "/" + c.readStyle + " then " + c.layout + "/" + c.style).toStdString();
        makeProject(3, {}, {"Ada", "Bo"}, {{"Ada"}, {"Bo"}, {"Ada"}});
        // A first page that cannot be read has no layout page, and the two after it each their own.
        ASSERT_TRUE(writeBytes(project->recordPathForIndex(0), "not a movie"));
        record(1, 1.0);
        record(2, 1.0);
        project->setSelectedTextLayout(c.readLayout);
        project->setCreditStyle(c.readStyle);
        // Reads the files from a snapshot of the sources, without touching the project again. The
        // setters below come after it on purpose, making the snapshot's choices out of date.
        TDProject::CompositionFiles files = TDProject::openCompositionFiles(project->compositionSources());
        project->setSelectedTextLayout(c.layout);
        project->setCreditStyle(c.style);
        project->compositeMovie(std::move(files));
        QStringList scripts;
        for (TDScene *scene : project->scenes())
            if (dynamic_cast<TDTextScene *>(scene) || dynamic_cast<TDCreditScene *>(scene))
                scripts << QFileInfo(scene->scriptPath()).completeBaseName();
        EXPECT_EQ(scripts.join(" "), c.scripts.join(" ")) << what;
        const QStringList composed = timeline();
        // Composes once more in one go and compares with the earlier timeline, which had to be
        // copied first because this call replaces the scenes.
        project->compositeMovie();
        EXPECT_EQ(composed, timeline()) << what;
    }
}

TEST_F(TDProjectCompositionTest, SceneAtStamp)
{
    makeProject(1);
    record(0, 1.0);
    project->compositeMovie();
    // Trailer 0-1, opening 1-1.5, page 1.5-2.5, closing 2.5-3, credit 3-9, closing page 9-19.5.
    const struct {
        // A scene owns its start but not its end: 2.4999 is still the page and 2.5 the story
        // closing. A time before 0 gives the first scene. From 19.0 on there is none, although the
        // movie runs to 19.5, because the closing scene counts 10 s.
        double at;
        const char *title;
    } probes[] = {{-1, "Trailer"},  {0, "Trailer"},         {1.0, "Story Opening"}, {2.5, "Story Closing"},
                  {9.0, "Closing"}, {18.99, "Closing"},     {19.0, nullptr},        {19.4, nullptr},
                  {25, nullptr},    {2.4999, "Ada"}};
    for (const auto &probe : probes) {
        TDScene *scene = project->sceneAtStamp(probe.at);
        if (!probe.title) {
            EXPECT_EQ(scene, nullptr) << probe.at;
        } else {
            ASSERT_NE(scene, nullptr) << probe.at;
            EXPECT_EQ(scene->title(), probe.title) << probe.at;
        }
    }
    EXPECT_EQ(project->firstScene(), project->appTrailerScene());
    EXPECT_NEAR(project->movie()->durationSeconds(), 19.5, 1e-9);
    // A project with no story and nothing composed must answer null as well.
    EXPECT_EQ(TDProject().sceneAtStamp(0), nullptr);
}

TEST_F(TDProjectCompositionTest, MusicFromTheStoryEndFadesOverTheLastThreeSeconds)
{
    makeProject(1);
    record(0, 1.0);
    // 2 s of music under the 17 s from the story's closing to the end: eight whole times and a
    // ninth cut at 1 s.
    ASSERT_EQ(writeMovie(resourceFolder() + "music.mov", 2.0, 0), QString());
    // Background music is given as a full path, unlike the opening and closing, which are names
    // within the story's folder.
    story->setBackgroundMusic(resourceFolder() + "music.mov");
    project->compositeMovie();
    const EditedMovie &movie = *project->movie();
    ASSERT_EQ(movie.soundTracks().size(), 2u);
    const auto &music = movie.soundTracks()[1];
    // The music starts where the story's closing movie starts, at 2.5 s, not after it. Times are
    // compared in whole movie units, so the joins between repeats have to match exactly.
    const qint64 storyEnd = EditedMovie::toUnits(2.5);
    const qint64 end = movie.duration();
    ASSERT_EQ(end, EditedMovie::toUnits(2.5 + 0.5 + 6 + 10.5));
    ASSERT_EQ(music.segments.size(), 9u);
    qint64 at = storyEnd;
    // Repeats must touch without gap or overlap, each from the start of the music. Eight of 2 s
    // cover 16 of the 17 s, leaving 1 s for the ninth.
    for (const auto &segment : music.segments) {
        EXPECT_EQ(segment.destStart, at);
        EXPECT_EQ(segment.sourceStart, 0);
        at += segment.length;
    }
    EXPECT_EQ(at, end);
    EXPECT_EQ(music.segments.back().length, EditedMovie::toUnits(1.0));
    const qint64 three = EditedMovie::toUnits(3.0);
    // The gain is still full 600 units before the fade and at its first instant, half after 1.5 s
    // and zero at the very end.
    EXPECT_FLOAT_EQ(music.gain.gainAt(double(end - three - 600)), 1.0f);
    EXPECT_FLOAT_EQ(music.gain.gainAt(double(end - three)), 1.0f);
    EXPECT_FLOAT_EQ(music.gain.gainAt(double(end - three / 2)), 0.5f);
    EXPECT_FLOAT_EQ(music.gain.gainAt(double(end)), 0.0f);

    // Music that cannot be opened, or too short to loop, gives a movie without it.
    ASSERT_EQ(writeMovie(resourceFolder() + "blip.mov", 0.5, 0), QString());
    for (const char *file : {"missing.mp3", "blip.mov"}) {
        story->setBackgroundMusic(resourceFolder() + file);
        project->compositeMovie();
        EXPECT_EQ(project->movie()->soundTracks().size(), 1u) << file;
        EXPECT_NEAR(project->movie()->durationSeconds(), 19.5, 1e-9) << file;
    }
}

TEST_F(TDProjectCompositionTest, ThumbnailsOfStoryMovies)
{
    makeProject(1, {0});
    const QString res = resourceFolder();
    ASSERT_TRUE(writeBytes(res + "opening.jpg", "jpg"));
    project->updateThumbnails();
    // An existing opening.jpg is picked up, while a movie without an image gets a .png path as its
    // default.
    EXPECT_EQ(project->storyOpeningScene()->thumbPath(), res + "opening.jpg");
    EXPECT_EQ(project->storyClosingScene()->thumbPath(), res + "closing.png") << "whether or not it exists";
    EXPECT_EQ(project->appTrailerScene()->thumbPath(), QString()) << "this bundle has no trailer thumbnail";
    project->compositeMovie();
    // Cut scenes are reached through the composed timeline, hence the compositeMovie call; cut0 at
    // position 0 sits at index 2, after trailer and opening.
    EXPECT_EQ(project->scenes().at(2)->thumbPath(), res + "cut0.png");

    // A story's movie name that leaves its folder opens nothing.
    story->setOpening("../../resources/Trailers/tandrel.mp4");
    EXPECT_FALSE(project->openingTrailer());
    project->updateThumbnails();
    // With no opening movie to open, the thumbnail path found earlier must be cleared rather than
    // kept.
    EXPECT_EQ(project->storyOpeningScene()->thumbPath(), QString());
}

}
