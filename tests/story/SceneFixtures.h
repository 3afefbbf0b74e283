#pragma once

#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerRenderer.h"
#include "story/library/TDStory.h"
#include "story/scenes/TDRecordScene.h"
#include "story/scenes/TDScene.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A layer that paints the left half of its content in one colour and the right half in another,
// so placement and mirroring show in the pixels.
class FillLayer : public TDLayer
{
public:
    FillLayer(QColor left, QColor right) : m_left(left), m_right(right) {}
    void drawLayer(LayerNode *layer, QPainter &context) override
    {
        const QRectF b = layer ? layer->bounds() : QRectF();
        context.fillRect(QRectF(b.left(), b.top(), b.width() / 2, b.height()), m_left);
        context.fillRect(QRectF(b.center().x(), b.top(), b.width() / 2, b.height()), m_right);
    }

private:
    QColor m_left;
    QColor m_right;
};

// A scene that also takes "fill" layers, coloured by the element's "left" and "right".
class FillScene : public TDScene
{
protected:
    std::unique_ptr<TDLayer> makeLayer(const QString &type, const XmlAttributes &attributes) override
    {
        if (type == u"fill") {
            const QString left = attributes.value(QStringLiteral("left"), QStringLiteral("red"));
            return std::make_unique<FillLayer>(QColor(left),
                                               QColor(attributes.value(QStringLiteral("right"), left)));
        }
        return TDScene::makeLayer(type, attributes);
    }
};

inline QString writeFile(const QString &path, const QByteArray &content)
{
    // A page that could not be written would load as an empty one and fail far from the cause.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()
        || !file.flush())
        ADD_FAILURE() << "cannot write " << path.toStdString() << ": " << file.errorString().toStdString();
    return path;
}

// Shows a scene the way hosts do: attach every layer's node to a root of the given size, lay
// the scene out over the whole root, and draw.
class SceneHost
{
public:
    SceneHost(TDScene &scene, qreal width, qreal height) : m_scene(scene)
    {
        m_root.setFrame(QRectF(0, 0, width, height));
        for (const auto &layer : scene.layers()) {
            if (!layer->graphicLayer())
                layer->createGraphicLayer(m_root.bounds());
            m_root.addChild(layer->graphicLayer());
        }
        scene.updateLayout(0, m_root.bounds());
    }
    QImage draw(double time)
    {
        m_scene.update(time);
        return LayerRenderer::image(m_root, Qt::black);
    }
    LayerNode &root() { return m_root; }

private:
    TDScene &m_scene;
    LayerNode m_root;
};

// The box of the pixels for which `ink` holds; empty when there are none.
template <class Ink>
QRect inkBox(const QImage &image, Ink ink)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (ink(image.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

inline QRgb opaquePixel(const QImage &image, int x, int y)
{
    return image.pixel(x, y) | 0xFF000000u;
}

// A layer that records the times it is updated with.
class TimeLayer : public TDLayer
{
public:
    void update(double time) override { times.push_back(time); }
    std::vector<double> times;
};

// A story whose pages are `count` record scenes, with its folder under `folder`.
inline std::unique_ptr<TDStory> storyWithPages(int count, const QString &folder = QStringLiteral("/stories"))
{
    auto story = std::make_unique<TDStory>();
    story->setPath(folder);
    story->setPathName(QStringLiteral("Bears"));
    TDStory::Scenes scenes;
    for (int i = 0; i < count; ++i) {
        scenes.push_back(std::make_unique<TDRecordScene>());
        scenes.back()->setStory(story.get());
    }
    story->setScenes(std::move(scenes));
    return story;
}

// A page folder on disk: the script at tale/page.xml, whose pictures lie in tale/page_files.
class PageFolder
{
public:
    PageFolder() { QDir().mkpath(files()); }
    QString tale() const { return m_dir.path() + "/tale"; }
    QString files() const { return tale() + "/page_files"; }
    // A small picture, `top` over `bottom`, so orientation shows in the pixels.
    void picture(const QString &path, QColor top, QColor bottom = {}, QSize size = {4, 4}) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(top);
        if (bottom.isValid()) {
            for (int y = size.height() / 2; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    image.setPixelColor(x, y, bottom);
        }
        QDir().mkpath(path.section('/', 0, -2));
        ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
    }
    template <class Scene = TDScene>
    std::unique_ptr<Scene> load(const QByteArray &layers) const
    {
        auto scene = std::make_unique<Scene>();
        scene->setScriptPath(writeFile(tale() + "/page.xml", "<scene>" + layers + "</scene>"));
        scene->load();
        return scene;
    }

private:
    QTemporaryDir m_dir;
};
