/*
 * Checks a bundled story as content: that its pages, characters, movies, sounds and pictures exist
 * and that its scripts draw something sensible. For each test the fixture points the application's
 * folders at a temporary directory and the bundled resources, lists the stories and looks one up
 * by title. The first tests follow names held by the story to files on disk. The later ones load
 * each page's script before looking at its layers, and the last also draws the pages, hiding
 * layers in turn and comparing the images.
 */
#include "tests/story/StoryTestSupport.h"
#include "platform/AppPaths.h"
#include "story/faces/TDFace.h"
#include "story/layers/TDFaceLayer.h"
#include "story/layers/TDImageLayer.h"
#include "story/layers/TDProcessLayer.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"
#include "story/scenes/TDCompositeScene.h"
#include "tests/story/SceneFixtures.h"
#include "tests/support/Fixtures.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// The bundled story, read through the library the way the program reads it at launch.
class BuiltInStory : public ::testing::Test
{
protected:
    // The folders have to be set before enumStories, which is what fills the library. A failed
    // ASSERT here makes GoogleTest skip the test body, so the tests use `story` without checking
    // it for null, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_support.isValid());
        AppPaths::setApplicationSupport(m_support.path());
        AppPaths::setResourcesFolder(Fixtures::resourcesDir());
        m_library.enumStories();
        story = m_library.storyWithName(QStringLiteral("The Moonlit Acorn"));
        ASSERT_NE(story, nullptr);
    }
    void TearDown() override
    {
        // These settings are static and outlast the fixture, while the temporary folder is deleted
        // with it. Leaving them would hand the next test a path that no longer exists.
        AppPaths::setApplicationSupport(QString());
        AppPaths::setResourcesFolder(QString());
    }
    QString resource(const QString &name) const { return story->path() + '/' + story->pathName() + '/' + name; }

    // Borrowed from m_library and valid only while the fixture lives.
    TDStory *story = nullptr;

private:
    // Declared before the library so that it is destroyed after it: the folder is still there
    // while the library is torn down.
    QTemporaryDir m_support;
    TDStoryManager m_library;
};

bool isFile(const QString &path)
{
    // False for a folder as well as for a missing file, so an empty file name joined to a folder
    // path fails the check and does not pass by naming the folder.
    return QFileInfo(path).isFile();
}

// The page's layers and, one level down, those a process layer draws.
std::vector<TDLayer *> allLayers(const TDScene &page)
{
    // Inner layers directly follow the process layer that draws them. A process layer with no
    // source scene, or none current, adds only itself. The pointers are borrowed from the scenes.
    std::vector<TDLayer *> out;
    for (const auto &layer : page.layers()) {
        out.push_back(layer.get());
        if (auto *process = dynamic_cast<TDProcessLayer *>(layer.get()); process && process->sourceScene()) {
            if (TDScene *inner = process->sourceScene()->currentScene())
                for (const auto &innerLayer : inner->layers())
                    out.push_back(innerLayer.get());
        }
    }
    return out;
}

// Both images must have the same size, since b is read at a's coordinates.
int changedPixels(const QImage &a, const QImage &b)
{
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // The comparison applies to the whole sum, so each pixel adds 0 or 1. Differences of
            // 2, 2 and 2 make 6 and are ignored as rounding; 3, 2 and 2 make 7 and count.
            changed += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 6;
        }
    return changed;
}
}

TEST_F(BuiltInStory, HasItsPagesCharactersAndMovies)
{
    EXPECT_FALSE(story->thumbnail().isNull());
    EXPECT_FALSE(story->synopsis().isEmpty());
    ASSERT_EQ(story->characters().size(), 2u);
    for (const auto &character : story->characters())
        EXPECT_TRUE(isFile(character->imagePath())) << character->imagePath().toStdString();
    ASSERT_GE(story->scenes().size(), 4u);
    // toInt gives 0 for text that is not a number, so a missing or malformed count fails here too.
    EXPECT_GT(story->wordsCount().toInt(), 50);

    // Fatal, because the next line takes the first entry without looking.
    ASSERT_EQ(story->cutscenes().size(), 1);
    const QVariantMap cut = story->cutscenes()[0];
    EXPECT_EQ(cut.value("position").toInt(), 2);
    EXPECT_TRUE(isFile(resource(cut.value("file").toString())));
    for (const QString &movie : {story->opening(), story->closing(), cut.value("file").toString()}) {
        EXPECT_TRUE(isFile(resource(movie))) << movie.toStdString();
        // Each movie needs a still of the same name beside it. completeBaseName drops the folder
        // and only the last suffix, so "a.b.mov" would look for "a.b.jpg".
        EXPECT_TRUE(isFile(resource(QFileInfo(movie).completeBaseName() + ".jpg"))) << movie.toStdString();
    }
    EXPECT_TRUE(isFile(story->backgroundMusic()));
}

TEST_F(BuiltInStory, EveryWordAndPageHasItsSound)
{
    for (const auto &page : story->scenes()) {
        ASSERT_FALSE(page->characters().empty()) << page->name().toStdString();
        EXPECT_FALSE(page->defaultFaceRect().isEmpty());
        EXPECT_TRUE(isFile(page->samplesPath() + '/' + page->sampleFile())) << page->sampleFile().toStdString();
        // The story text view names a word's sound by the word without its punctuation, in lower case.
        for (QString word : page->content().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
            // Trims the ends only: "Don't," becomes "Don't" and then asks for Words/don't.mp3. A
            // token made of nothing but punctuation shrinks to an empty name, so it would need a
            // file called .mp3.
            word.remove(QRegularExpression("^\\W+|\\W+$"));
            EXPECT_TRUE(isFile(resource("Words/" + word.toLower() + ".mp3"))) << word.toStdString();
        }
    }
}

