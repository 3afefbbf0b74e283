#pragma once

#include <QLabel>
#include <QPoint>

// A picture by which the user drags the borderless window it lies in.
class TDImageView : public QLabel
{
    Q_OBJECT
public:
    explicit TDImageView(QWidget *parent = nullptr);

    bool mouseDownCanMoveWindow() const { return true; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint m_grab; // the pointer's offset from the window's corner while dragging
    bool m_dragging = false;
};
