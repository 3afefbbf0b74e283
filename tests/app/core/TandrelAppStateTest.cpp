/*
 * Checks that a new state starts empty and hands one project in and out by ownership, and that a
 * replacement stands in for the shared state only while it lives.
 */
#include "app/core/TandrelAppState.h"

#include "platform/TDShellWindow.h"
#include "project/TDProject.h"

#include <gtest/gtest.h>

namespace {

struct CountingWindow : TDShellWindow {
    void showWindow() override { ++shown; }
    int shown = 0;
};

TEST(TandrelAppState, StartsEmptyAndOwnsTheOpenProjectUntilItCloses)
{
    TandrelAppState state;
    EXPECT_EQ(state.currentProject(), nullptr);
    EXPECT_FALSE(state.highVideoQualityEnabled());
    EXPECT_FALSE(state.isInstallingStories());
    EXPECT_FALSE(state.noQuitConfirm());
    EXPECT_EQ(state.projectsController(), nullptr);
    EXPECT_EQ(state.storiesController(), nullptr);
    EXPECT_EQ(state.publishController(), nullptr);

    auto project = std::make_unique<TDProject>();
    // Taken before the move, which leaves the unique_ptr null; the address then identifies the
    // same object going in and coming out.
    TDProject *open = project.get();
    state.setCurrentProject(std::move(project));
    EXPECT_EQ(state.currentProject(), open);
    std::unique_ptr<TDProject> closed = state.takeCurrentProject();
    EXPECT_EQ(closed.get(), open);
    EXPECT_EQ(state.currentProject(), nullptr);
}

TEST(TandrelAppState, TestsReplaceTheSharedStateAndTheSlotsDoNotOwn)
{
    TandrelAppState &program = TandrelAppState::shared();
    // Declared outside the block so that it outlives the replacement pointing at it and its count
    // can still be read afterwards.
    CountingWindow record;
    {
        TandrelAppState replacement;
        TandrelAppState::setShared(&replacement);
        EXPECT_EQ(&TandrelAppState::shared(), &replacement);
        TandrelAppState::shared().setRecordController(&record);
        TandrelAppState::shared().recordController()->showWindow();
        // The reference was bound before the swap, so null here shows the slot was set on the
        // replacement alone.
        EXPECT_EQ(program.recordController(), nullptr);
    }
    // A replacement that goes away hands the program's own state back.
    EXPECT_EQ(&TandrelAppState::shared(), &program);
    EXPECT_EQ(record.shown, 1);
}

}
