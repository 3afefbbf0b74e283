/*
 * Checks that the story folders hang off one settable base, that a resource is found by folder,
 * name and type, and that reference time counts seconds from 2001. The overrides are shared by the
 * whole process, so each test clears its own before ending.
 */
#include "platform/AppPaths.h"
#include "platform/ReferenceDate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(AppPaths, SharedFolderLayout)
{
    AppPaths::setApplicationSupport(QStringLiteral("/tmp/x/Tandrel"));
    EXPECT_EQ(AppPaths::storiesFolder(), QStringLiteral("/tmp/x/Tandrel/Stories"));
    EXPECT_EQ(AppPaths::tempStoriesFolder(), QStringLiteral("/tmp/x/Tandrel/TempStories"));
    AppPaths::setApplicationSupport(QString());
    EXPECT_TRUE(AppPaths::applicationSupport().endsWith(QStringLiteral("/Tandrel")));
}

TEST(AppPaths, FindsResourcesByNameTypeAndFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("Trailers"));
    QFile f(dir.path() + QStringLiteral("/Trailers/dedication.scriptlet"));
    // Opening for write creates the empty file; the lookup below needs it to exist, as a missing
    // resource gives an empty path.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    AppPaths::setResourcesFolder(dir.path());
    EXPECT_EQ(AppPaths::pathForResource(QStringLiteral("dedication"), QStringLiteral("scriptlet"), QStringLiteral("Trailers")),
              f.fileName());
    EXPECT_TRUE(AppPaths::pathForResource(QStringLiteral("missing"), QStringLiteral("xml")).isEmpty());
    AppPaths::setResourcesFolder(QString());
}

TEST(ReferenceDate, CountsFromFirstOfJanuary2001)
{
    // UTC matters: this is Unix second 978307200, and local midnight would be off by the zone's
    // offset.
    const QDateTime epoch2001(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_DOUBLE_EQ(ReferenceDate::fromUnixSeconds(epoch2001.toSecsSinceEpoch()), 0.0);
    const double now = ReferenceDate::now();
    const double expected = ReferenceDate::fromUnixSeconds(QDateTime::currentMSecsSinceEpoch() / 1000.0);
    // The two clock reads happen at slightly different moments, hence the one-second tolerance.
    EXPECT_NEAR(now, expected, 1.0);

    ReferenceDate::setClock([] { return 42.5; });
    EXPECT_EQ(ReferenceDate::now(), 42.5);
    // Left in place, the fixed clock would hold now() at 42.5 for later tests.
    ReferenceDate::setClock({});
}
