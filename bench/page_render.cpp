// Cost of drawing whole pages through the scene and layer classes, beside the least a program
// must do to put the same pictures on the screen: a bare QPainter drawing each picture once
// (the floor). Pages are 640 by 480, drawn on one core, median over many frames.
//   full page: background, three image layers (one moving, one fading), a face-following image
//              layer, the actor's face and a line of text
//   webcam page: a movie frame over the whole page with the credit line over it
//   process page: the full page's artwork drawn inside a process layer's box
// An argument names a prefix for PNGs of the full and the process page, to look at.
#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerRenderer.h"
#include "platform/SystemLog.h"
#include "story/layers/TDFaceLayer.h"
#include "story/layers/TDImageLayer.h"
#include "story/layers/TDProcessLayer.h"
#include "story/layers/TDTextLayer.h"
#include "story/layers/TDVideoLayer.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDRecordScene.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sched.h>
#include <vector>

namespace {
constexpr QSize page(640, 480);
constexpr int frames = 400;

QImage artwork(QSize size, QColor colour, bool transparent)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(transparent ? Qt::transparent : QColor(90, 160, 230));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(QPointF(size.width() / 2.0, size.height() / 2.0), size.width() / 2.0);
    gradient.setColorAt(0, colour.lighter(150));
    gradient.setColorAt(1, colour);
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(QPointF(0, 0), size).adjusted(4, 4, -4, -4));
    return image;
}

TDFace faceRecord()
{
    TDFace face;
    face.setHasFace(true);
    face.setPt1(QPointF(0.42, 0.62));
    face.setPt2(QPointF(0.43, 0.40));
    face.setPt3(QPointF(0.58, 0.63));
    face.setPt4(QPointF(0.57, 0.41));
    return face;
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Median milliseconds of `draw` over `frames` calls, after a few to warm caches.
double measure(const std::function<void(int)> &draw)
{
    for (int i = 0; i < 20; ++i)
        draw(i);
    std::vector<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < frames; ++i) {
        timer.start();
        draw(i);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(times);
}

// The pictures of the pages, written where their scripts find them.
struct Pictures
{
    Pictures()
    {
        background = artwork(page, QColor(60, 170, 80), false);
        sprites = {artwork({200, 150}, Qt::red, true), artwork({160, 160}, Qt::yellow, true),
                   artwork({240, 120}, Qt::magenta, true)};
        hat = artwork({256, 128}, QColor(120, 60, 20), true);
        face = artwork({128, 128}, QColor(230, 180, 150), true);
        frame = artwork(page, QColor(200, 200, 200), false).convertToFormat(QImage::Format_ARGB32);
    }
    // Where a script's layers find them: the script's own resource folder.
    void save(const QString &folder) const
    {
        QDir().mkpath(folder);
        background.save(folder + "/background.png");
        for (int i = 0; i < 3; ++i)
            sprites[i].save(folder + QString("/sprite%1.png").arg(i));
        hat.save(folder + "/hat.png");
    }
    QImage background;
    std::vector<QImage> sprites;
    QImage hat;
    QImage face;
    QImage frame;
};

const char *artworkLayers = R"(
  <layer type="image"><source file="background.png"/></layer>
  <layer type="image"><source file="sprite0.png"/><target type="rect" x1="0.05" y1="0.1" x2="0.36" y2="0.41"/>
    <anim type="linear" target="x1" start="0" end="10" from="0.05" to="0.6"/>
    <anim type="linear" target="x2" start="0" end="10" from="0.36" to="0.91"/></layer>
  <layer type="image"><source file="sprite1.png"/><target type="rect" x1="0.6" y1="0.5" x2="0.85" y2="0.83"/>
    <anim type="linear" target="alpha" start="0" end="10" from="1" to="0.2"/></layer>
  <layer type="image"><source file="sprite2.png"/><target type="rect" x1="0.1" y1="0.6" x2="0.48" y2="0.85"/></layer>
  <layer type="image"><source file="hat.png"/><target type="face" x1="-0.3" y1="-0.6" x2="1.3" y2="0.1"/></layer>
  <layer type="face"/>
)";

