#include "platform/layertree/LayerNode.h"
#include "story/library/TDStory.h"
#include "story/scenes/TDClosingScene.h"
#include "story/scenes/TDCreditScene.h"
#include "story/scenes/TDRecordScene.h"
#include "story/scenes/TDTextScene.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
// Shows a scene the way hosts do: every layer's node on a small page, laid out twice (the
// second layout finds the nodes in place), then played at times before, in and after it.
void show(TDScene &scene)
{
    LayerNode root;
    root.setFrame(QRectF(0, 0, 64, 48));
    for (const auto &layer : scene.layers()) {
        if (!layer->graphicLayer())
            layer->createGraphicLayer(root.bounds());
        root.addChild(layer->graphicLayer());
    }
    scene.updateLayout(0, root.bounds());
    scene.updateLayout(0, root.bounds());
    for (double t : {-1.0, 0.0, 0.5, 3.0, 100.0})
        scene.update(t);
}
}

// Text layers measure and draw text, which needs the font database of a GUI application.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

// A script read as a record page reads it (process layers take the layers before them into
// pages of their own), then as a credit style and a text layout replaying that page, and as
// the closing page; each shown and played the way hosts do.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Scenes read their scripts from files; one file per fuzzing process, removed at exit.
    static const QString script = [] {
        static std::string path;
        path = (QDir::tempPath() + QStringLiteral("/tandrel-fuzz-%1.xml").arg(getpid())).toStdString();
        std::atexit([] { unlink(path.c_str()); });
        return QString::fromStdString(path);
    }();
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    TDRecordScene page;
    page.setScriptPath(script);
    page.load();
    show(page);

    TDCreditScene credit;
    credit.setScriptPath(script);
    credit.load();
    credit.appendSceneSegment(&page);
    show(credit);
    credit.updateCredit();

    TDTextScene layout;
    layout.setScriptPath(script);
    layout.load();
    layout.appendSceneSegment(&page);
    show(layout);

    TDClosingScene closing;
    closing.setScriptPath(script);
    closing.load();
    TDStory story;
    story.setAuthor(QStringLiteral("A"));
    closing.updateText(story);
    show(closing);
    return page.containsProcessLayer() && page.faceColorKey() == 1u;
}
