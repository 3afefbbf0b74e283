#pragma once

#include <QIcon>
#include <QPushButton>

// A button that shows its alternate image while the pointer is over it and it is enabled.
// Owners that change the images at run time call reset(), so the next entry takes the new
// alternate image.
class TDButtonHoverCell : public QPushButton
{
    Q_OBJECT
public:
    explicit TDButtonHoverCell(QWidget *parent = nullptr);

    QIcon image() const { return icon(); }
    void setImage(const QIcon &image) { setIcon(image); }
    QIcon alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const QIcon &image) { m_alternateImage = image; }

    QIcon hoverImage() const { return m_hoverImage; }
    void setHoverImage(const QIcon &image) { m_hoverImage = image; }
    QIcon normalImage() const { return m_normalImage; }
    void setNormalImage(const QIcon &image) { m_normalImage = image; }

    void mouseEntered();
    void mouseExited();
    // Forgets both remembered images and reports the pointer again for the current area.
    void reset();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QIcon m_alternateImage;
    QIcon m_hoverImage;
    QIcon m_normalImage;
};
