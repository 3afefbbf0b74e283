#pragma once

#include <QSize>

#include <functional>

class QWidget;
class TDCollectionView;

// Lays a collection view's items out as a grid that flows with the view's width: one plain
// item view per content entry, built by `build`, and the view as high as its rows.
class TDItemGrid
{
public:
    using Builder = std::function<void(QWidget *item, int index)>;
    static void fill(TDCollectionView *view, int count, QSize itemSize, const Builder &build, int spacing = 10);
    // Places the existing items again for the view's current width.
    static void relayout(TDCollectionView *view, QSize itemSize, int spacing = 10);
};
