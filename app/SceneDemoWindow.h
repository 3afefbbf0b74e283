#pragma once

#include "platform/layertree/LayerNode.h"
#include "story/scenes/TDScene.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>

// The start-up window until the application's own windows exist: shows one scene script
// through the layer tree, looping its animations.
class SceneDemoWindow : public QWidget
{
    Q_OBJECT

public:
    // `loopSeconds`: the scene time after which the animations start again. A bare script's
    // layers are tinted so their placement shows even where they draw nothing of their own.
    explicit SceneDemoWindow(const QString &scriptPath, double loopSeconds, QWidget *parent = nullptr);
    // Shows a page owned elsewhere (a story's), loading it if it has no layers yet.
    SceneDemoWindow(TDScene *page, double loopSeconds, QWidget *parent = nullptr);

    const TDScene &scene() const { return *m_scene; }
    // The page as it stands at `time`, drawn at the window's current size.
    QImage renderFrame(double time);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void start();
    void attachLayers();
    void layOut();
    // The centred 4:3 rectangle that pages are drawn in, y up.
    QRectF contentRect() const;

    std::unique_ptr<TDScene> m_ownedScene;
    TDScene *m_scene = nullptr;
    bool m_tintLayers = false;
    LayerNode m_root;
    double m_loopSeconds;
    QElapsedTimer m_clock;
    QTimer m_frameTimer;
};
