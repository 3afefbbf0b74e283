#pragma once

#include <QMap>
#include <QString>

// Everything needed to open one capture device through libavdevice: the input format
// ("v4l2", "pulse", "alsa"; "lavfi" for generated stand-ins), the device's address in that
// format, and format options such as "video_size".
struct CaptureSource {
    QString inputFormat;
    QString address;
    QMap<QString, QString> options;

    bool isNull() const { return inputFormat.isEmpty(); }
    bool operator==(const CaptureSource &) const = default;
};