// A scene shown on a 640 by 480 root, as hosts show it.
class Stage
{
public:
    explicit Stage(TDScene &scene) : m_scene(scene)
    {
        if (scene.isEmpty())
            scene.load();
        m_root.setFrame(QRectF(QPointF(0, 0), page));
        for (const auto &layer : scene.layers()) {
            layer->createGraphicLayer(m_root.bounds());
            m_root.addChild(layer->graphicLayer());
        }
        scene.updateLayout(0, m_root.bounds());
        m_frame.fill(Qt::black);
    }
    void draw(int i)
    {
        m_scene.update(i * 0.025);
        m_frame.fill(Qt::black);
        LayerRenderer::render(m_root, m_frame);
    }
    const QImage &frame() const { return m_frame; }
    // Shows only the layer at `index`, or every layer with -1.
    void showOnly(int index)
    {
        for (std::size_t i = 0; i < m_root.children().size(); ++i)
            m_root.children()[i]->setHidden(index >= 0 && static_cast<int>(i) != index);
    }

private:
    TDScene &m_scene;
    LayerNode m_root;
    QImage m_frame{page, QImage::Format_ARGB32_Premultiplied};
};

void feedFace(const TDScene::Layers &layers, const Pictures &pictures)
{
    for (const auto &layer : layers) {
        if (auto *image = dynamic_cast<TDImageLayer *>(layer.get()); image && image->requiresFace()) {
            image->setFaceImage(pictures.face);
            image->setFaceInfo(faceRecord());
        } else if (auto *face = dynamic_cast<TDFaceLayer *>(layer.get())) {
            face->setFace(pictures.face, faceRecord().boundingRect());
        }
    }
}

