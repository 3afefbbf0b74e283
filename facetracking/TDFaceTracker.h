#pragma once

#include "facetracking/core/FaceExtract.h"
#include "facetracking/core/cvUtils.h"
#include "story/faces/TDFace.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class FaceTrack5;

// The face tracker the views and the exporter see. Per frame it either tracks the face in a
// live camera frame (trackFace) or takes the face quad from a recorded TDFace (loadFace), then
// answers where the face is (faceRect, fractions of the frame with y up), what it looks like
// (faceImage: the face cut out with the face mask as alpha, tinted to the colour key) and the
// frame's face record (createFaceInfo).
//
// Frames are 32-bit BGRA, QImage::Format_ARGB32 (or Format_RGB32) as capture and the movie
// readers deliver them, rows stepped by bytesPerLine; they are read in place, never copied,
// and need stay valid only during the call. Any other format is converted first.
//
// One thread uses a tracker: the calls for a frame and the reads of its results run on the
// same thread. Only setColorKey may come from another thread. The cascade, tracking model and
// face mask are process-wide and loaded once, by the first tracker made; later trackers share
// them, so making a tracker never disturbs one that is running.
class TDFaceTracker
{
public:
    // Loads the bundle's "haarcascade_frontalface_alt.xml", "ft.dat" and "facemask.png" if no
    // tracker has yet. A resource that fails is logged once with its path and named by
    // loadError(); the tracker then finds or cuts out no face.
    TDFaceTracker();
    // Over a core and a mask of the caller's (a null mask stands for the process-wide one);
    // loads nothing. Tests script the core, tools bring their own model.
    TDFaceTracker(std::unique_ptr<FaceTrack5> core, FaceMask mask);
    ~TDFaceTracker();
    TDFaceTracker(const TDFaceTracker &) = delete;
    TDFaceTracker &operator=(const TDFaceTracker &) = delete;

    // Tracks the face in a camera frame. A null frame gives no face and keeps the rest.
    void trackFace(const QImage &frame);
    // Cuts the recorded face out of the movie frame it was recorded on; never tracks. No record
    // or a record without a face gives no face and keeps the previous face image.
    void loadFace(const QImage &frame, const std::optional<TDFace> &face);

    // The bounding box of the face's corners in fractions of the frame, y up; empty without a
    // face. May reach past 0 and 1 when the face does.
    QRectF faceRect() const;
    // The tinted face, non-premultiplied RGBA (QImage::Format_RGBA8888), or null. Null after a
    // tracked frame without a face; otherwise the last face cut out, kept until the colour key
    // changes.
    QImage faceImage() const { return m_faceImage; }
    // Where faceImage came from, in pixels of its frame (y down).
    QRect faceImageBox() const { return m_faceImageBox; }
    // The frame's face record: the flag and the four corners; the caller sets the stamp.
    TDFace createFaceInfo() const;

    // 0xAARRGGBB as pages give it ("colorize"): the face's mean colour becomes 0xRRGGBB; the top
    // byte is ignored, except that a key of 0 (no "colorize") leaves the face untinted.
    void setColorKey(std::uint32_t key) { m_colorKey.store(key, std::memory_order_relaxed); }
    std::uint32_t colorKey() const { return m_colorKey.load(std::memory_order_relaxed); }

    // Forgets the face: no face, no face image, points (0, 0), and the core detects anew.
    void reset();

    // Empty when the cascade, model and mask all loaded; otherwise a line per resource that did
    // not, with its path, for telling the user.
    QString loadError() const { return m_loadError; }

    // The corners in the last frame's pixels (top-left, bottom-left, top-right, bottom-right),
    // and the core's landmarks; for drawing what the tracker sees.
    PointList framePoints() const;
    PointList landmarks() const;
    QSize frameSize() const { return m_frameSize; }

    // Tints an 8-bit BGRA image in place: the mean colour of the pixels with alpha over 64
    // becomes the key's 0xRRGGBB, every visible pixel moves by the same offset (clamped), and
    // pixels with alpha 0 become black. A key of 0 changes nothing.
    static void colorize(cv::Mat &bgra, std::uint32_t colorKey);

private:
    // Wraps the frame's pixels (converting a frame of another format into `converted`) and
    // follows its size; false for an empty frame.
    bool intake(const QImage &frame, QImage &converted, cv::Mat &pixels);
    void makeFaceImage(const cv::Mat &pixels);
    void keepFaceImage();
    void setFramePoints(const PointList &corners);

    std::unique_ptr<FaceTrack5> m_faceTrack;
    std::unique_ptr<FaceExtract> m_faceExtract;
    bool m_haveFace = false;
    std::array<QPointF, 4> m_facePoints{};
    QSize m_frameSize{320, 240};
    QImage m_faceImage;
    QRect m_faceImageBox;
    std::uint32_t m_faceImageKey = 0;
    std::atomic<std::uint32_t> m_colorKey{0};
    QString m_loadError;
};
