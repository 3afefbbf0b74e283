/*
 * Builds stories from XML in temporary folders and checks what a record scene makes of its script,
 * its story entry and its place in the story. A story is read at once, but a page has no layers
 * until load is called on it. Much of the rest concerns process layers: each takes the layers
 * before it into an inner page held by a composite scene, so layout and time must pass from the
 * page through that composite to the inner layers. Tests that look at nodes therefore create the
 * outer layers' nodes first, then call updateLayout, and update last.
 */
#include "tests/story/SceneFixtures.h"
#include "tests/story/StoryTestSupport.h"
#include "platform/layertree/LayerNode.h"
#include "story/library/TDCharacter.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/layers/TDProcessLayer.h"
#include "story/scenes/TDRecordScene.h"
#include "story/library/TDStory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// A story folder holding one story XML and the scene scripts given, read back as a story.
class StoryFolder
{
public:
    // The scripts are given by file name and go into the folder named after the story file. All
    // are on disk before the story is read.
    explicit StoryFolder(const QByteArray &storyXml, const QMap<QString, QByteArray> &scripts = {})
    {
        QDir().mkpath(m_dir.path() + "/tale");
        write("tale.xml", storyXml);
        for (auto it = scripts.begin(); it != scripts.end(); ++it)
            write("tale/" + it.key(), it.value());
        story = TDStory::storyWithContentsOfFile(m_dir.path() + "/tale.xml");
    }
    QString path() const { return m_dir.path(); }
    // The name is relative to the temporary folder, and its parent folder must exist. A file that
    // cannot be opened is passed over without a message.
    void write(const QString &name, const QByteArray &content) const
    {
        QFile out(m_dir.path() + '/' + name);
        if (out.open(QIODevice::WriteOnly))
            out.write(content);
    }

    // Tests hold references to pages in here, so the StoryFolder must stay in scope as long as
    // they do.
    std::unique_ptr<TDStory> story;

private:
    // Deletes the folder when the object goes, so files are readable only during its life.
    QTemporaryDir m_dir;
};
}

TEST(RecordScene, ColorKeyFromText)
{
    // The text is read as hexadecimal up to the first other character, and the top byte becomes
    // FF. So "ff00zz" reads as ff00 and gives 0xFF00FF00, "12345678" loses its 12, and nine digits
    // overflow to all ones. Text without digits reads as zero, which is opaque black.
    const std::pair<const char *, std::uint32_t> cases[] = {
        {"00ff00", 0xFF00FF00u}, {"0x00ff00", 0xFF00FF00u}, {"0X00FF00", 0xFF00FF00u},
        {"b5835a", 0xFFB5835Au}, {"12345678", 0xFF345678u}, {"123456789", 0xFFFFFFFFu},
        {"zz", 0xFF000000u},     {"", 0xFF000000u},         {"0x", 0xFF000000u},
        {"ff00zz", 0xFF00FF00u}, {"0", 0xFF000000u},
    };
    for (const auto &[text, key] : cases)
        EXPECT_EQ(TDRecordScene::colorKeyFromText(text), key) << text;
}

TEST(RecordScene, ScriptGivesTheColourKeyAndOnlyPageLayerTypes)
{
    StoryFolder folder("<story><scene script=\"page.xml\"/></story>",
                       {{"page.xml", "<scene><layer type=\"face\"/>"
                                     "<layer type=\"face\" colorize=\"00ff00\"><target type=\"rect\" x1=\"0.1\" y1=\"0\" x2=\"1\" y2=\"1\"/></layer>"
                                     "<layer type=\"text\" content=\"no text on a page\"><anim type=\"linear\" target=\"x1\"/></layer>"
                                     "<layer type=\"image\"><source file=\"a.png\"/></layer>"
                                     "<layer type=\"stamp\"/><layer type=\"webcam\"/><layer/></scene>"}});
    TDRecordScene &page = *folder.story->scenes()[0];
    // Zero, with no alpha, means that no key has been set; a key read from text has alpha FF.
    EXPECT_EQ(page.faceColorKey(), 0u);
    page.load();
    // The two faces, the image and the stamp remain. The text, the webcam and the layer without a
    // type make none.
    ASSERT_EQ(page.layers().size(), 4u);
    // Comes from the second face, as the first has no colorize.
    EXPECT_EQ(page.faceColorKey(), 0xFF00FF00u);
    EXPECT_NEAR(page.layers()[1]->initialPosition().x(), 0.1, 1e-6);
    // The anim inside the text layer was read as if outside any layer.
    EXPECT_FALSE(page.layers()[1]->isAnimated());
    // Pictures are sought in a folder named after the script, page.xml giving page_files.
    EXPECT_EQ(page.layers()[2]->resourcePath(), folder.path() + "/tale/page_files");
}

