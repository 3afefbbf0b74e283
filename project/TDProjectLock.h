#pragma once

#include <QString>

#include <memory>

class QLockFile;

// Marks a project folder as open in this Tandrel, so that another Tandrel does not open it as
// well and the two overwrite each other's castings and recordings. The mark is a lock file in the
// folder; it goes when the project is closed or this object is destroyed, and a mark left by a
// Tandrel that died is taken over (the process it names no longer runs).
class TDProjectLock
{
public:
    TDProjectLock();
    ~TDProjectLock();
    TDProjectLock(const TDProjectLock &) = delete;
    TDProjectLock &operator=(const TDProjectLock &) = delete;

    static QString fileName(); // the lock's name inside the project folder

    // Marks `folder`, releasing the folder marked before. False when another Tandrel that still
    // runs has it open (the earlier mark is then kept); true also when the mark cannot be
    // written at all, since the folder then cannot be saved to either and the project reports
    // that itself.
    bool lock(const QString &folder);
    void unlock();
    QString lockedFolder() const { return m_folder; }

private:
    std::unique_ptr<QLockFile> m_file;
    QString m_folder;
};
