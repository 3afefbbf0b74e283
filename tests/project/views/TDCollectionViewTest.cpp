#include "project/views/TDCollectionView.h"
#include "project/views/TDColorView.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Three item views of 100 by 40 stacked from the top, with a button inside each and a
// selection highlight among them that is no item.
struct ListFixture {
    QWidget window;
    TDCollectionView *list = new TDCollectionView(&window);
    QList<QPushButton *> buttons;
    int buttonClicks = 0;

    explicit ListFixture(int contentCount = 3)
    {
        window.resize(200, 200);
        list->setGeometry(0, 0, 200, 200);
        auto *highlight = new TDColorView(list);
        highlight->setGeometry(0, 0, 100, 40);
        for (int i = 0; i < 3; ++i) {
            auto *item = new QWidget(list);
            item->setGeometry(0, i * 40, 100, 40);
            auto *button = new QPushButton(QStringLiteral("Open"), item);
            button->setGeometry(10, 5, 60, 30);
            QObject::connect(button, &QPushButton::clicked, [this] { ++buttonClicks; });
            buttons << button;
        }
        QVariantList content;
        for (int i = 0; i < contentCount; ++i)
            content << QStringLiteral("item %1").arg(i);
        list->setContent(content);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Through the window, as the pointer does, so the click finds its own widget.
    void click(QPoint at) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at); }
};

}

TEST(TDCollectionView, AClickSelectsTheItemUnderItAndReportsItAtOnce)
{
    ListFixture f;
    QSignalSpy reports(f.list, &TDCollectionView::selectionChanged);
    struct Case {
        QPoint at;
        int reported; // -1: nothing
    };
    // On an item's button; on an item; again on the selected one; below the items.
    for (const Case &c : {Case{{20, 50}, 1}, Case{{90, 100}, 2}, Case{{90, 100}, 2}, Case{{50, 150}, -1}}) {
        SCOPED_TRACE(c.at.y());
        reports.clear();
        f.click(c.at);
        if (c.reported < 0) {
            EXPECT_EQ(reports.count(), 0);
        } else {
            ASSERT_EQ(reports.count(), 1);
            EXPECT_EQ(reports.at(0).at(0).value<TDCollectionView *>(), f.list);
            EXPECT_EQ(reports.at(0).at(1).toInt(), c.reported);
            EXPECT_EQ(f.list->selectionIndexes(), std::set<int>{c.reported});
        }
    }
    EXPECT_EQ(f.buttonClicks, 0) << "controls inside items never get the click";
}

TEST(TDCollectionView, ProgramSelectionsReportTheFirstIndex)
{
    ListFixture f;
    QSignalSpy reports(f.list, &TDCollectionView::selectionChanged);
    f.list->setSelectionIndexes({3, 5});
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports.at(0).at(1).toInt(), 3);
    f.list->setSelectionIndexes({});
    EXPECT_EQ(reports.count(), 1);
    EXPECT_TRUE(f.list->selectionIndexes().empty());
}

TEST(TDCollectionView, DisabledListIgnoresClicksAndSelections)
{
    ListFixture f;
    f.list->setSelectionIndexes({0});
    f.list->setEnabled(false);
    QSignalSpy reports(f.list, &TDCollectionView::selectionChanged);
    f.click({50, 60});
    f.list->setSelectionIndexes({2});
    EXPECT_EQ(reports.count(), 0);
    EXPECT_EQ(f.list->selectionIndexes(), std::set<int>{0});
}

TEST(TDCollectionView, ItemViewsAreThePlainChildrenInOrder)
{
    ListFixture f(2);
    QObject *firstItem = f.buttons[0]->parent();
    EXPECT_EQ(f.list->itemViewAtIndex(0), firstItem) << "the highlight is no item";
    EXPECT_EQ(f.list->frameForItemAtIndex(1), QRect(0, 40, 100, 40));
    // Past the content, though a third item view exists.
    EXPECT_EQ(f.list->itemViewAtIndex(2), nullptr);
    EXPECT_EQ(f.list->frameForItemAtIndex(2), QRect());
    QSignalSpy reports(f.list, &TDCollectionView::selectionChanged);
    f.click({50, 100});
    EXPECT_EQ(reports.count(), 0) << "an item view beyond the content is not selectable";

    ListFixture empty(0);
    QSignalSpy none(empty.list, &TDCollectionView::selectionChanged);
    empty.click({50, 20});
    EXPECT_EQ(none.count(), 0);
}

