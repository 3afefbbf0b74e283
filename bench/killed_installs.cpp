// Installers killed at random moments among their renames, as a power cut would: what the story
// library reads next, read plainly and read the way Tandrel reads it (under the installer's
// hold). A library is mixed when a story's XML, thumbnail and page are not all of one version,
// or its XML is missing.
#include "installer/TDInstaller.h"
#include "platform/AppPaths.h"
#include "platform/SystemLog.h"
#include "story/library/TDStoryManager.h"
#include "tests/installer/ZipFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int kStories = 8;

QByteArray storyName(int i)
{
    return "Story" + QByteArray::number(i);
}

void installVersion(const QString &stories, const QByteArray &version)
{
    for (int i = 0; i < kStories; ++i) {
        const QString base = stories + "/" + storyName(i);
        QDir().mkpath(base);
        writeFile(base + ".xml", "<story version=\"" + version + "\"/>");
        writeFile(base + ".png", version);
        writeFile(base + "/page1.xml", version);
    }
}

// The number of stories whose files are not all of one version, or that lack their XML.
int mixedStories(const QString &stories)
{
    int mixed = 0;
    for (int i = 0; i < kStories; ++i) {
        const QString base = stories + "/" + storyName(i);
        const QByteArray xml = readFile(base + ".xml");
        const QByteArray png = readFile(base + ".png");
        const QByteArray page = readFile(base + "/page1.xml");
        if (xml.isEmpty() || !xml.contains("\"" + png + "\"") || png != page)
            ++mixed;
    }
    return mixed;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int trials = argc > 1 ? std::atoi(argv[1]) : 40;
    QTemporaryDir root;
    AppPaths::setApplicationSupport(root.filePath("Tandrel"));
    const QString stories = AppPaths::storiesFolder();
    QList<ZipEntry> entries;
    for (int i = 0; i < kStories; ++i) {
        const QByteArray name = storyName(i);
        entries.append({name + ".xml", "<story version=\"new\"/>"});
        entries.append({name + ".png", "new"});
        entries.append({name + "/", {}, ZipEntry::Folder});
        entries.append({name + "/page1.xml", "new"});
    }
    const QString package = root.filePath("Stories.tdr-s");
    writeFile(package, makeZip(entries));

    int killedRenaming = 0, mixedPlain = 0, mixedHeld = 0, newLibraries = 0;
    for (int trial = 0; trial < trials; ++trial) {
        QDir(root.filePath("Tandrel")).removeRecursively();
        installVersion(stories, "old");
        int started[2];
        if (::pipe(started) != 0)
            return 1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(started[0]);
            bool told = false;
            SystemLog::setSink([&](const QString &line) {
                if (!told && line.startsWith(QLatin1String("Moving "))) {
                    told = true;
                    (void)!::write(started[1], "m", 1);
                }
            });
            TDInstaller::install(package, false);
            ::_exit(0);
        }
        ::close(started[1]);
        char byte;
        const bool renaming = ::read(started[0], &byte, 1) == 1;
        ::close(started[0]);
        ::usleep(QRandomGenerator::global()->bounded(400));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (renaming && WIFSIGNALED(status))
            ++killedRenaming;

        mixedPlain += mixedStories(stories) > 0; // what a reader without the hold sees
        SystemLog::setSink([](const QString &) {});
        TDStoryManager library;
        library.enumStories();
        SystemLog::setSink({});
        mixedHeld += mixedStories(stories) > 0;
        newLibraries += readFile(stories + "/" + storyName(0) + ".xml").contains("new");
    }
    std::printf("%d installs killed, %d of them after their first rename: %d libraries mixed read plainly, "
                "%d mixed read under the hold (%d came out new, the rest old)\n",
                trials, killedRenaming, mixedPlain, mixedHeld, newLibraries);
    return mixedHeld == 0 ? 0 : 1;
}
