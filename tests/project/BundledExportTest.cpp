#include "project/TDMovieExporter.h"

#include "platform/layertree/LayerRenderer.h"
#include "platform/movie/EditedMovieFrames.h"
#include "platform/movie/SoundReader.h"
#include "platform/movie/VideoFrameReader.h"
#include "project/TDProject.h"
#include "project/TDSceneContent.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDCreditScene.h"
#include "story/scenes/TDRecordScene.h"
#include "story/scenes/TDScene.h"
#include "story/scenes/TDTextScene.h"
#include "tests/project/BundledProject.h"
#include "tests/support/MovieProbe.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Mean absolute difference of two frames' colour bytes.
double difference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row), *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i)
            if (i % 4 != 3)
                sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (x.width() * x.height() * 3.0);
}

struct Done : TDMovieExporterDelegate {
    void movieExportingCompleted(const QString &text) override
    {
        message = text;
        completed = true;
    }
    QString message = QStringLiteral("(none)");
    bool completed = false;
};

// The bundled story's project with every page recorded and a face in every frame, exported:
// the file holds the composed pictures at their times, from the first frame to the last, and
// the whole movie's sound.
TEST(BundledExport, TheFilePlaysTheComposedMovie)
{
    BundledProject bundled;
    ASSERT_TRUE(bundled.story);
    TDStory *story = bundled.story;
    TDProject &project = *bundled.project;
    // Every kind of scene: the dedication, a text layout around each page, walk-out credits.
    project.setDedicationEnabled(true);
    project.setDedication("For Grandma");
    project.setSelectedTextLayout("t1");
    project.setCreditStyle("walkout");
    project.compositeMovie();
    const std::shared_ptr<const EditedMovie> movie = project.movie();
    ASSERT_TRUE(movie);
    const double length = movie->durationSeconds();

    TDMovieExporter exporter;
    Done done;
    exporter.setProject(&project);
    exporter.setDelegate(&done);
    const QString path = bundled.folder() + "/Moonlit.mov";
    ASSERT_TRUE(exporter.exportMovie(path)) << exporter.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.completed; }, 280000));
    EXPECT_TRUE(done.message.isNull()) << done.message.toStdString();

    const MovieProbe probe = MovieProbe::of(path);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.framePts.size(), size_t(std::ceil(length * 15 - 1e-6)));
    // From 0 on whole fifteenths, the last frame lasting to the movie's end.
    EXPECT_EQ(probe.framePts.front(), 0);
    EXPECT_EQ(probe.framePts.back(), 40 * int64_t(probe.framePts.size() - 1));
    EXPECT_NEAR(probe.videoDuration, length, 1.0 / 600);
    EXPECT_NEAR(probe.soundDuration, length, 0.1);

    // Pictures: a frame of the dedication, the trailer, a page in its layout with the face in
    // place, a credit and the closing page, each as the preview draws it at the same time, and
    // none of them black.
    TDSceneContent preview(TDSceneContent::Options::preview());
    preview.setProject(&project);
    preview.setContentBounds(QSizeF(640, 480));
    preview.rootLayer().setFrame(preview.contentBounds());
    EditedMovieFrames source(*movie);
    auto reader = VideoFrameReader::open(path);
    ASSERT_TRUE(reader);
    const TDScene *page = story->scenes()[1].get();
    ASSERT_TRUE(dynamic_cast<TDTextScene *>(project.sceneAtStamp(page->startStamp() + 0.6)));
    const double closing = project.scenes().back()->startStamp();
    for (double at : {2.5, 5.0, page->startStamp() + 0.6, closing - 3.0, closing + 4.0}) {
        SCOPED_TRACE(at);
        const double t = std::round(at * 15) / 15;
        preview.update(t);
        ASSERT_TRUE(preview.currentScene());
        preview.updateContentWithImage(source.frameAtSeconds(t), t - preview.currentScene()->startStamp());
        const QImage expected = LayerRenderer::image(preview.rootLayer(), Qt::black);
        const QImage written = reader->frameAt(t + 0.001);
        ASSERT_EQ(written.size(), expected.size());
        QImage black(expected.size(), QImage::Format_RGB32);
        black.fill(Qt::black);
        EXPECT_GT(difference(expected, black), 5.0); // the dedication is a night sky
        EXPECT_LT(difference(written, expected), 4.0);
    }

    // Sound: the page's tone where the page stands.
    auto sound = SoundReader::open(path, SoundFormat{44100, 1});
    ASSERT_TRUE(sound);
    std::vector<float> samples(size_t(44100 * 0.4));
    float *planes[1] = {samples.data()};
    sound->seek(page->startStamp() + 0.5);
    ASSERT_EQ(sound->read(planes, int(samples.size())), int(samples.size()));
    double sum = 0;
    for (float v : samples)
        sum += double(v) * v;
    EXPECT_GT(std::sqrt(sum / double(samples.size())), 0.1);
}

