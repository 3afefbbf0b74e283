#pragma once

// What the story library tells the stories window when downloads arrive. The stories window
// controller implements it; every call comes on the main thread.
class TDStoriesControllerCallbacks
{
public:
    virtual ~TDStoriesControllerCallbacks() = default;

    // A character's thumbnail has settled (arrived or given up): show the character list again
    // once every character of the shown story has settled.
    virtual void refreshCharacterList() = 0;
    // A catalogue item's story XML has arrived.
    virtual void updatePreviewDescription() = 0;
    // A catalogue item's picture has arrived.
    virtual void updatePreviewListing() = 0;
    // A package download progressed, failed or finished: update the install button.
    virtual void setButtonState() = 0;
};
