#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

// Panels and frame windows are plain windows, not dialogs, so Qt gives them no dialog keys.
// These are the ones a family expects: Return or Enter presses the focused push button, or
// else the window's default one; Escape presses the cancel button, where there is one.
class TDPanelKeys : public QObject
{
public:
    static TDPanelKeys *install(QWidget *window, QAbstractButton *cancel = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TDPanelKeys(QWidget *window, QAbstractButton *cancel);

    QWidget *m_window;
    QPointer<QAbstractButton> m_cancel;
};
