/*
 * Plays one scene in a loop. A timer asks for a repaint about every 16 ms; each paint reads the
 * clock, moves the scene to that time and draws the layer tree into an image. The constructors ask
 * for the scene to be loaded before start(), because start() hangs the layers that exist then
 * under m_root. A resize only changes the root's frame and lays the page out again.
 */
#include "app/SceneDemoWindow.h"

#include "platform/layertree/LayerRenderer.h"
#include "platform/layertree/LayerTransaction.h"

#include <QPainter>

#include <cmath>

// A loop length of zero or less becomes one second, so fmod() in renderFrame() has a usable
// divisor.
SceneDemoWindow::SceneDemoWindow(const QString &scriptPath, double loopSeconds, QWidget *parent)
    : QWidget(parent)
    , m_ownedScene(std::make_unique<TDScene>())
    , m_scene(m_ownedScene.get())
    , m_tintLayers(true)
    , m_loopSeconds(loopSeconds > 0 ? loopSeconds : 1.0)
{
    m_scene->setScriptPath(scriptPath);
    m_scene->load();
    start();
}

SceneDemoWindow::SceneDemoWindow(TDScene *page, double loopSeconds, QWidget *parent)
    : QWidget(parent)
    , m_scene(page)
    , m_loopSeconds(loopSeconds > 0 ? loopSeconds : 1.0)
{
    if (m_scene->isEmpty())
        m_scene->load();
    start();
}

void SceneDemoWindow::start()
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_root.setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    attachLayers();
    layOut();

    // About 60 frames a second, as a display link would pace them.
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    m_frameTimer.setInterval(16);
    connect(&m_frameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_frameTimer.start();
    m_clock.start();
}

QRectF SceneDemoWindow::contentRect() const
{
    const QSizeF area = m_root.bounds().size();
    QSizeF page(area.width(), area.width() * 3.0 / 4.0);
    // In a 1000 x 600 area the full-width page would be 750 high, so it becomes 800 x 600 with 100
    // left free on each side.
    if (page.height() > area.height())
        page = QSizeF(area.height() * 4.0 / 3.0, area.height());
    return QRectF(QPointF((area.width() - page.width()) / 2, (area.height() - page.height()) / 2), page);
}

void SceneDemoWindow::attachLayers()
{
    // Layers that draw nothing of their own show as coloured panels, so that a bare script's
    // placement and animation are visible.
    static const QColor palette[] = {QColor(0x8ec5ff), QColor(0x6aa84f), QColor(0xffd966), QColor(0xe06666),
                                     QColor(0x8e7cc3)};
    LayerTransaction transaction;
    std::size_t i = 0;
    for (const auto &layer : m_scene->layers()) {
        if (LayerNode *node = layer->graphicLayer()) {
            // A page owned elsewhere may bring layers that hang in another tree; they leave it,
            // and lose its transform, before they join this one.
            node->setTransform(QTransform());
            node->removeFromParent();
        } else {
            layer->createGraphicLayer(contentRect());
        }
        LayerNode *node = layer->graphicLayer();
        if (m_tintLayers)
            node->setBackgroundColor(palette[i++ % std::size(palette)]);
        m_root.addChild(node);
        node->setNeedsDisplay();
    }
}

void SceneDemoWindow::layOut()
{
    LayerTransaction transaction;
    m_scene->updateLayout(0, contentRect());
}

QImage SceneDemoWindow::renderFrame(double time)
{
    // With a loop of 5 seconds, time 12.5 shows the scene at 2.5.
    m_scene->update(std::fmod(time, m_loopSeconds));
    return LayerRenderer::image(m_root, Qt::black);
}

void SceneDemoWindow::paintEvent(QPaintEvent *)
{
    const QImage frame = renderFrame(m_clock.elapsed() / 1000.0);
    QPainter painter(this);
    painter.drawImage(0, 0, frame);
}

void SceneDemoWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_root.setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    layOut();
}
