#pragma once

#include "platform/TDShellWindow.h"
#include "story/library/TDStoriesControllerCallbacks.h"

// The stories window controller is also told when the catalogue's downloads arrive.
class TDStoriesWindow : public TDShellWindow, public TDStoriesControllerCallbacks
{
};
