#include "project/TDMovieExporter.h"

#include "platform/AppPaths.h"
#include "platform/layertree/LayerRenderer.h"
#include "platform/movie/EditedMovieFrames.h"
#include "platform/movie/SoundReader.h"
#include "platform/movie/VideoFrameReader.h"
#include "project/TDProject.h"
#include "project/TDSceneContent.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"
#include "story/scenes/TDScene.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/MovieProbe.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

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
    for (size_t i = 0; i < story->scenes().size(); ++i) {
        MovieFixtures::Recipe recipe;
        recipe.size = QSize(320, 240);
        recipe.frames = 15;
        recipe.fps = 10;
        ASSERT_EQ(MovieFixtures::write(project.recordPathForIndex(qsizetype(i)), recipe), QString());
        TDSceneFaceProfile profile;
        profile.setFilePath(project.faceProfilePathForIndex(qsizetype(i)));
        QList<TDFace> faces;
        for (int frame = 0; frame < recipe.frames; ++frame) {
            TDFace face;
            face.setStamp(frame / 10.0);
            face.setHasFace(true);
            face.setPt1(QPointF(0.4, 0.7));
            face.setPt2(QPointF(0.4, 0.4));
            face.setPt3(QPointF(0.6, 0.7));
            face.setPt4(QPointF(0.6, 0.4));
            faces.append(face);
        }
        profile.setFaces(faces);
        ASSERT_TRUE(profile.save());
    }
    project.compositeMovie();
    const std::shared_ptr<const EditedMovie> movie = project.movie();
    ASSERT_TRUE(movie);
    const double length = movie->durationSeconds();

    TDMovieExporter exporter;
    Done done;
    exporter.setProject(&project);
    exporter.setDelegate(&done);
    const QString path = projects.filePath("Moonlit.mov");
    ASSERT_TRUE(exporter.exportMovie(path)) << exporter.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.completed; }, 280000));
    EXPECT_TRUE(done.message.isNull()) << done.message.toStdString();

    const MovieProbe probe = MovieProbe::of(path);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.framePts.size(), size_t(std::ceil(length * 15 - 1e-6)));
    EXPECT_EQ(probe.framePts.back(), int64_t(length * 600));
    EXPECT_NEAR(probe.soundDuration, length, 0.1);

    // Pictures: a frame of the trailer, of a page with the face in place and of a credit, each
    // as the preview draws it at the same time.
    TDSceneContent preview(TDSceneContent::Options::preview());
    preview.setProject(&project);
    preview.setContentBounds(QSizeF(640, 480));
    preview.rootLayer().setFrame(preview.contentBounds());
    EditedMovieFrames source(*movie);
    auto reader = VideoFrameReader::open(path);
    ASSERT_TRUE(reader);
    const TDScene *page = story->scenes()[1].get();
    for (double at : {2.0, page->startStamp() + 0.6, project.scenes().back()->startStamp() - 3.0}) {
        SCOPED_TRACE(at);
        const double t = std::round(at * 15) / 15;
        preview.update(t);
        ASSERT_TRUE(preview.currentScene());
        preview.updateContentWithImage(source.frameAtSeconds(t), t - preview.currentScene()->startStamp());
        const QImage expected = LayerRenderer::image(preview.rootLayer(), Qt::black);
        const QImage written = reader->frameAt(t + 0.001);
        ASSERT_EQ(written.size(), expected.size());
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
    AppPaths::setResourcesFolder(QString());
    AppPaths::setApplicationSupport(QString());
}

} // namespace
