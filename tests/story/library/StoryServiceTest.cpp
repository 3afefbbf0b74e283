/*
 * Checks that the story service's address is built from the storyService settings, and that an
 * address given to setBaseAddress is used in place of them.
 */
#include "story/library/StoryService.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(StoryService, HostAndSchemeComeFromTheSettings)
{
    QTemporaryDir folder;
    // Later QSettings objects then use the temporary folder; setPath does not affect objects that
    // exist already, so it comes first.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings settings;
    settings.clear();
    EXPECT_FALSE(StoryService::isConfigured()) << "no service unless one is set up";
    // A host of blanks and a slash counts as none.
    settings.setValue("storyService/host", " / ");
    EXPECT_FALSE(StoryService::isConfigured());
    EXPECT_EQ(StoryService::baseAddress(), QString());

    settings.setValue("storyService/host", "stories.example.org:8443/");
    settings.setValue("storyService/https", true);
    EXPECT_TRUE(StoryService::isConfigured());
    EXPECT_EQ(StoryService::storyListAddress(), "https://stories.example.org:8443/all_stories.php");

    StoryService::setBaseAddress("http://127.0.0.1:1234");
    EXPECT_EQ(StoryService::storyListAddress(), "http://127.0.0.1:1234/all_stories.php");
    StoryService::setBaseAddress(QString());
    settings.clear();
}
