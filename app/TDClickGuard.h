#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWindow>

// Keeps the rest of a click meant for one window off the window that replaced it: when a click
// (say the first of a double click on Next) brings another window up in its place, a press that
// lands on the new window as the second click of a double click would (within the double-click
// interval and distance of that click) is dropped, with its release. A click on the new window
// later or elsewhere, or on the same window, goes through.
class TDClickGuard : public QObject
{
public:
    explicit TDClickGuard(QObject *parent = nullptr);
    ~TDClickGuard() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> m_pressedWindow; // where the last press that went through landed
    qint64 m_pressedAt = 0;            // and when, on the guard's clock
    QPoint m_pressedPoint;             // and where on the screen
    QPointer<QWindow> m_droppedWindow; // a window whose press was dropped: its release goes too
};
