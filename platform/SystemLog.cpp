#include "platform/SystemLog.h"

#include <QMutex>

#include <cstdarg>

Q_LOGGING_CATEGORY(lcTandrel, "tandrel")

namespace {
QMutex sinkMutex;
SystemLog::Sink &currentSink()
{
    static SystemLog::Sink sink;
    return sink;
}
}

void SystemLog::write(const QString &line)
{
    QMutexLocker lock(&sinkMutex);
    if (currentSink())
        currentSink()(line);
    else
        qCInfo(lcTandrel).noquote() << line;
}

void SystemLog::format(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const QString line = QString::vasprintf(fmt, args);
    va_end(args);
    write(line);
}

void SystemLog::setSink(Sink sink)
{
    QMutexLocker lock(&sinkMutex);
    currentSink() = std::move(sink);
}