TEST(RecordScene, RecordingPathCountsPagesFromZero)
{
    // None of these scripts exists on disk: the recording path needs only the page's place in the
    // story.
    StoryFolder folder("<story><scene script=\"1.xml\"/><scene script=\"2.xml\"/><scene script=\"3.xml\"/></story>");
    TDStory &story = *folder.story;
    // Without a record path on the story there is no file to look for.
    EXPECT_TRUE(story.scenes()[0]->recordPath().isEmpty());
    EXPECT_FALSE(story.scenes()[0]->isRecorded());

    story.setRecordPath(folder.path() + "/project/");
    EXPECT_EQ(story.scenes()[0]->recordPath(), folder.path() + "/project/recordings/0.mov");
    EXPECT_EQ(story.scenes()[2]->recordPath(), folder.path() + "/project/recordings/2.mov");
    EXPECT_FALSE(story.scenes()[2]->isRecorded());
    QDir().mkpath(folder.path() + "/project/recordings");
    // The content is no movie, so isRecorded goes by the file being there and not by whether it
    // plays.
    folder.write("project/recordings/2.mov", "movie");
    EXPECT_TRUE(story.scenes()[2]->isRecorded());
    EXPECT_FALSE(story.scenes()[1]->isRecorded());

    TDRecordScene loose;
    EXPECT_TRUE(loose.recordPath().isEmpty());
    EXPECT_EQ(loose.faceProfile().faceCount(), 0);
    // Knowing the story is not enough: this page is not in its list of scenes and so has no number
    // to name a file with.
    loose.setStory(&story);
    EXPECT_TRUE(loose.recordPath().isEmpty());
}

TEST(RecordScene, SampleAndCharacters)
{
    StoryFolder folder("<story><characters><character name=\"Dedication\" image=\"d.png\"/>"
                       "<character name=\"Fox\"/></characters>"
                       "<scene script=\"1.xml\"><character name=\"Dedication\" s=\"0.2\" x=\"0.4\" y=\"0.1\"/>"
                       "<character name=\"Bear\" s=\"0.5\"/><sample file=\"one.mp3\" timing=\"0.5 1.2 2.0\"/></scene>"
                       "</story>");
    // The page names Bear, which the story does not declare, so its size counts for the face
    // rectangle although no such character can be found.
    TDRecordScene &page = *folder.story->scenes()[0];
    // The later element with a size wins; missing x and y read as 0.
    EXPECT_EQ(page.defaultFaceRect(), QRectF(0, 0.5, 0.5, 0.5));
    EXPECT_EQ(page.sampleFile(), "one.mp3");
    // Split at the blanks and kept as text, not turned into numbers.
    EXPECT_EQ(page.sampleStamps(), (QStringList{"0.5", "1.2", "2.0"}));
    EXPECT_EQ(page.samplesPath(), folder.path() + "/tale/Samples");
    EXPECT_EQ(page.title(), "Dedication");
    EXPECT_EQ(page.imagePath(), folder.path() + "/tale/d.png");
    EXPECT_EQ(page.pageNumber(), "Dedication");
    // Not among the page's characters, but the story's.
    EXPECT_EQ(page.getCharacterWithName("Fox"), folder.story->characters()[1].get());
    // Named on the page only, and a character must be declared by the story to be found.
    EXPECT_EQ(page.getCharacterWithName("Bear"), nullptr);

    TDCharacter other;
    other.setName("Fox");
    page.replaceCharacter(&other);
    // The page had only Dedication, so replacing a name it lacks adds the character. From then on
    // the page's own Fox is found before the story's.
    ASSERT_EQ(page.characters().size(), 2u);
    EXPECT_EQ(page.getCharacterWithName("Fox"), &other);
}

