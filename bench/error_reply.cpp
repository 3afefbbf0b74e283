// Downloads answered by a server error whose body never ends: how much each kind of download
// takes in before it ends, how long that takes, and the most memory the program held meanwhile.
#include "story/library/TDDownloader.h"
#include "tests/support/LocalWebServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

long maxRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Seconds a download may run before the bench gives up on it.
    const int limitSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
    LocalWebServer server;
    LocalWebServer::Reply endless = LocalWebServer::Reply::error(500);
    endless.endless = true;
    endless.declaredLength = -2;
    endless.pieceSize = 256 * 1024;
    endless.pieceIntervalMs = 0;
    server.setReply("/all_stories.php", endless);

    std::printf("before any download: max RSS %ld MiB\n", maxRssMiB());
    const struct {
        const char *name;
        TDDownloader::Kind kind;
    } kinds[] = {
        {"story list", TDDownloader::Kind::StoryList},
        {"story description", TDDownloader::Kind::StoryXML},
        {"picture", TDDownloader::Kind::Picture},
        {"story package", TDDownloader::Kind::Package},
    };
    int failures = 0;
    for (const auto &kind : kinds) {
        TDDownloader downloader;
        downloader.setKind(kind.kind);
        QString report;
        bool done = false;
        downloader.setErrorSelector([&](const TDDownloader::Error &error) {
            report = QStringLiteral("error %1: %2").arg(error.statusCode).arg(error.message);
            done = true;
        });
        downloader.setFinishSelector([&](const QByteArray &data) {
            report = QStringLiteral("finished with %1 bytes").arg(data.size());
            done = true;
        });
        QElapsedTimer timer;
        timer.start();
        // Another server may be named, so that its sending costs this program nothing.
        downloader.downloadFromPath(argc > 2 ? QString::fromLocal8Bit(argv[2]) : server.address("/all_stories.php"));
        while (!done && timer.elapsed() < limitSeconds * 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!done) {
            report = QStringLiteral("still running");
            ++failures;
        }
        std::printf("%-18s %7.1f MiB in %6.2f s, max RSS %5ld MiB: %s\n", kind.name,
                    downloader.receivedSize() / 1048576.0, timer.elapsed() / 1000.0, maxRssMiB(),
                    qUtf8Printable(report));
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
