#pragma once

#include <QVariantList>
#include <QWidget>

#include <set>

// A list of item views over a content list that takes every click itself: the item under a
// click is selected and reported at once through selectionChanged. Item views are the direct
// children whose class is exactly QWidget, in child order; other children (a selection
// highlight) are not items. While disabled, clicks and selections set by the program are
// ignored and the selection stays as it was.
class TDCollectionView : public QWidget
{
    Q_OBJECT
public:
    explicit TDCollectionView(QWidget *parent = nullptr);

    QVariantList content() const { return m_content; }
    void setContent(const QVariantList &content) { m_content = content; }

    std::set<int> selectionIndexes() const { return m_selection; }
    // Reports the first index of a non-empty set; an empty set clears without a report.
    void setSelectionIndexes(const std::set<int> &indexes);

    // The item view showing content `index`; null past the content or the item views.
    QWidget *itemViewAtIndex(int index) const;
    // That view's frame in this view's coordinates; an empty rectangle when there is none.
    QRect frameForItemAtIndex(int index) const;

signals:
    // Sent synchronously, before the selecting call returns.
    void selectionChanged(TDCollectionView *view, int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void notifySelection(int index);
    QWidgetList itemViews() const;

    QVariantList m_content;
    std::set<int> m_selection;
};
