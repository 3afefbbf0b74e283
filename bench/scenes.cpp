// Cost of drawing the composed pages of the published movie at 640 by 480: a credit with the
// recorded camera picture in a webcam layer, a text layout replaying a page in a process layer,
// and a page script at the layer limit (20,000 layers asked for); then how long hostile page
// scripts take to load (40,000 stills, 40,000 nested process layers). Each frame is updated and
// drawn whole through the layer tree, as the preview and the exporter do; the median frame is
// reported.
#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerRenderer.h"
#include "story/layers/TDFaceLayer.h"
#include "story/layers/TDVideoLayer.h"
#include "story/library/TDCharacter.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDCreditScene.h"
#include "story/scenes/TDRecordScene.h"
#include "story/scenes/TDTextScene.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
const QRectF kPage(0, 0, 640, 480);

void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

// A picture with soft edges and alpha, as story artwork is.
void picture(const QString &path, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(4, 4, -4, -4));
    painter.end();
    image.save(path);
}

// Attaches the scene's nodes to a page root as a host does, lays it out, then times frames.
double medianFrameMs(TDScene &scene, double start, int frames, const std::function<void(double)> &perFrame = {})
{
    LayerNode root;
    root.setFrame(kPage);
    for (const auto &layer : scene.layers()) {
        if (!layer->graphicLayer())
            layer->createGraphicLayer(kPage);
        root.addChild(layer->graphicLayer());
    }
    scene.updateLayout(start, kPage);
    QImage frame(640, 480, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const double t = start + i / 15.0;
        QElapsedTimer timer;
        timer.start();
        if (perFrame)
            perFrame(t);
        scene.update(t);
        frame.fill(Qt::black);
        LayerRenderer::render(root, frame);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("page_files"));
    picture(dir.filePath("page_files/sky.png"), QSize(640, 480), QColor(110, 170, 230));
    picture(dir.filePath("page_files/tree.png"), QSize(300, 400), QColor(40, 140, 60));
    picture(dir.filePath("page_files/acorn.png"), QSize(96, 96), QColor(150, 100, 40));
    QDir().mkpath(dir.filePath("style_files"));
    picture(dir.filePath("style_files/frame.png"), QSize(640, 480), QColor(240, 220, 180, 200));

    // The recorded page: sky, a tree, an acorn moving across, and the actor's face.
    TDRecordScene page;
    page.setScriptPath(dir.filePath("page.xml"));
    write(page.scriptPath(), R"(<scene>
        <layer type="image"><source file="sky.png"/></layer>
        <layer type="image"><source file="tree.png"/><target type="rect" x1="0.05" y1="0.2" x2="0.45" y2="1"/></layer>
        <layer type="image"><source file="acorn.png"/><target type="rect" x1="0.5" y1="0.7" x2="0.6" y2="0.8"/>
          <anim type="linear" target="x1" start="0" end="6" from="0.1" to="0.8"/>
          <anim type="linear" target="x2" start="0" end="6" from="0.2" to="0.9"/></layer>
        <layer type="face" colorize="b5835a"/></scene>)");
    page.load();
    page.setDuration(6.0);
    QImage face(128, 128, QImage::Format_ARGB32_Premultiplied);
    face.fill(QColor(200, 160, 130, 230));
    for (const auto &layer : page.layers()) {
        if (auto *faceLayer = dynamic_cast<TDFaceLayer *>(layer.get()))
            faceLayer->setFace(face, QRectF(0.55, 0.35, 0.25, 0.33));
    }
    TDCharacter hazel;
    hazel.setName("Hazel");
    hazel.setActor("Mia");
    page.setCharacters({&hazel});
    page.setContent("Hazel found an acorn under the old oak tree and carried it home before the rain.");

    // A credit style: a frame picture, the page in a box, the camera picture beside it, the line.
    TDCreditScene credit;
    credit.setScriptPath(dir.filePath("style.scriptlet"));
    write(credit.scriptPath(), R"(<scene>
        <layer type="image"><source file="frame.png"/></layer>
        <layer type="process"><target type="rect" x1="0.05" y1="0.08" x2="0.6" y2="0.66"/>
          <anim type="linear" target="x1" start="0" end="6" from="0.05" to="0.1"/></layer>
        <layer type="webcam"><target type="rect" x1="0.63" y1="0.08" x2="0.95" y2="0.42"/></layer>
        <layer type="text" fontSize="0.08" effect="shadow"><target type="rect" x1="0.05" y1="0.72" x2="0.95" y2="0.95"/></layer>
        </scene>)");
    credit.load();
    credit.appendSceneSegment(&page);
    QImage camera(640, 480, QImage::Format_RGB32);
    camera.fill(QColor(90, 80, 70));
    auto *webcam = dynamic_cast<TDVideoLayer *>(credit.layers()[2].get());
    const double creditMs = medianFrameMs(credit, 0.0, 90, [&](double) { webcam->setVideoFrame(camera); });

    // A text layout: the page in a box at the top, its text below.
    TDTextScene layout;
    layout.setScriptPath(dir.filePath("style.scriptlet"));
    write(layout.scriptPath(), R"(<scene>
        <layer type="image"><source file="frame.png"/></layer>
        <layer type="process"><target type="rect" x1="0.1" y1="0.04" x2="0.9" y2="0.64"/></layer>
        <layer type="text" fontSize="0.07" autoFontSize="1" maxFontSize="0.08"><target type="rect" x1="0.06" y1="0.68" x2="0.94" y2="0.97"/></layer>
        </scene>)");
    layout.load();
    layout.appendSceneSegment(&page);
    const double layoutMs = medianFrameMs(layout, 0.0, 90);

    // A hostile page script asking for 20,000 layers; the layer limit keeps 1,000.
    TDRecordScene crowded;
    crowded.setScriptPath(dir.filePath("page.xml"));
    QByteArray layers;
    for (int i = 0; i < 20000; ++i)
        layers += R"(<layer type="image"><source file="acorn.png"/><target type="rect" x1="0.4" y1="0.4" x2="0.5" y2="0.5"/></layer>)";
    write(crowded.scriptPath(), "<scene>" + layers + "</scene>");
    QElapsedTimer loading;
    loading.start();
    crowded.load();
    const double loadMs = loading.nsecsElapsed() / 1e6;
    const double crowdedMs = medianFrameMs(crowded, 0.0, 30);

    // Hostile scripts that once took a minute or a stack overflow: loaded, laid out, drawn once.
    const auto hostile = [&](const QByteArray &piece, int count, const QByteArray &before, const QByteArray &after) {
        QByteArray script = "<scene>" + before;
        for (int i = 0; i < count; ++i)
            script += piece;
        write(dir.filePath("hostile.xml"), script + after + "</scene>");
        TDRecordScene scene;
        scene.setScriptPath(dir.filePath("hostile.xml"));
        QElapsedTimer timer;
        timer.start();
        scene.load();
        medianFrameMs(scene, 0.0, 1);
        return timer.nsecsElapsed() / 1e6;
    };
    const double stillsMs = hostile(R"(<source file="acorn.png"/>)", 40000, R"(<layer type="image">)", "</layer>");
    const double nestedMs = hostile(R"(<layer type="process"/>)", 40000, R"(<layer type="image"><source file="sky.png"/></layer>)", "");

    std::printf("credit with webcam layer: %.2f ms median per 640x480 frame\n", creditMs);
    std::printf("text layout with process layer: %.2f ms median per 640x480 frame\n", layoutMs);
    std::printf("20,000-layer page script: %zu layers kept, loaded in %.0f ms, %.2f ms median per frame\n",
                crowded.layers().size(), loadMs, crowdedMs);
    std::printf("40,000 stills in one layer: loaded and drawn in %.0f ms\n", stillsMs);
    std::printf("40,000 nested process layers: loaded and drawn in %.0f ms\n", nestedMs);
    return 0;
}
