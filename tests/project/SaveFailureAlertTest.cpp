#include "project/SaveFailureAlert.h"

#include "platform/Alerts.h"
#include "project/TDProject.h"
#include "story/faces/TDSceneFaceProfile.h"
#include "story/library/TDStory.h"
#include "tests/project/ProjectFixtures.h"
#include "tests/support/TmpfsMount.h"

#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace {

class FakeAlerts : public Alerts
{
public:
    Answer runModal(const Alert &alert) override
    {
        shown << alert;
        return Answer::Default;
    }
    QList<Alert> shown;
};

// Each save a family's work depends on tells a failure once, with the disk's reason in words
// and the old file kept; it stays quiet while the same file keeps failing, and speaks again
// after a save of it has worked.
TEST(SaveFailureAlert, ASaveThatFailsIsToldOnceWithItsCause)
{
    // Declared before the mount, so it is destroyed after it: the mount point is a folder inside
    // this one.
    QTemporaryDir sandbox;
    const QString folder = sandbox.filePath(QStringLiteral("disk"));
    const TmpfsMount disk(folder, "size=1m");
    REQUIRE_MOUNT(disk);
    const QByteArray mountPoint = QFile::encodeName(folder);
    // The story lies beside the mount, not on it, so the read-only spells touch only what the
    // project and profile save.
    auto story = makeStory(sandbox.filePath(QStringLiteral("story")), {QStringLiteral("Wolf")}, {{QStringLiteral("Wolf")}});
    TDProject project(folder + QStringLiteral("/Summer/"));
    project.setStory(story.get());
    TDSceneFaceProfile profile;
    profile.setFilePath(project.faceProfilePathForIndex(0));
    struct Case {
        const char *what;
        std::function<bool(Alerts *)> save;
        QString path;
        QString message;
        QString kept;
    };
    // The lambdas hold project and profile by reference, so both must outlive this table.
    const Case cases[] = {
        {"project", [&](Alerts *a) { return SaveFailureAlert::saveProject(a, project); }, project.projectProfilePath(),
         QStringLiteral("The project “Summer” could not be saved."), QStringLiteral("Its settings as saved before are kept.")},
        {"castings", [&](Alerts *a) { return SaveFailureAlert::saveCastings(a, project); }, project.castingProfilePath(),
         QStringLiteral("The cast of “Summer” could not be saved."), QStringLiteral("The cast as saved before is kept.")},
        {"face profile", [&](Alerts *a) { return SaveFailureAlert::saveFaceProfile(a, profile); }, profile.filePath(),
         QStringLiteral("The face placement of this page could not be saved."),
         QStringLiteral("The placement as saved before is kept.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh collector for each case, so the counts of 1 and 2 below belong to one kind of
        // save.
        FakeAlerts alerts;
        ASSERT_TRUE(c.save(&alerts));
        const QByteArray before = readBytes(c.path);
        // A remount changes the flags in place and leaves the files there, so the old bytes can
        // still be read back and compared.
        ASSERT_EQ(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        EXPECT_FALSE(c.save(&alerts));
        // The repeat must still return false to its caller; only the alert is held back, hence one
        // alert after two failures.
        EXPECT_FALSE(c.save(&alerts));
        ASSERT_EQ(alerts.shown.size(), 1);
        EXPECT_EQ(alerts.shown[0].messageText, c.message);
        EXPECT_EQ(alerts.shown[0].informativeText, "The disk is read-only. " + c.kept);
        EXPECT_EQ(readBytes(c.path), before);
        ASSERT_EQ(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT, nullptr), 0);
        EXPECT_TRUE(c.save(&alerts));
        ASSERT_EQ(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        EXPECT_FALSE(c.save(&alerts));
        EXPECT_EQ(alerts.shown.size(), 2) << "told again after a save that worked";
        ASSERT_EQ(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT, nullptr), 0);
    }
}

}
