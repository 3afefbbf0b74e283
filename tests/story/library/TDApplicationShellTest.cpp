/*
 * Checks that installStory starts the program named shelver from the application folder with the
 * package's path as its one argument.
 */
#include "story/library/TDApplicationShell.h"

#include "platform/Workspace.h"
#include "tests/support/RecordingProgram.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
class PlainShell : public TDApplicationShell
{
public:
    TDStoriesControllerCallbacks *storiesController() override { return nullptr; }
    void displayStories() override {}
    Alerts *alerts() override { return nullptr; }
};
}

TEST(TDApplicationShell, InstallStoryHandsThePackageToTheInstallerBesideTheProgram)
{
    EXPECT_FALSE(TDApplicationShell::isLeopard());
    QTemporaryDir folder;
    RecordingProgram shelver(folder.path(), "shelver");
    Workspace::setApplicationFolder(folder.path());
    PlainShell shell;
    // The spaces in the name would split the path in two or more if it went through a command line
    // unquoted.
    const QString package = folder.filePath("TempStories/The Moonlit Acorn.tdr-s");
    shell.installStory(package);
    // The folder is static state, so it is put back for later tests.
    Workspace::setApplicationFolder(QString());
    EXPECT_EQ(shelver.waitForArguments(), QStringList{package});
}
