/*
 * Rebuilds and places plain item widgets in a collection view. fill replaces the items and ends in
 * relayout, which can also be called alone after a change of width.
 */
#include "app/TDItemGrid.h"

#include "project/views/TDCollectionView.h"

#include <QWidget>

#include <algorithm>

namespace {

QWidgetList items(TDCollectionView *view)
{
    QWidgetList result;
    for (QObject *child : view->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        // Compares the exact class, so children of a QWidget subclass with its own meta-object are
        // left alone.
        if (widget && widget->metaObject() == &QWidget::staticMetaObject)
            result << widget;
    }
    return result;
}

}

void TDItemGrid::fill(TDCollectionView *view, int count, QSize itemSize, const Builder &build, int spacing)
{
    for (QWidget *old : items(view)) {
        old->hide();
        // deleteLater acts only later, so the old item is taken out of the view now; otherwise
        // relayout would still count it.
        old->setParent(nullptr);
        old->deleteLater();
    }
    for (int i = 0; i < count; ++i) {
        auto *item = new QWidget(view);
        item->resize(itemSize);
        build(item, i);
        item->show();
    }
    relayout(view, itemSize, spacing);
}

void TDItemGrid::relayout(TDCollectionView *view, QSize itemSize, int spacing)
{
    const QWidgetList all = items(view);
    const int width = std::max(view->width(), itemSize.width() + 2 * spacing);
    // For a width of 500, items 150 wide and spacing 10, this is 490 / 160 = 3 columns.
    const int columns = std::max(1, (width - spacing) / (itemSize.width() + spacing));
    for (int i = 0; i < all.size(); ++i)
        all[i]->move(spacing + (i % columns) * (itemSize.width() + spacing),
                     spacing + (i / columns) * (itemSize.height() + spacing));
    // Rounds up: 7 items in 3 columns give 9 / 3 = 3 rows.
    const int rows = (int(all.size()) + columns - 1) / columns;
    view->setMinimumHeight(spacing + rows * (itemSize.height() + spacing));
}
