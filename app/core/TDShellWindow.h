#pragma once

#include "story/library/TDStoriesControllerCallbacks.h"

// What the shell and the other windows ask of a window controller: bring its window to the
// front. The window controllers implement it.
class TDShellWindow
{
public:
    virtual ~TDShellWindow() = default;
    virtual void showWindow() = 0;
};

// The stories window controller is also told when the catalogue's downloads arrive.
class TDStoriesWindow : public TDShellWindow, public TDStoriesControllerCallbacks
{
};
