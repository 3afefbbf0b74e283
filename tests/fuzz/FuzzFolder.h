#pragma once

#include "platform/SystemLog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

// A folder of the harness's own for the files an input is written to, in memory where the
// system has /dev/shm, removed when the harness exits. The log is silenced: damaged inputs are
// logged by design, and writing every line would slow the run down.
inline QString fuzzFolder()
{
    static const QString folder = [] {
        SystemLog::setSink([](const QString &) {});
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        QByteArray name = QFile::encodeName(base + QStringLiteral("/tandrel-fuzz-XXXXXX"));
        const QString made = QFile::decodeName(::mkdtemp(name.data()));
        static const QString removed = made;
        std::atexit([] { QDir(removed).removeRecursively(); });
        return made;
    }();
    return folder;
}

inline QString writeInput(const QString &name, const std::uint8_t *data, std::size_t size)
{
    const QString path = fuzzFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}
