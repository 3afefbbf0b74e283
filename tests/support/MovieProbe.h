#pragma once

#include <QString>

#include <vector>

// What a written movie holds, read back packet by packet: the video's frame times and key
// frames, and each track's length.
struct MovieProbe {
    bool opened = false;
    std::vector<double> frameTimes; // seconds, in file order
    int keyFrames = 0;
    double videoDuration = 0;
    double videoStart = -1; // seconds from the movie's start to the first picture shown
    double soundDuration = 0;
    QString soundCodec;
    QString videoCodec;
    // Track order, time scales and formats as players meet them.
    std::vector<QString> trackKinds; // "video", "sound", in stream order
    int videoTimeScale = 0;
    std::vector<int64_t> framePts; // in videoTimeScale units, presentation order
    QString videoProfile;
    QString pixelFormat;
    int soundSampleRate = 0;
    int soundTimeScale = 0;
    int64_t soundSamples = 0; // the packets' durations summed

    static MovieProbe of(const QString &path);
};
