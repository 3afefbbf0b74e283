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
    double soundDuration = 0;
    QString soundCodec;

    static MovieProbe of(const QString &path);
};
