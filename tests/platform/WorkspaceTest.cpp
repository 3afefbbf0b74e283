/*
 * Checks that opening a file starts the named program from the application folder and hands it the
 * path as one argument, untouched by a shell.
 */
#include "platform/Workspace.h"

#include "tests/support/RecordingProgram.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Workspace, StartsTheSiblingProgramWithTheFileAsOneArgument)
{
    QTemporaryDir folder;
    RecordingProgram shelver(folder.path(), "shelver");
    Workspace::setApplicationFolder(folder.path());
    // Quotes, a semicolon and a substitution would all do something through a shell.
    const QString package = folder.filePath("My Story; $(touch pwned) 'x'.tdr-s");
    EXPECT_TRUE(Workspace::openFile(package, "shelver"));
    EXPECT_FALSE(Workspace::openFile(package, "no-such-program"));
    Workspace::setApplicationFolder(QString());

    // A list of exactly one element shows that the spaces and quotes did not split the path.
    EXPECT_EQ(shelver.waitForArguments(), QStringList{package});
    EXPECT_FALSE(QFile::exists(folder.filePath("pwned")));
}
