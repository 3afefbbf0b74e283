/*
 * Feeds generated page scripts to TDRecordScene and measures what survives loading, so that the
 * limits on layers, nesting, picture sources and animation frames are pinned at their edges. Small
 * builders produce the XML, and counting helpers read the loaded scene back through its public
 * accessors. Each case passes through the same steps: write the script, load it with a log sink in
 * place, remove the sink, then compare the count and the number of log lines. A second test takes
 * a page cut to the nesting limit through a host and then destroys it.
 */
#include "tests/story/SceneFixtures.h"
#include "platform/SystemLog.h"
#include "story/layers/TDImageLayer.h"
#include "story/layers/TDProcessLayer.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDRecordScene.h"

#include <gtest/gtest.h>

namespace {
QByteArray repeated(const QByteArray &piece, int count)
{
    QByteArray out;
    out.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// How deep the process layers of a page nest: each holds the page before it as its first layer.
int processDepth(const TDRecordScene &page)
{
    // Only the first layer of each page is followed, so an image followed by two process layers
    // should give 2: page, inner page, then a page whose first layer is the image, where the cast
    // fails and the walk ends.
    int depth = 0;
    const TDRecordScene *level = &page;
    while (level && !level->layers().empty()) {
        const auto *process = dynamic_cast<const TDProcessLayer *>(level->layers().front().get());
        if (!process)
            break;
        ++depth;
        level = process->sourceScene()->sourceScenes().front();
    }
    return depth;
}

qsizetype sourceCount(const TDScene &scene)
{
    // Counts the page's own layers only. Sources inside a process layer's nested scene are not
    // added.
    qsizetype count = 0;
    for (const auto &layer : scene.layers())
        count += layer->sourcePaths().size();
    return count;
}

qsizetype frameEntries(const TDScene &scene)
{
    // Intro and loop entries are added together, because a numbered sequence fills the loop list
    // while a plain discrete value fills the intro list.
    qsizetype count = 0;
    for (const auto &layer : scene.layers()) {
        if (const auto *image = dynamic_cast<const TDImageLayer *>(layer.get()))
            count += image->animatingIndices().size() + image->animatingLoopIndices().size();
    }
    return count;
}

QByteArray sequence(int frames)
{
    return QByteArray(R"(<layer type="image"><source base="s" start="1" end=")") + QByteArray::number(frames)
        + R"(" ext="png"/></layer>)";
}

QByteArray discrete(int entries)
{
    QByteArray value = repeated("1 ", entries);
    // The last space has to go: a space with nothing after it can read as one more, empty entry,
    // and the cases at exactly 10,000 would then be off by one.
    value.chop(1);
    return R"(<layer type="image"><anim type="discrete" target="index" delay="1" value=")" + value
        + R"("/></layer>)";
}
}

// Each limit holds at its value and cuts what goes past it, for the whole script together,
// and says so once.
TEST(SceneScriptLimits, HoldForTheWholeScriptAndAreLoggedOnce)
{
    using Limits = SceneScriptLimits;
    struct Case
    {
        const char *what;
        QByteArray layers;
        qsizetype (*measure)(const TDRecordScene &);
        qsizetype expected;
        bool logged;
    };
    const auto depth = [](const TDRecordScene &page) -> qsizetype { return processDepth(page); };
    const auto layerCount = [](const TDRecordScene &page) -> qsizetype { return page.layers().size(); };
    const auto sources = [](const TDRecordScene &page) { return sourceCount(page); };
    const auto frames = [](const TDRecordScene &page) { return frameEntries(page); };
    const QByteArray image = R"(<layer type="image"/>)";
    const QByteArray process = R"(<layer type="process"/>)";
    const QByteArray still = R"(<source file="a.png"/>)";
    // Most limits are tried at the value and just past it. Several cases split the amount over two
    // layers (4000 + 6000 fits, 6000 + 4001 does not), which would go unnoticed if the allowance
    // were counted per layer.
    const Case cases[] = {
        {"16 nested process layers", image + repeated(process, 16), depth, 16, false},
        {"17 nested process layers", image + repeated(process, 17), depth, 16, true},
        {"40,000 nested process layers", image + repeated(process, 40000), depth, 16, true},
        {"1,000 layers", repeated(image, 1000), layerCount, 1000, false},
        {"1,001 layers", repeated(image, 1001), layerCount, 1000, true},
        {"20,000 layers", repeated(image, 20000), layerCount, Limits::maximumLayers, true},
        {"10,000 stills in one layer", "<layer type=\"image\">" + repeated(still, 10000) + "</layer>", sources, 10000, false},
        {"40,000 stills in one layer", "<layer type=\"image\">" + repeated(still, 40000) + "</layer>", sources, 10000, true},
        {"two sequences filling the allowance", sequence(4000) + sequence(6000), sources, 10000, false},
        {"a still after a full allowance", sequence(10000) + "<layer type=\"image\">" + still + "</layer>", sources, 10000, true},
        {"200 capped sequences", repeated(sequence(10000), 200), sources, 10000, true},
        {"10,000 frame entries", discrete(6000) + discrete(4000), frames, 10000, false},
        {"10,001 frame entries", discrete(6000) + discrete(4001), frames, 10000, true},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        QStringList lines;
        // The sink holds a reference to this iteration's list, so it must be taken out again
        // before the list goes out of scope. Filtering on the wording keeps unrelated log lines
        // out of the count.
        SystemLog::setSink([&](const QString &line) {
            if (line.contains(QStringLiteral("left out")))
                lines << line;
        });
        TDRecordScene page;
        page.setScriptPath(writeFile(dir.filePath("page.xml"), "<scene>" + c.layers + "</scene>"));
        page.load();
        SystemLog::setSink({});
        EXPECT_EQ(c.measure(page), c.expected) << c.what;
        EXPECT_EQ(lines.size(), c.logged ? 1 : 0) << c.what;
    }
}

// The deepest page the limit allows is laid out, drawn, updated and destroyed like any other.
TEST(SceneScriptLimits, DeepestPageIsShown)
{
    QTemporaryDir dir;
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The picture folder must exist before the save, since QImage::save does not create
    // directories.
    QDir().mkpath(dir.filePath("page_files"));
    ASSERT_TRUE(red.save(dir.filePath("page_files/red.png")));
    auto page = std::make_unique<TDRecordScene>();
    page->setScriptPath(writeFile(dir.filePath("page.xml"),
                                  R"(<scene><layer type="image"><source file="red.png"/></layer>)"
                                      + repeated(R"(<layer type="process"/>)", 40) + "</scene>"));
    page->load();
    // The script asks for 40 nested layers, so reaching exactly the maximum shows that the page
    // was cut and that the rest of the test runs at the deepest level.
    ASSERT_EQ(processDepth(*page), SceneScriptLimits::maximumProcessDepth);
    SceneHost host(*page, 32, 24);
    const QImage frame = host.draw(1.0);
    // The red picture sits in the innermost page, so a red centre pixel means that drawing passed
    // through every level.
    EXPECT_EQ(opaquePixel(frame, 16, 12), 0xFFFF0000u);
    // Destroyed here, while the host is still alive, so that tearing down the nested scenes is
    // part of the test.
    page.reset();
}
