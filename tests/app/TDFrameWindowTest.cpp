#include "app/TDFrameWindow.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Placement ignores the asked origin: centred across, an eighth of the height above the
// middle (y down here: the top edge lies (H - h) / 2 - H / 8 below the screen's top), on the
// window's own screen.
TEST(TDFrameWindow, PlacesAWindowAboveTheMiddleOfItsOwnScreen)
{
    struct Case {
        QSize size;
        QRect screen;
        QPoint origin;
    };
    const Case cases[] = {
        {{400, 300}, {0, 0, 1280, 800}, {440, 150}},       // (440, 350) with y up
        {{400, 300}, {1280, 0, 1920, 1080}, {2040, 255}},  // the second screen's origin added
        {{400, 300}, {0, -800, 1280, 800}, {440, -650}},   // a screen above the first
        {{1400, 900}, {0, 0, 1280, 800}, {-60, -150}},     // larger than the screen: still centred
    };
    for (const Case &c : cases) {
        const QRect frame = TDFrameWindow::placedFrame(c.size, c.screen);
        EXPECT_EQ(frame.topLeft(), c.origin) << c.screen.x() << "," << c.screen.y();
        EXPECT_EQ(frame.size(), c.size);
    }
    EXPECT_EQ(TDFrameWindow::centredFrame({400, 300}, {100, 50, 1280, 800}).topLeft(), QPoint(540, 300));
}

TEST(TDFrameWindow, DisabledDropsClicksKeysAndScrollsUntilEnabledAgain)
{
    TDFrameWindow window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("Close"));
    auto *field = new QLineEdit;
    layout->addWidget(button);
    layout->addWidget(field);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    int wheels = 0;
    struct WheelCounter : QObject {
        int *count;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Wheel)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &wheels;
    field->installEventFilter(&counter);
    auto wheel = [&] {
        QWheelEvent event(QPointF(5, 5), field->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(field, &event);
    };

    window.setIsDisabled(true);
    QTest::mouseClick(button, Qt::LeftButton);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("abc"));
    wheel();
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(wheels, 0);
    EXPECT_TRUE(window.isVisible());

    window.setIsDisabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("abc"));
    wheel();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_EQ(wheels, 1);
}

}
