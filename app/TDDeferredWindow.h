#pragma once

#include "platform/TDShellWindow.h"

#include <functional>

// Stands for a window controller that is made when its window is first asked for: the record
// and publish windows, with their face trackers and movie views, cost the launch a good part
// of its time, and a family may open the program without recording that evening.
class TDDeferredWindow : public TDShellWindow
{
public:
    explicit TDDeferredWindow(std::function<TDShellWindow *()> make) : m_make(std::move(make)) {}
    void showWindow() override
    {
        if (TDShellWindow *window = m_make())
            window->showWindow();
    }

private:
    std::function<TDShellWindow *()> m_make;
};