TEST_F(BuiltInStory, PageScriptsLoadIntoLayers)
{
    int withProcessLayer = 0;
    for (const auto &page : story->scenes()) {
        page->load();
        EXPECT_GE(page->layers().size(), 4u) << page->scriptPath().toStdString();
        EXPECT_TRUE(page->isAnimated()) << page->scriptPath().toStdString();
        // Every page has a face layer with the colour the actor's face is tinted to.
        EXPECT_NE(page->faceColorKey(), 0u) << page->scriptPath().toStdString();
        // Adds 1 for a page that has a process layer; the total below must come to exactly one
        // page.
        withProcessLayer += page->containsProcessLayer();
        for (TDLayer *layer : allLayers(*page)) {
            for (const QString &source : layer->sourcePaths())
                EXPECT_TRUE(isFile(source)) << source.toStdString();
        }
    }
    EXPECT_EQ(withProcessLayer, 1);
}

// Drawn as the record window draws a page, with a stand-in face at the page's default place:
// every layer shows (so no picture is missing and nothing animated is stuck out of sight), and
// the face lies on a character, not on the sky.
TEST_F(BuiltInStory, EveryLayerShowsAndTheFaceSitsOnACharacter)
{
    // A colour chosen to stand out makes the face easy to tell from the artwork under it.
    QImage face(64, 64, QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::magenta);
    for (const auto &page : story->scenes()) {
        SCOPED_TRACE(page->name().toStdString());
        page->load();
        SceneHost host(*page, 640, 480);
        // As tall as the default rectangle, and square like the stand-in face.
        const QRectF d = page->defaultFaceRect();
        // The rectangle is in fractions of the page, so equal fractions would not be square on a
        // 640 by 480 page. A height of 0.4 is 192 pixels, and 192 / 640 gives a width of 0.3.
        const QRectF faceRect(d.x(), d.y(), d.height() * 480 / 640, d.height());
        TDFace record;
        record.setHasFace(true);
        // Corners top-left, bottom-left, top-right, bottom-right, with y up.
        record.setPt1(QPointF(faceRect.left(), faceRect.bottom()));
        record.setPt2(QPointF(faceRect.left(), faceRect.top()));
        record.setPt3(QPointF(faceRect.right(), faceRect.bottom()));
        record.setPt4(QPointF(faceRect.right(), faceRect.top()));
        for (const auto &layer : page->layers()) {
            if (auto *faceLayer = dynamic_cast<TDFaceLayer *>(layer.get())) {
                faceLayer->setFace(face, faceRect);
            } else if (auto *image = dynamic_cast<TDImageLayer *>(layer.get()); image && image->requiresFace()) {
                // An image layer that requires a face needs all three settings. Other layers are
                // left as the script made them.
                image->setFaceImage(face);
                image->setFaceRect(faceRect);
                image->setFaceInfo(record);
            }
        }

        const double time = 4.5;
        const QImage whole = host.draw(time);
        // The page has y up and the image y down, so the vertical fraction is taken from 1 before
        // scaling.
        const QPoint centre(qRound(faceRect.center().x() * 640), qRound((1 - faceRect.center().y()) * 480));

        const std::vector<TDLayer *> layers = allLayers(*page);
        for (size_t i = 0; i < layers.size(); ++i) {
            LayerNode *node = layers[i]->graphicLayer();
            ASSERT_NE(node, nullptr);
            node->setHidden(true);
            // Both images are drawn at the same scene time, so animation adds no difference and
            // what changed is due to the hidden layer alone. A layer wholly covered by others
            // fails as well.
            EXPECT_GT(changedPixels(whole, host.draw(time)), 50) << "layer " << i << " draws nothing";
            node->setHidden(false);
        }

        // Without the face, something above the background is drawn where the face goes.
        const auto showOnly = [&](auto keep) {
            for (const auto &layer : page->layers())
                layer->graphicLayer()->setHidden(!keep(layer.get()));
            return host.draw(time);
        };
        const QImage withoutFace = showOnly([](TDLayer *layer) { return !dynamic_cast<TDFaceLayer *>(layer); });
        const QImage background = showOnly([&](TDLayer *layer) { return layer == page->layers().front().get(); });
        // Called for its effect on the nodes, not its image: it makes all the page's layers
        // visible again.
        showOnly([](TDLayer *) { return true; });
        EXPECT_NE(whole.pixelColor(centre), withoutFace.pixelColor(centre)) << "no face drawn at its place";
        // The centre and four points 0.3 of the face's size away from it, inside the rectangle
        // because its edges are 0.5 away. Up and down are both in the list, so the vertical offset
        // needs no flip.
        for (const QPointF offset : {QPointF(0, 0), QPointF(-0.3, 0), QPointF(0.3, 0), QPointF(0, -0.3), QPointF(0, 0.3)}) {
            const QPoint p = centre + QPoint(qRound(offset.x() * faceRect.width() * 640),
                                             qRound(offset.y() * faceRect.height() * 480));
            EXPECT_NE(withoutFace.pixelColor(p), background.pixelColor(p))
                << "nothing under the face at " << p.x() << "," << p.y();
        }
    }
}
