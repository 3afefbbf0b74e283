#pragma once

#include <QObject>

#include <functional>

class QWidget;

// A window's notices, as its controller receives them: it became the active window, the user
// (or the window manager) asked to close it, it was resized. A close request is refused and
// passed on, since every close button of the program asks to quit instead; so is Ctrl+Q.
class TDWindowEvents : public QObject
{
public:
    TDWindowEvents(QWidget *window, QObject *owner);

    std::function<void()> didBecomeKey;
    std::function<void()> closeRequested;
    std::function<void()> didResize;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
};

// Asking the application to quit, as the close buttons, Ctrl+Q and the window manager do; the
// application's delegate decides (it may ask first).
class TDTermination
{
public:
    static void setHandler(std::function<void()> handler);
    static void request();
};
