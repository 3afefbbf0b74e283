#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerRenderer.h"
#include "platform/SystemLog.h"
#include "story/layers/TDFaceLayer.h"
#include "story/layers/TDImageLayer.h"
#include "story/layers/TDProcessLayer.h"
#include "story/layers/TDVideoLayer.h"
#include "story/library/TDStory.h"
#include "story/scenes/TDClosingScene.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDCreditScene.h"
#include "story/scenes/TDRecordScene.h"
#include "story/scenes/TDTextScene.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
// Shows a scene the way hosts do, hands a face and a movie frame to the layers that take them,
// then plays and draws it.
void showAndPlay(TDScene &scene)
{
    static const QImage face = [] {
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::yellow);
        return image;
    }();
    TDFace record;
    record.setHasFace(true);
    record.setPt1(QPointF(0.4, 0.6));
    record.setPt2(QPointF(0.4, 0.4));
    record.setPt3(QPointF(0.6, 0.6));
    record.setPt4(QPointF(0.6, 0.4));

    LayerNode root;
    root.setFrame(QRectF(0, 0, 64, 48));
    for (const auto &layer : scene.layers()) {
        layer->createGraphicLayer(root.bounds());
        root.addChild(layer->graphicLayer());
        if (auto *image = dynamic_cast<TDImageLayer *>(layer.get())) {
            image->setFaceImage(face);
            image->setFaceInfo(record);
        } else if (auto *faceLayer = dynamic_cast<TDFaceLayer *>(layer.get())) {
            faceLayer->setFace(face, QRectF(0.4, 0.4, 0.2, 0.2));
        } else if (auto *video = dynamic_cast<TDVideoLayer *>(layer.get())) {
            video->setVideoFrame(face);
        }
    }
    scene.updateLayout(0, root.bounds());
    scene.updateLayout(0, root.bounds());
    QImage frame(64, 48, QImage::Format_ARGB32_Premultiplied);
    for (double t : {-1.0, 0.0, 0.5, 3.0, 100.0}) {
        scene.update(t);
        LayerRenderer::render(root, frame);
    }
}

// What a page script built, through every process layer: the limits must hold for all of it.
struct Built
{
    qsizetype layers = 0;
    qsizetype sources = 0;
    int depth = 0;
};

void measure(const TDScene &scene, int depth, Built &built)
{
    built.depth = std::max(built.depth, depth);
    for (const auto &layer : scene.layers()) {
        ++built.layers;
        built.sources += layer->sourcePaths().size();
        const auto *process = dynamic_cast<const TDProcessLayer *>(layer.get());
        if (process && process->sourceScene()) {
            for (const TDRecordScene *inner : process->sourceScene()->sourceScenes())
                measure(*inner, depth + 1, built);
        }
    }
}

void checkLimits(const TDRecordScene &page)
{
    Built built;
    measure(page, 0, built);
    if (built.layers > SceneScriptLimits::maximumLayers || built.sources > SceneScriptLimits::maximumSources
        || built.depth > SceneScriptLimits::maximumProcessDepth)
        __builtin_trap();
}
}

// A scene script, read as a record page reads it (process layers take the layers before them
// into pages of their own), as a plain scene reads it (text layers), as a credit style and a
// text layout replaying that page, and as the closing page; each shown, played and drawn the
// way hosts do.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Text layers need fonts, hence a GUI application; offscreen needs no display.
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_record_scene";
        static char *argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    // Missing pictures and unknown animations are logged; thousands of lines a second would
    // only slow the run down.
    static const bool quiet = [] {
        SystemLog::setSink([](const QString &) {});
        return true;
    }();
    (void)quiet;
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
    checkLimits(page);
    showAndPlay(page);

    TDScene plain;
    plain.setScriptPath(script);
    plain.load();
    showAndPlay(plain);

    TDCreditScene credit;
    credit.setScriptPath(script);
    credit.load();
    credit.appendSceneSegment(&page);
    showAndPlay(credit);
    credit.updateCredit();

    TDTextScene layout;
    layout.setScriptPath(script);
    layout.load();
    layout.appendSceneSegment(&page);
    showAndPlay(layout);

    TDClosingScene closing;
    closing.setScriptPath(script);
    closing.load();
    TDStory story;
    story.setAuthor(QStringLiteral("A"));
    closing.updateText(story);
    showAndPlay(closing);
    return 0;
}
