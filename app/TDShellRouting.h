#pragma once

class TDShellWindow;

// What the project's windows ask of the application besides quitting: closing the project
// (after their own confirmation), from the window that asks.
class TDShellRouting
{
public:
    virtual ~TDShellRouting() = default;
    virtual void closeProject(TDShellWindow *asker) = 0;
};