// The same pictures drawn straight with QPainter, once each, at the places the page puts them.
void drawFloor(QImage &frame, const Pictures &pictures, const QImage &text, const QRectF &textBox, int i)
{
    frame.fill(Qt::black);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), page), pictures.background);
    const double t = i * 0.025 / 10.0;
    painter.drawImage(QRectF((0.05 + 0.55 * t) * 640, 0.1 * 480, 0.31 * 640, 0.31 * 480), pictures.sprites[0]);
    painter.setOpacity(1.0 - 0.8 * t);
    painter.drawImage(QRectF(0.6 * 640, 0.5 * 480, 0.25 * 640, 0.33 * 480), pictures.sprites[1]);
    painter.setOpacity(1.0);
    painter.drawImage(QRectF(0.1 * 640, 0.6 * 480, 0.38 * 640, 0.25 * 480), pictures.sprites[2]);
    QTransform warp;
    const QPolygonF quad{{0.37 * 640, 0.12 * 480}, {0.63 * 640, 0.11 * 480}, {0.62 * 640, 0.42 * 480},
                         {0.36 * 640, 0.43 * 480}};
    QTransform::quadToQuad(QPolygonF(QRectF(QPointF(0, 0), pictures.hat.size())), quad, warp);
    painter.save();
    painter.setTransform(warp);
    painter.drawImage(QPointF(0, 0), pictures.hat);
    painter.restore();
    painter.drawImage(QRectF(0.42 * 640, 0.37 * 480, 0.16 * 640, 0.23 * 480), pictures.face);
    painter.drawImage(textBox, text);
}
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    SystemLog::setSink([](const QString &) {}); // the image layers log every alpha step
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    QTemporaryDir dir;
    const QString tale = dir.path() + "/tale";
    const Pictures pictures;
    const auto script = [&](const QString &name, const QByteArray &layers) {
        pictures.save(tale + "/" + name + "_files");
        QFile file(tale + "/" + name + ".xml");
        file.open(QIODevice::WriteOnly);
        file.write("<scene>" + layers + "</scene>");
        return file.fileName();
    };
    const QByteArray text = R"(<layer type="text" content="Hazel found the biggest acorn in the whole wood" )"
                            R"(fontSize="0.08" effect="shadow"><target type="rect" x1="0.05" y1="0.82" x2="0.95" y2="0.98"/></layer>)";

    // The full page takes every layer type: a plain scene takes no face layer, a story page no
    // text layer, and the page measured here has both.
    class FullPage : public TDScene
    {
    protected:
        std::unique_ptr<TDLayer> makeLayer(const QString &type, const XmlAttributes &attributes) override
        {
            return newLayer(type, attributes);
        }
    } fullPage;
    fullPage.setScriptPath(script("full", QByteArray(artworkLayers) + text));
    Stage fullStage(fullPage);
    feedFace(fullPage.layers(), pictures);
    const double fullMs = measure([&](int i) { fullStage.draw(i); });
    std::vector<double> layerMs;
    for (std::size_t layer = 0; layer < fullPage.layers().size(); ++layer) {
        fullStage.showOnly(static_cast<int>(layer));
        layerMs.push_back(measure([&](int i) { fullStage.draw(i); }));
    }
    fullStage.showOnly(-1);
    fullStage.draw(frames - 1);

    const auto *textLayer = dynamic_cast<const TDTextLayer *>(fullPage.layers().back().get());
    QImage floorFrame(page, QImage::Format_ARGB32_Premultiplied);
    const QRectF textBox(0.05 * 640, 0.82 * 480, 0.9 * 640, 0.16 * 480);
    const double floorMs = measure([&](int i) { drawFloor(floorFrame, pictures, textLayer->textImage(), textBox, i); });

    // A credit page's picture: the recorded frame under the credit line.
    TDScene webcam;
    webcam.setScriptPath(script("webcam", text));
    webcam.load();
    TDScene::Layers layers;
    layers.push_back(std::make_unique<TDVideoLayer>());
    static_cast<TDVideoLayer &>(*layers.back()).setVideoFrame(pictures.frame);
    for (auto &layer : webcam.takeLayers())
        layers.push_back(std::move(layer));
    webcam.setLayers(std::move(layers));
    Stage webcamStage(webcam);
    const double webcamMs = measure([&](int i) { webcamStage.draw(i); });

    TDRecordScene process;
    process.setScriptPath(script("process", QByteArray(artworkLayers)
                                                    + R"(<layer type="process"><target type="rect" x1="0.05" y1="0.05" x2="0.6" y2="0.6"/></layer>)"));
    Stage processStage(process);
    for (const auto &layer : process.layers()) {
        if (auto *host = dynamic_cast<TDProcessLayer *>(layer.get()); host && host->sourceScene()->currentScene())
            feedFace(host->sourceScene()->currentScene()->layers(), pictures);
    }
    const double processMs = measure([&](int i) { processStage.draw(i); });
    if (argc > 1) {
        fullStage.frame().save(QString::fromLocal8Bit(argv[1]) + "-full.png");
        processStage.frame().save(QString::fromLocal8Bit(argv[1]) + "-process.png");
    }

    std::printf("640x480 page on one core, median of %d frames:\n", frames);
    std::printf("  full page (background, 3 images, face-following image, face, text): %.2f ms\n", fullMs);
    std::printf("  floor (the same pictures drawn once each with QPainter):              %.2f ms\n", floorMs);
    std::printf("  ratio page / floor:                                                   %.2f\n", fullMs / floorMs);
    std::printf("  each layer alone (background, 3 images, face-following, face, text):  ");
    for (double ms : layerMs)
        std::printf(" %.2f", ms);
    std::printf(" ms\n");
    std::printf("  webcam page (movie frame and a text line):                            %.2f ms\n", webcamMs);
    std::printf("  process page (the artwork inside a process layer's box):              %.2f ms\n", processMs);
    return 0;
}
