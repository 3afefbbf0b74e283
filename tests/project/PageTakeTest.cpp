#include "project/PageTake.h"

#include "platform/movie/MovieWriter.h"
#include "tests/support/MovieFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A finished page movie of half a second whose header carries the take's name.
void writeNamedMovie(const QString &path, const QString &name)
{
    MovieWriter::Settings settings;
    settings.frameSize = QSize(160, 120);
    settings.sound = MovieWriter::Sound::None;
    settings.preset = "ultrafast";
    settings.metadata.emplace_back(PageTake::kMovieKey, name);
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings);
    ASSERT_TRUE(writer);
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(writer->appendVideoFrame(MovieFixtures::codedFrame(settings.frameSize, i), i * 20));
    ASSERT_TRUE(writer->close());
}

}

// A take goes in place movie first, then track: a track left beside its finished movie (the
// program died between the two) is put in place when the page is settled; a track whose movie
// is not the page's goes.
TEST(PageTake, ATrackLeftBesideItsFinishedMovieIsPutInPlaceAndAStrayOneRemoved)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0.mov"));
    const QString name = PageTake::newName();
    ASSERT_NO_FATAL_FAILURE(writeNamedMovie(path, name));
    const PageTake take(path);
    ASSERT_TRUE(take.saveTrack(QStringLiteral("the take before"), {TDFace()}));
    ASSERT_TRUE(take.commitTrack());

    ASSERT_TRUE(take.saveTrack(name, {TDFace(), TDFace(), TDFace()}));
    EXPECT_EQ(take.recover(), PageTake::Recovery::Completed);
    EXPECT_EQ(PageTake::trackName(take.trackPath()), name);
    EXPECT_FALSE(QFile::exists(take.partialTrackPath()));

    ASSERT_TRUE(take.saveTrack(PageTake::newName(), {}));
    EXPECT_EQ(take.recover(), PageTake::Recovery::Removed);
    EXPECT_EQ(PageTake::trackName(take.trackPath()), name);
    EXPECT_FALSE(QFile::exists(take.partialTrackPath()));
    EXPECT_EQ(take.recover(), PageTake::Recovery::Nothing);
}
