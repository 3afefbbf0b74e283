/*
 * Starts the opener as a separate process and learns the outcome from that process's signals.
 * open() returns without waiting for the end; the handlers it connects later lead either to the
 * one fail step or to a quiet clean-up. The process object is freed through deleteLater once the
 * outcome is known, so the calling thread needs a running event loop.
 */
#include "platform/DocumentViewer.h"

#include "platform/SystemLog.h"

#include <QMutex>
#include <QProcess>

namespace {
QMutex openerMutex;
QString openerOverride;

QString opener()
{
    QMutexLocker lock(&openerMutex);
    return openerOverride.isEmpty() ? QStringLiteral("xdg-open") : openerOverride;
}
}

void DocumentViewer::open(const QString &path, std::function<void()> failed)
{
    // Not owned by anything: a viewer the opener waits for may outlive every window, and the
    // process must not be killed with them.
    auto *process = new QProcess;
    process->setProgram(opener());
    process->setArguments({path});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Shared by the copies of the lambda below, so that `failed` runs at most once whichever
    // signals come.
    auto reported = std::make_shared<bool>(false);
    auto fail = [process, failed, reported, path](const QString &why) {
        if (*reported)
            return;
        *reported = true;
        SystemLog::write(QStringLiteral("Cannot show %1: %2").arg(path, why));
        if (failed)
            failed();
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, fail](QProcess::ProcessError error) {
        // Only this error is handled here, because a process that never started emits no finished;
        // a crash is left to the handler below.
        if (error == QProcess::FailedToStart)
            fail(QStringLiteral("%1 cannot be started").arg(process->program()));
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, fail, reported](int code, QProcess::ExitStatus status) {
                         if (status == QProcess::NormalExit && code == 0) {
                             *reported = true;
                             process->deleteLater();
                             return;
                         }
                         fail(QStringLiteral("%1 found no viewer (exit code %2)").arg(process->program()).arg(code));
                     });
    process->start();
}

void DocumentViewer::setOpener(const QString &program)
{
    QMutexLocker lock(&openerMutex);
    openerOverride = program;
}
