#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

// The borderless, transparent, shadowed window of the stories, castings and publish windows.
// While disabled it drops every input event aimed at it or at anything inside it, so a panel
// working over it has the user's full attention.
class TDFrameWindow : public QWidget
{
    Q_OBJECT
public:
    explicit TDFrameWindow(QWidget *parent = nullptr);
    ~TDFrameWindow() override;

    bool isDisabled() const { return m_isDisabled; }
    void setIsDisabled(bool disabled);

    // Where a window of `size` opens on a screen whose geometry is `screen`: centred across,
    // and an eighth of the screen's height above its middle, on that screen (its own origin
    // added, so a window opens on the screen it belongs to).
    static QRect placedFrame(QSize size, const QRect &screen);
    // The centre of `screen` for a window of `size`.
    static QRect centredFrame(QSize size, const QRect &screen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The window's own ground: a rounded sheet, since the window itself has no frame.
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isDisabled = false;
};