TEST(RecordScene, ProcessLayerTakesTheLayersBeforeIt)
{
    StoryFolder folder("<story><scene script=\"page.xml\"/></story>",
                       {{"page.xml", "<scene><layer type=\"image\"/><layer type=\"face\" colorize=\"00ff00\"/>"
                                     "<layer type=\"process\"><target type=\"rect\" x1=\"0.5\" y1=\"0\" x2=\"1\" y2=\"0.5\"/></layer>"
                                     "<layer type=\"stamp\"/></scene>"}});
    TDRecordScene &page = *folder.story->scenes()[0];
    page.load();
    // The image and the face have moved inside the process layer, which leaves it and the stamp.
    ASSERT_EQ(page.layers().size(), 2u);
    EXPECT_TRUE(page.containsProcessLayer());
    // The key stays with the outer page although the face that named it has moved inside; the
    // inner page has none.
    EXPECT_EQ(page.faceColorKey(), 0xFF00FF00u);
    auto *process = dynamic_cast<TDProcessLayer *>(page.layers()[0].get());
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(process->isAnimated());
    // The process layer read its own target.
    EXPECT_NEAR(process->initialPosition().x(), 0.5, 1e-6);
    ASSERT_NE(process->sourceScene(), nullptr);
    ASSERT_EQ(process->sourceScene()->sourceScenes().size(), 1u);
    const TDRecordScene &inner = *process->sourceScene()->sourceScenes()[0];
    EXPECT_EQ(inner.layers().size(), 2u);
    // The inner page is not part of the story, yet its layers keep the resource path of the page
    // they came from.
    EXPECT_EQ(inner.story(), nullptr);
    EXPECT_EQ(inner.faceColorKey(), 0u);
    EXPECT_EQ(inner.layers()[0]->resourcePath(), folder.path() + "/tale/page_files");

    // Shown by a host: the inner page's nodes end up inside the process layer's node.
    LayerNode root;
    root.setFrame(QRectF(0, 0, 640, 480));
    for (const auto &layer : page.layers()) {
        // Nodes are made here for the outer layers only. The inner ones appear during
        // updateLayout.
        layer->createGraphicLayer(root.bounds());
        root.addChild(layer->graphicLayer());
    }
    page.updateLayout(0, root.bounds());
    LayerNode *container = process->graphicLayer();
    ASSERT_EQ(container->children().size(), 2u);
    // Children keep the script order.
    EXPECT_EQ(container->children()[0], inner.layers()[0]->graphicLayer());
    EXPECT_EQ(container->children()[1], inner.layers()[1]->graphicLayer());
    // Laid out over the full 640 by 480, although the process layer's own box is half of that each
    // way.
    EXPECT_EQ(inner.layers()[0]->graphicLayer()->frame(), QRectF(0, 0, 640, 480));
    EXPECT_EQ(process->sourceScene()->currentScene(), &inner);
    // Laying out again must not add the inner nodes a second time.
    page.updateLayout(0, root.bounds());
    EXPECT_EQ(container->children().size(), 2u);
}

TEST(CompositeScene, PlaysItsFirstSourceFromTheBeginning)
{
    // Declared before the composite, which holds a plain pointer to it.
    TDRecordScene source;
    source.setStartStamp(37.0);
    source.setDuration(4.2);
    auto layer = std::make_unique<TimeLayer>();
    // Taken before the move, since the page owns the layer afterwards.
    TimeLayer *probe = layer.get();
    source.appendLayer(std::move(layer));

    TDCompositeScene composite;
    composite.appendSourceScene(&source);
    composite.setStartStamp(100.0);
    // No source is current until the first update or layout.
    EXPECT_EQ(composite.currentScene(), nullptr);
    composite.update(101.5);
    EXPECT_EQ(composite.currentScene(), &source);
    ASSERT_EQ(probe->times.size(), 1u);
    // The layer gets 101.5 - 100 = 1.5, the composite's local time. The source's own start of 37
    // plays no part.
    EXPECT_DOUBLE_EQ(probe->times[0], 1.5);

    // The span is the start plus the source's duration, 40 + 4.2 = 44.2, with the start included
    // and the end not.
    composite.setStartStamp(40.0);
    EXPECT_TRUE(composite.isContainedInScene(40.0));
    EXPECT_TRUE(composite.isContainedInScene(44.1));
    EXPECT_FALSE(composite.isContainedInScene(44.2));
    EXPECT_FALSE(composite.isContainedInScene(39.9));
    // A fixed length replaces the source's 4.2 s by 6 s, so the span from 100 ends at 106.
    composite.setIsFixedLength(true);
    composite.setStartStamp(100.0);
    EXPECT_TRUE(composite.isContainedInScene(100.0));
    EXPECT_TRUE(composite.isContainedInScene(105.999));
    EXPECT_FALSE(composite.isContainedInScene(106.0));
    EXPECT_FALSE(composite.isContainedInScene(99.999));
    EXPECT_FALSE(composite.isEmpty());
}

