/*
 * Draws the label's text on one line, shortened to the width at hand. The size hints are measured
 * with the label's font, and painting works out the cut text anew and keeps the tooltip in step
 * with it.
 */
#include "project/views/TDElidedLabel.h"

#include <QPainter>
#include <QStyle>

TDElidedLabel::TDElidedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setWordWrap(false);
}

QSize TDElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // Room for two letters and the ellipsis. QLabel's own minimum would be the whole text's width,
    // which a layout could not go below.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("Ab…")) + margins.left() + margins.right(),
                 QLabel::minimumSizeHint().height());
}

QSize TDElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The 2 extra pixels leave slack, so a label given its full hint is not cut.
    return QSize(fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2,
                 QLabel::sizeHint().height());
}

QString TDElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TDElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QString shown = shownText();
    // Drawing is the one moment that follows every change of text and width alike.
    const QString tip = shown == text() ? QString() : text();
    if (toolTip() != tip)
        setToolTip(tip);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          shown, foregroundRole());
}
