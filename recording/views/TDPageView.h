#pragma once

#include "platform/layertree/LayerNode.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

class TDRecordScene;

// The record window's page as both its views draw it: a layer tree whose root is the size of
// the view, y up, with the page's nodes under it and the page laid out in the largest 4:3
// rectangle centred there, on black.
class TDPageView : public QWidget
{
    Q_OBJECT
public:
    // The largest 4:3 rectangle centred in the view, y up.
    QRectF contentBounds() const;
    // The page as it is drawn now, at the view's size.
    QImage renderPage() const;

protected:
    explicit TDPageView(QWidget *parent);
    // Hangs the page's nodes under the root and lays the page out at its start; the caller
    // holds the transaction.
    void attachPage(TDRecordScene &page);
    // The root takes the view's new size; laying the page out again is the view's.
    void resizeEvent(QResizeEvent *event) override;

    LayerNode m_root;
};
