#pragma once

// What the shell and the other windows ask of a window controller: bring its window to the
// front. The window controllers implement it.
class TDShellWindow
{
public:
    virtual ~TDShellWindow() = default;
    virtual void showWindow() = 0;
};
