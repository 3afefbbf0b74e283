// The face profile of a long recorded page: a 30 fps recording of five minutes (9,000 records),
// searched once per displayed frame at 60 Hz in playing order, then at random (the user
// scrubbing), and saved and loaded as its property list. Reports the time per search and the
// time and size of a save and a load.
//
//   bench_face_profile [records]

#include "story/faces/TDSceneFaceProfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::max(1, atoi(argv[1])) : 9000;
    const double fps = 30.0;
    const double length = records / fps;

    TDSceneFaceProfile profile;
    for (int i = 0; i < records; ++i) {
        TDFace face;
        face.setStamp(i / fps);
        face.setHasFace(true);
        face.setPt1(QPointF(0.30 + 0.001 * (i % 50), 0.70));
        face.setPt2(QPointF(0.30, 0.40));
        face.setPt3(QPointF(0.60, 0.70));
        face.setPt4(QPointF(0.60, 0.40));
        profile.appendFace(face);
    }
    profile.setAnimations({TDFaceAnimation(0, 1, QPointF()), TDFaceAnimation(length / 2, 1.2f, QPointF(0.05, -0.02))});

    QElapsedTimer timer;
    double sink = 0;
    profile.reset();
    const int displayFrames = int(length * 60);
    timer.start();
    for (int i = 0; i < displayFrames; ++i) {
        const double t = i / 60.0;
        sink += profile.faceAtStamp(t)->stamp();
        sink += profile.animationAtStamp(t)->scale();
    }
    const double playingNs = double(timer.nsecsElapsed()) / displayFrames;

    std::mt19937 random(7);
    std::uniform_real_distribution<double> anywhere(0, length);
    const int seeks = 2000;
    timer.start();
    for (int i = 0; i < seeks; ++i)
        sink += profile.faceAtStamp(anywhere(random))->stamp();
    const double seekUs = double(timer.nsecsElapsed()) / seeks / 1000.0;

    QTemporaryDir folder;
    profile.setFilePath(folder.filePath("0.plist"));
    timer.start();
    const bool saved = profile.save();
    const double saveMs = timer.nsecsElapsed() / 1e6;
    TDSceneFaceProfile loaded;
    loaded.setFilePath(profile.filePath());
    timer.start();
    loaded.load();
    const double loadMs = timer.nsecsElapsed() / 1e6;

    std::printf("records %d (%.0f s at %.0f fps)\n", records, length, fps);
    std::printf("playing order, 60 Hz: %.0f ns per frame (face and keyframe search)\n", playingNs);
    std::printf("random seek: %.1f us per search\n", seekUs);
    std::printf("save: %.1f ms, %s, %.1f MB\n", saveMs, saved ? "ok" : "FAILED",
                QFileInfo(profile.filePath()).size() / 1e6);
    std::printf("load: %.1f ms, %lld records\n", loadMs, (long long)loaded.faceCount());
    return sink < 0;
}
