/*
 * Swaps the button's icon when the pointer enters and puts the saved one back when it leaves.
 */
#include "project/views/TDButtonHoverCell.h"

TDButtonHoverCell::TDButtonHoverCell(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
}

void TDButtonHoverCell::mouseEntered()
{
    // A hover image already set wins over the alternate one, and stays until reset().
    if (m_hoverImage.isNull())
        m_hoverImage = m_alternateImage;
    if (!m_hoverImage.isNull() && isEnabled()) {
        m_normalImage = icon();
        setIcon(m_hoverImage);
    }
}

void TDButtonHoverCell::mouseExited()
{
    // No saved icon means no swap took place, as on a disabled button.
    if (m_normalImage.isNull())
        return;
    setIcon(m_normalImage);
    m_normalImage = QIcon();
}

void TDButtonHoverCell::reset()
{
    m_normalImage = QIcon();
    m_hoverImage = QIcon();
    if (underMouse())
        mouseEntered();
}

void TDButtonHoverCell::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    mouseEntered();
}

void TDButtonHoverCell::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    mouseExited();
}
