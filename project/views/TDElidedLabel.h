#pragma once

#include <QLabel>

// A one-line label for names the user chose, which may be of any length: it never asks its
// window for more width than the name needs and can make do with a little, and draws the name
// cut with "…" when it does not fit. text() keeps the whole name; the tooltip shows it when cut.
class TDElidedLabel : public QLabel
{
public:
    explicit TDElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The text as it is drawn at the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
