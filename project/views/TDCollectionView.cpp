#include "project/views/TDCollectionView.h"

#include <QChildEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <limits>

// Drawn above the item views, which may cover the whole list, round the current item (or the
// whole list while there is none). A QFrame, not a plain QWidget, so it is never taken for an
// item (nor removed with them).
class TDCollectionView::FocusFrame : public QFrame
{
public:
    explicit FocusFrame(TDCollectionView *list)
        : QFrame(list)
        , m_list(list)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QRect frame = m_list->focusFrameRect();
        if (frame.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        // Inside the item, so the item's own repaint when it moves takes the old frame along.
        painter.drawRoundedRect(QRectF(frame).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
    }

private:
    TDCollectionView *m_list;
};

TDCollectionView::TDCollectionView(QWidget *parent)
    : QWidget(parent)
{
    // Tab reaches it too, so a story, a character or a page can be chosen without a pointer.
    setFocusPolicy(Qt::StrongFocus);
}

// Children pass clicks through, so item views and the controls inside them never get one.
void TDCollectionView::childEvent(QChildEvent *event)
{
    if (event->added() && event->child()->isWidgetType()) {
        static_cast<QWidget *>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
        // New item views stack above the frame; it goes back on top.
        if (m_focusFrame && event->child() != m_focusFrame)
            m_focusFrame->raise();
    }
    QWidget::childEvent(event);
}

void TDCollectionView::setContent(const QVariantList &content)
{
    m_content = content;
    if (m_current >= m_content.size())
        m_current = -1;
    if (m_focusFrame)
        m_focusFrame->update();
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
    if (!indexes.empty()) {
        moveCurrent(*indexes.begin());
        notifySelection(*indexes.begin());
    }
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
    if (m_keyboardFocus)
        showFocusFrame(false);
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

int TDCollectionView::neighbour(int from, int key) const
{
    const QWidgetList views = itemViews();
    const int count = int(std::min<qsizetype>(views.size(), m_content.size()));
    if (from < 0 || from >= count)
        return count > 0 ? 0 : -1;
    const QPoint here = views[from]->geometry().center();
    int best = -1;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (int i = 0; i < count; ++i) {
        const QPoint d = views[i]->geometry().center() - here;
        // Ahead along the arrow, and nearer along it than across it counts twice.
        const int along = key == Qt::Key_Left ? -d.x() : key == Qt::Key_Right ? d.x() : key == Qt::Key_Up ? -d.y() : d.y();
        const int across = key == Qt::Key_Left || key == Qt::Key_Right ? d.y() : d.x();
        if (i == from || along <= 0)
            continue;
        const long long distance = 1LL * along * along + 4LL * across * across;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

void TDCollectionView::keyPressEvent(QKeyEvent *event)
{
    const int count = int(std::min<qsizetype>(itemViews().size(), m_content.size()));
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        target = neighbour(m_current, event->key());
        break;
    case Qt::Key_Home:
        target = count > 0 ? 0 : -1;
        break;
    case Qt::Key_End:
        target = count - 1;
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Where moving selects, the item is chosen already: Return goes on to the window.
        if (m_selectsWhileMoving || m_current < 0 || m_current >= count || !isEnabled()
            || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            QWidget::keyPressEvent(event);
            return;
        }
        showFocusFrame(true);
        setSelectionIndexes({m_current});
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    showFocusFrame(true);
    if (target >= 0 && isEnabled()) {
        if (!m_selectsWhileMoving)
            moveCurrent(target);
        else if (m_selection != std::set<int>{target})
            setSelectionIndexes({target});
        if (QScrollArea *scroll = enclosingScrollArea(); scroll && itemViewAtIndex(target))
            scroll->ensureWidgetVisible(itemViewAtIndex(target));
    }
    event->accept();
}

void TDCollectionView::moveCurrent(int index)
{
    m_current = index;
    if (m_focusFrame)
        m_focusFrame->update();
}

QRect TDCollectionView::focusFrameRect() const
{
    if (!m_keyboardFocus || !hasFocus())
        return QRect();
    const QRect item = frameForItemAtIndex(m_current);
    return item.isEmpty() ? rect() : item;
}

QScrollArea *TDCollectionView::enclosingScrollArea() const
{
    QWidget *viewport = parentWidget();
    auto *scroll = viewport ? qobject_cast<QScrollArea *>(viewport->parentWidget()) : nullptr;
    return scroll && scroll->widget() == this ? scroll : nullptr;
}

void TDCollectionView::showEvent(QShowEvent *event)
{
    // The list takes the keys itself; the scroll area around it would only be a Tab stop more.
    if (QScrollArea *scroll = enclosingScrollArea())
        scroll->setFocusPolicy(Qt::NoFocus);
    QWidget::showEvent(event);
}

namespace {
// Focus that leaves and comes back with the window (a panel over it, a menu) keeps its frame.
bool withTheWindow(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}
}

void TDCollectionView::focusInEvent(QFocusEvent *event)
{
    const bool byKeys = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    // Reached with Tab, the keys act on an item at once: Return opens the first.
    if (byKeys && m_current < 0 && !m_selectsWhileMoving && itemViewAtIndex(0))
        m_current = 0;
    showFocusFrame(byKeys || (withTheWindow(event->reason()) && m_keyboardFocus));
    QWidget::focusInEvent(event);
}

void TDCollectionView::focusOutEvent(QFocusEvent *event)
{
    if (withTheWindow(event->reason()) && m_focusFrame)
        m_focusFrame->update();
    else
        showFocusFrame(false);
    QWidget::focusOutEvent(event);
}

void TDCollectionView::showFocusFrame(bool shown)
{
    m_keyboardFocus = shown;
    if (!m_focusFrame) {
        m_focusFrame = new FocusFrame(this);
        m_focusFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_focusFrame->setGeometry(rect());
    m_focusFrame->setVisible(shown);
    if (shown) {
        m_focusFrame->raise();
        m_focusFrame->update();
    }
}

void TDCollectionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_focusFrame)
        m_focusFrame->setGeometry(rect());
}
