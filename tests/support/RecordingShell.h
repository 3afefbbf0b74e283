/*
 * One object plays the shell, its stories controller and its alerts, so calls made through any of
 * these end up in the same public counters and lists. Tests read those afterwards, or set
 * onSetButtonState to act during a call.
 */
#pragma once

#include "platform/Alerts.h"
#include "story/library/TDApplicationShell.h"
#include "story/library/TDStoriesControllerCallbacks.h"

#include <QList>
#include <QStringList>

#include <functional>

// A stand-in for the application shell that records every call, for tests of the story
// library's downloads. Alerts are answered with the default button at once.
class RecordingShell : public TDApplicationShell, public TDStoriesControllerCallbacks, public Alerts
{
public:
    // Hands out the object itself, so it must outlive the code that keeps this pointer.
    TDStoriesControllerCallbacks *storiesController() override { return this; }
    void displayStories() override { ++displayStoriesCount; }
    void installStory(const QString &packagePath) override { installedPackages << packagePath; }
    Alerts *alerts() override { return this; }

    void refreshCharacterList() override { ++refreshCharacterListCount; }
    void updatePreviewDescription() override { ++updatePreviewDescriptionCount; }
    void updatePreviewListing() override { ++updatePreviewListingCount; }
    void setButtonState() override
    {
        // Counted before the hook runs, so the hook sees the current call included.
        ++setButtonStateCount;
        if (onSetButtonState)
            onSetButtonState();
    }

    Answer runModal(const Alert &alert) override
    {
        shownAlerts << alert;
        return Answer::Default;
    }

    int displayStoriesCount = 0;
    QStringList installedPackages;
    int refreshCharacterListCount = 0;
    int updatePreviewDescriptionCount = 0;
    int updatePreviewListingCount = 0;
    int setButtonStateCount = 0;
    QList<Alert> shownAlerts;
    // Optional: it is tested before use, because calling an empty std::function throws.
    std::function<void()> onSetButtonState;
};
