#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

// Diagnostics as formatted lines, the program's equivalent of the system log, under the name
// of the program that writes them.
class SystemLog
{
public:
    using Sink = std::function<void(const QString &line)>;

    static void write(const QString &line);
    // printf-style, so log lines can be kept exactly as the messages they stand for.
    static void format(const char *fmt, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);

    // Tests capture lines here; an empty sink restores the logging category.
    static void setSink(Sink sink);
};