// While a page is drawn the next one is read on another thread, so it is loaded before the
// export enters it; pages behind are unloaded, and an export cancelled or an exporter gone
// while a page is being read leaves no page loaded but the one shown.
TEST(BundledExport, ReadsTheNextPageAheadAndKeepsOnlyTwo)
{
    BundledProject bundled;
    ASSERT_TRUE(bundled.story);
    TDProject &project = *bundled.project;
    project.compositeMovie();
    const auto &pages = bundled.story->scenes();
    ASSERT_GE(pages.size(), 3u);
    auto isPage = [&](const TDScene *scene) {
        return std::any_of(pages.begin(), pages.end(), [&](const auto &page) { return page.get() == scene; });
    };
    auto loadedPagesBut = [&](const TDScene *shown, const TDScene *next) {
        int loaded = 0;
        for (const auto &page : pages)
            loaded += page.get() != shown && page.get() != next && !page->isEmpty();
        return loaded;
    };

    {
        TDMovieExporter exporter;
        Done done;
        exporter.setProject(&project);
        exporter.setDelegate(&done);
        int readAhead = 0;
        bool creditsReached = false;
        TDScene *before = nullptr, *coming = nullptr;
        bool comingLoaded = false;
        QObject::connect(&exporter, &TDMovieExporter::passFinished, [&] {
            exporter.finishPreparation();
            TDScene *shown = exporter.content().currentScene();
            if (!shown || creditsReached || (creditsReached = dynamic_cast<TDCreditScene *>(shown)))
                return; // a credit loads the page it replays again
            if (shown != before && isPage(shown)) {
                EXPECT_EQ(shown, coming);
                EXPECT_TRUE(comingLoaded) << shown->title().toStdString() << " was loaded before it was entered";
                ++readAhead;
            }
            before = shown;
            TDScene *next = project.sceneAtStamp(shown->endStamp());
            coming = next;
            comingLoaded = next && !next->isEmpty();
            // The first credit's page is read ahead for it.
            if (auto *credit = dynamic_cast<TDCreditScene *>(next)) {
                next = credit->compositeScene()->sourceScenes().front();
                comingLoaded = !next->isEmpty();
            }
            EXPECT_EQ(loadedPagesBut(shown, next), 0) << "at " << exporter.timeStamp();
        });
        ASSERT_TRUE(exporter.exportMovie(bundled.folder() + "/Ahead.mov"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.completed; }, 280000));
        EXPECT_TRUE(done.message.isNull()) << done.message.toStdString();
        EXPECT_EQ(readAhead, int(pages.size()));
    }

    for (auto &page : pages)
        page->unload();
    for (bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "cancelled");
        auto exporter = std::make_unique<TDMovieExporter>();
        Done done;
        exporter->setProject(&project);
        exporter->setDelegate(&done);
        ASSERT_TRUE(exporter->exportMovie(bundled.folder() + "/Cut.mov"));
        // Into the first page, whose successor is then being read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return isPage(exporter->content().currentScene()); }, 60000));
        TDScene *shown = exporter->content().currentScene();
        if (destroyed) {
            exporter.reset();
        } else {
            exporter->cancel();
            ASSERT_TRUE(QTest::qWaitFor([&] { return done.completed; }, 60000));
            EXPECT_EQ(done.message, "canceled");
        }
        EXPECT_EQ(loadedPagesBut(shown, nullptr), 0);
        exporter.reset();
        for (auto &page : pages)
            page->unload();
    }
}

} // namespace
