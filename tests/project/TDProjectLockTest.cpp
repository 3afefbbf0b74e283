#include "project/TDProjectLock.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// One Tandrel's mark keeps another out until it is released; a mark whose Tandrel died is
// taken over; a failed attempt keeps the mark held before.
TEST(TDProjectLock, KeepsAProjectToOneRunningTandrel)
{
    QTemporaryDir dir;
    const QString ours = dir.filePath("Ours"), theirs = dir.filePath("Theirs"), dead = dir.filePath("Dead");
    for (const QString &folder : {ours, theirs, dead})
        ASSERT_TRUE(QDir().mkpath(folder));

    TDProjectLock other; // another Tandrel: the same process serves, its PID runs
    ASSERT_TRUE(other.lock(theirs));
    TDProjectLock mine;
    ASSERT_TRUE(mine.lock(ours));
    EXPECT_FALSE(mine.lock(theirs));
    EXPECT_EQ(mine.lockedFolder(), QDir::cleanPath(ours)) << "the earlier mark is kept";
    EXPECT_TRUE(mine.lock(ours)) << "our own project again";

    other.unlock();
    EXPECT_FALSE(QFile::exists(theirs + "/" + TDProjectLock::fileName()));
    EXPECT_TRUE(mine.lock(theirs));
    EXPECT_FALSE(QFile::exists(ours + "/" + TDProjectLock::fileName())) << "moving on releases the old one";

    // A Tandrel that was killed left its mark behind, naming a process that has ended.
    QProcess gone;
    gone.start("true");
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    QFile stale(dead + "/" + TDProjectLock::fileName());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray::number(pid) + "\ntandrel\n"
                + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    TDProjectLock next;
    EXPECT_TRUE(next.lock(dead));
    {
        TDProjectLock again;
        EXPECT_FALSE(again.lock(dead)) << "taken over, so held again";
    }
    next.unlock();
    EXPECT_FALSE(QFile::exists(dead + "/" + TDProjectLock::fileName()));
}