TEST(RecordScene, ProcessLayersNest)
{
    StoryFolder folder("<story><scene script=\"page.xml\"/></story>",
                       {{"page.xml", "<scene><layer type=\"image\"/><layer type=\"process\"/>"
                                     "<layer type=\"stamp\"/><layer type=\"process\"/><layer type=\"face\"/></scene>"}});
    // The first process layer takes the image. The second takes that process layer and the stamp,
    // so the page keeps the second one and the face.
    TDRecordScene &page = *folder.story->scenes()[0];
    page.load();
    ASSERT_EQ(page.layers().size(), 2u);
    auto *outer = dynamic_cast<TDProcessLayer *>(page.layers()[0].get());
    ASSERT_NE(outer, nullptr);
    const TDRecordScene &middle = *outer->sourceScene()->sourceScenes()[0];
    ASSERT_EQ(middle.layers().size(), 2u);
    auto *inner = dynamic_cast<TDProcessLayer *>(middle.layers()[0].get());
    ASSERT_NE(inner, nullptr);
    // Only the image is left at the innermost level.
    EXPECT_EQ(inner->sourceScene()->sourceScenes()[0]->layers().size(), 1u);

    LayerNode root;
    root.setFrame(QRectF(0, 0, 320, 240));
    for (const auto &layer : page.layers()) {
        layer->createGraphicLayer(root.bounds());
        root.addChild(layer->graphicLayer());
    }
    page.updateLayout(0, root.bounds());
    // One call on the outer page is enough to fill both levels of nodes.
    ASSERT_EQ(outer->graphicLayer()->children().size(), 2u);
    EXPECT_EQ(outer->graphicLayer()->children()[0], inner->graphicLayer());
    // Laying the middle page out lays out its own process layer in turn.
    EXPECT_EQ(inner->graphicLayer()->children().size(), 1u);
}

// Artwork inside process layers, however deep, plays on the page's own time.
TEST(RecordScene, PagesInsideProcessLayersPlayWithThePage)
{
    StoryFolder folder("<story><scene script=\"page.xml\"/></story>",
                       {{"page.xml", "<scene><layer type=\"image\"><anim type=\"linear\" target=\"x1\" start=\"0\" end=\"10\" from=\"0\" to=\"1\"/></layer>"
                                     "<layer type=\"process\"/><layer type=\"process\"/></scene>"}});
    // The first process layer wraps the image and the second wraps the first, so the moving image
    // lies two inner pages deep.
    TDRecordScene &page = *folder.story->scenes()[0];
    page.load();
    page.setStartStamp(100.0);
    LayerNode root;
    root.setFrame(QRectF(0, 0, 320, 240));
    for (const auto &layer : page.layers()) {
        layer->createGraphicLayer(root.bounds());
        root.addChild(layer->graphicLayer());
    }
    // Comes before the updates below and is given the page's start, so each inner page is laid out
    // before time is passed down.
    page.updateLayout(100.0, root.bounds());
    const auto *outer = dynamic_cast<TDProcessLayer *>(page.layers()[0].get());
    const auto *middle = dynamic_cast<TDProcessLayer *>(outer->sourceScene()->sourceScenes()[0]->layers()[0].get());
    // Follows outer layer, inner page, middle layer and innermost page down to the image.
    const TDLayer &moving = *middle->sourceScene()->sourceScenes()[0]->layers()[0];
    page.update(104.0);
    // Four of the ten seconds have passed since the start at 100, so x is 4 / 10 of the way from 0
    // to 1. Time left unshifted at either level would not give 0.4.
    EXPECT_NEAR(moving.position().x(), 0.4, 1e-6);
    page.update(107.5);
    EXPECT_NEAR(moving.position().x(), 0.75, 1e-6);
}
