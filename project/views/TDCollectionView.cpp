#include "project/views/TDCollectionView.h"

#include <QChildEvent>
#include <QMouseEvent>

TDCollectionView::TDCollectionView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
}

// Children pass clicks through, so item views and the controls inside them never get one.
void TDCollectionView::childEvent(QChildEvent *event)
{
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget *>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    QWidget::childEvent(event);
}

QWidgetList TDCollectionView::itemViews() const
{
    QWidgetList views;
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget->metaObject() == &QWidget::staticMetaObject)
            views << widget;
    }
    return views;
}

void TDCollectionView::setSelectionIndexes(const std::set<int> &indexes)
{
    if (!isEnabled())
        return;
    m_selection = indexes;
    if (!indexes.empty())
        notifySelection(*indexes.begin());
}

void TDCollectionView::notifySelection(int index)
{
    emit selectionChanged(this, index);
}

QWidget *TDCollectionView::itemViewAtIndex(int index) const
{
    if (index < 0 || index >= m_content.size())
        return nullptr;
    const QWidgetList views = itemViews();
    return index < views.size() ? views[index] : nullptr;
}

QRect TDCollectionView::frameForItemAtIndex(int index) const
{
    const QWidget *view = itemViewAtIndex(index);
    return view ? view->geometry() : QRect();
}

void TDCollectionView::mousePressEvent(QMouseEvent *event)
{
    if (m_content.isEmpty() || !isEnabled())
        return;
    const QPoint point = event->position().toPoint();
    const QWidgetList views = itemViews();
    for (int i = 0; i < views.size() && i < m_content.size(); ++i) {
        if (views[i]->geometry().contains(point)) {
            setSelectionIndexes({i});
            return;
        }
    }
}
