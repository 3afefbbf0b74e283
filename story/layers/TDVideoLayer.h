#pragma once

#include "story/layers/TDLayer.h"

#include <QImage>

#include <memory>

class VideoFrameReader;

// A movie frame stretched over the whole layer: the frame a host sets (a movie scene, the
// webcam picture of a credit page), or, with a movie of its own, that movie's frame at the
// scene's time.
class TDVideoLayer : public TDLayer
{
public:
    TDVideoLayer();
    ~TDVideoLayer() override;

    void drawLayer(LayerNode *layer, QPainter &context) override;
    // Scene-local seconds: takes the movie's frame at that time, when the layer has a movie,
    // then applies the animations.
    void update(double time) override;

    // Null: nothing is drawn. Main thread only.
    QImage videoFrame() const { return m_videoFrame; }
    void setVideoFrame(const QImage &frame);
    bool takeVideoFrame(const QImage &frame) override;

    VideoFrameReader *movie() const { return m_movie.get(); }
    void setMovie(std::unique_ptr<VideoFrameReader> movie);

private:
    QImage m_videoFrame;
    std::unique_ptr<VideoFrameReader> m_movie;
};
