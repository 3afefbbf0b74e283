/*
 * Both helpers start a process, wait for a sign that it is ready, kill it and reap it. The forked
 * child signals through a pipe, the separate program by creating a file.
 */
#include "tests/support/KilledProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

bool runUntilKilled(const std::function<void(const std::function<void()> &ready)> &work)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::close(pipeEnds[0]);
        const int writeEnd = pipeEnds[1];
        work([writeEnd] {
            if (::write(writeEnd, "r", 1) != 1)
                _exit(3);
        });
        // _exit skips the exit handlers and buffered output that the child inherited from the
        // parent.
        _exit(2); // the work ended before it was killed
    }
    ::close(pipeEnds[1]);
    char signal = 0;
    // If the child ends without writing, the read gets end of file and returns 0. That works only
    // because the parent has already closed its own write end.
    const bool ready = ::read(pipeEnds[0], &signal, 1) == 1;
    ::close(pipeEnds[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return ready;
}

bool runProgramUntilKilled(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                           const QString &readyFile, int timeoutMs)
{
    // A file left from an earlier run would count as ready at once.
    QFile::remove(readyFile);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    QElapsedTimer timer;
    timer.start();
    bool ready = false;
    while (!(ready = QFile::exists(readyFile)) && process.state() == QProcess::Running && timer.elapsed() < timeoutMs)
        usleep(10000);
    kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished();
    QFile::remove(readyFile);
    return ready;
}