// The keyboard alone chooses: in a grid of two rows of three the arrows go to the nearest item
// that way and stop at the edges; Home and End go to the ends; a disabled grid keeps its choice.
TEST(TDCollectionView, ArrowKeysMoveTheSelectionAcrossAGrid)
{
    QWidget window;
    window.resize(300, 200);
    auto *grid = new TDCollectionView(&window);
    grid->setGeometry(0, 0, 300, 200);
    QVariantList content;
    for (int i = 0; i < 6; ++i) {
        auto *item = new QWidget(grid);
        item->setGeometry((i % 3) * 100, (i / 3) * 80, 90, 70);
        content << i;
    }
    grid->setContent(content);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    grid->setFocus();

    struct Case {
        int from; // -1: nothing chosen yet
        Qt::Key key;
        int to;
    };
    const Case cases[] = {
        {-1, Qt::Key_Right, 0}, {0, Qt::Key_Right, 1}, {1, Qt::Key_Down, 4}, {4, Qt::Key_Up, 1},
        {4, Qt::Key_Left, 3},   {3, Qt::Key_Left, 3},  {2, Qt::Key_Right, 2}, {2, Qt::Key_Down, 5},
        {5, Qt::Key_Down, 5},   {4, Qt::Key_Home, 0},  {0, Qt::Key_End, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " key " << c.key);
        grid->setSelectionIndexes(c.from < 0 ? std::set<int>{} : std::set<int>{c.from});
        QSignalSpy reports(grid, &TDCollectionView::selectionChanged);
        QTest::keyClick(grid, c.key);
        EXPECT_EQ(grid->selectionIndexes(), std::set<int>{c.to});
        EXPECT_EQ(reports.count(), c.to == c.from ? 0 : 1);
    }

    grid->setSelectionIndexes({1});
    grid->setEnabled(false);
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->selectionIndexes(), std::set<int>{1});
}

// Where choosing opens something, the keys only move: nothing is reported until Space or Return
// chooses the item the frame is on (again, if it was chosen before); a click hides the frame.
TEST(TDCollectionView, KeysMoveAFrameAndSpaceOrReturnChooses)
{
    ListFixture f;
    f.list->setSelectsWhileMoving(false);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    f.list->setFocus(Qt::OtherFocusReason);
    QSignalSpy reports(f.list, &TDCollectionView::selectionChanged);
    EXPECT_TRUE(f.list->focusFrameRect().isEmpty()) << "no frame before the keys are used";

    QTest::keyClick(f.list, Qt::Key_Home);
    QTest::keyClick(f.list, Qt::Key_Down);
    QTest::keyClick(f.list, Qt::Key_Down);
    QTest::keyClick(f.list, Qt::Key_Up);
    EXPECT_EQ(reports.count(), 0) << "passing items by opens none";
    EXPECT_TRUE(f.list->selectionIndexes().empty());
    EXPECT_EQ(f.list->currentIndex(), 1);
    EXPECT_EQ(f.list->focusFrameRect(), f.list->frameForItemAtIndex(1));

    for (const Qt::Key choose : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(choose);
        reports.clear();
        QTest::keyClick(f.list, choose);
        ASSERT_EQ(reports.count(), 1);
        EXPECT_EQ(reports.at(0).at(1).toInt(), 1);
    }

    f.click({50, 100});
    EXPECT_EQ(f.list->currentIndex(), 2) << "a click moves the keys' place too";
    EXPECT_TRUE(f.list->focusFrameRect().isEmpty());

    // With nothing to choose the keys are the window's.
    ListFixture empty(0);
    empty.list->setSelectsWhileMoving(false);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(empty.list, &press);
    EXPECT_FALSE(press.isAccepted());
}

// Where the selection follows the keys, Return is left to the window (its forward button),
// and the frame sits on the selected item.
TEST(TDCollectionView, ReturnPassesToTheWindowWhereMovingSelects)
{
    ListFixture f;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    f.list->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(f.list, Qt::Key_End);
    EXPECT_EQ(f.list->selectionIndexes(), std::set<int>{2});
    EXPECT_EQ(f.list->focusFrameRect(), f.list->frameForItemAtIndex(2));
    QSignalSpy reports(f.list, &TDCollectionView::selectionChanged);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(f.list, &press);
    EXPECT_FALSE(press.isAccepted());
    EXPECT_EQ(reports.count(), 0);
}
