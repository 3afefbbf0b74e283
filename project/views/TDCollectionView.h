#pragma once

#include <QVariantList>
#include <QWidget>

#include <set>

class QScrollArea;

// A list of item views over a content list that takes every click itself: the item under a
// click is selected and reported at once through selectionChanged. Item views are the direct
// children whose class is exactly QWidget, in child order; other children (a selection
// highlight) are not items. While disabled, clicks and selections set by the program are
// ignored and the selection stays as it was. The arrow keys move to the nearest item that way
// (a list or a grid alike), Home and End to the first and the last. Where selecting starts
// something (a panel, a project), the keys only move the current item and Space or Return
// selects it; elsewhere the selection follows the keys. While the keys are in use a frame shows
// the current item.
class TDCollectionView : public QWidget
{
    Q_OBJECT
public:
    explicit TDCollectionView(QWidget *parent = nullptr);

    QVariantList content() const { return m_content; }
    void setContent(const QVariantList &content);

    // Whether moving with the keys selects (the default) or only Space and Return do.
    bool selectsWhileMoving() const { return m_selectsWhileMoving; }
    void setSelectsWhileMoving(bool selects) { m_selectsWhileMoving = selects; }
    // The item the keys act on: the last selected or moved to; -1 before either.
    int currentIndex() const { return m_current; }
    // Where the keys' frame is drawn, in this view's coordinates; empty while it is hidden.
    QRect focusFrameRect() const;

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
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void notifySelection(int index);
    // The item nearest to `from` in the arrow's direction; -1 when there is none that way.
    int neighbour(int from, int key) const;
    QWidgetList itemViews() const;

    QScrollArea *enclosingScrollArea() const;
    void showFocusFrame(bool shown);
    void moveCurrent(int index);

    class FocusFrame;
    FocusFrame *m_focusFrame = nullptr;

    QVariantList m_content;
    std::set<int> m_selection;
    int m_current = -1;
    bool m_selectsWhileMoving = true;
    // Reached with Tab or a key: the frame shows where the keys go (a click shows the selection
    // itself).
    bool m_keyboardFocus = false;
};
