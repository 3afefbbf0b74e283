#pragma once

#include <QColor>
#include <QWidget>

// A view filled with one colour: list selection highlights, and the base of views that draw
// on a coloured ground.
class TDColorView : public QWidget
{
    Q_OBJECT
public:
    explicit TDColorView(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // Redraws the view with the new colour.
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
