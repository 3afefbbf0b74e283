#pragma once

#include <QString>

#include <functional>

class QBoxLayout;
class QLabel;
class QWidget;

// The row across the top of the full-screen windows: the window's caption, optionally the
// story's picture, the project's name, and Help, Minimize and Quit.
struct TDWindowHeader {
    QLabel *titleImageView = nullptr; // null unless asked for
    QLabel *projectLabel = nullptr;

    // Adds the row to `layout`; `help` runs for Help, `quit` for Quit.
    static TDWindowHeader add(QWidget *window, QBoxLayout *layout, const QString &caption, bool withTitleImage,
                              const std::function<void()> &help, const std::function<void()> &quit);
    // Sizes `window` to the visible area of its screen (without panels and docks).
    static void fillVisibleArea(QWidget *window);
};
