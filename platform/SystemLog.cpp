/*
 * Sends diagnostic lines either to a replaceable sink or, when none is set, to a Qt logging
 * category named after the application. Formatted lines are built first and then take the same
 * path as plain ones.
 */
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QMutex>

#include <cstdarg>

namespace {
// Named for the program that writes (tandrel or shelver), fixed at the first line written.
const QLoggingCategory &programCategory()
{
    static const QByteArray name = [] {
        const QString program = QCoreApplication::instance() ? QCoreApplication::applicationName().toLower() : QString();
        return program.isEmpty() ? QByteArray("tandrel") : program.toUtf8();
    }();
    // The category keeps only the pointer to its name, so the name is static too.
    static const QLoggingCategory category(name.constData());
    return category;
}

QMutex sinkMutex;
SystemLog::Sink &currentSink()
{
    static SystemLog::Sink sink;
    return sink;
}
}

void SystemLog::write(const QString &line)
{
    // Held while the sink runs, so a sink must not log through this class or replace itself.
    QMutexLocker lock(&sinkMutex);
    if (currentSink())
        currentSink()(line);
    else
        qCInfo(programCategory).noquote() << line;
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
