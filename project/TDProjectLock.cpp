#include "project/TDProjectLock.h"

#include <QDir>
#include <QLockFile>

TDProjectLock::TDProjectLock() = default;

TDProjectLock::~TDProjectLock()
{
    unlock();
}

QString TDProjectLock::fileName()
{
    return QStringLiteral(".tandrel-open.lock");
}

bool TDProjectLock::lock(const QString &folder)
{
    const QString path = QDir::cleanPath(folder);
    if (m_file && path == m_folder)
        return true;
    // The folder marked so far stays marked until the new one is ours.
    auto file = std::make_unique<QLockFile>(path + QLatin1Char('/') + fileName());
    // Only a dead owner makes a mark stale: a project may stay open for days.
    file->setStaleLockTime(0);
    if (file->tryLock(0)) {
        unlock();
        m_file = std::move(file);
        m_folder = path;
        return true;
    }
    if (file->error() == QLockFile::LockFailedError)
        return false;
    unlock();
    return true;
}

void TDProjectLock::unlock()
{
    if (m_file)
        m_file->unlock();
    m_file.reset();
    m_folder.clear();
}
