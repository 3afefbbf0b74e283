#include "recording/views/TDCountDownView.h"

#include <QElapsedTimer>
#include <QFontInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct CountingDelegate : TDCountDownViewDelegate {
    TDCountDownView *view = nullptr;
    int calls = 0;
    qint64 at = 0;
    bool viewHidden = false;
    QElapsedTimer *clock = nullptr;
    void startRecord() override
    {
        ++calls;
        at = clock->elapsed();
        viewHidden = view->isHidden();
    }
};

}

TEST(TDCountDownView, CountsThreeTwoOneThenHidesAndStartsRecordingOnce)
{
    QWidget window;
    window.resize(640, 480);
    TDCountDownView view(&window);
    view.resize(640, 480);
    window.show();
    QElapsedTimer clock;
    CountingDelegate delegate;
    delegate.view = &view;
    delegate.clock = &clock;
    view.setDelegate(&delegate);
    EXPECT_TRUE(view.isHidden());

    clock.start();
    view.start();
    std::vector<QString> shown;
    // Watched until a second past the start of recording, so a second start would be seen; the
    // bound only catches a count that never ends.
    while (clock.elapsed() < 30000 && (delegate.calls == 0 || clock.elapsed() < delegate.at + 1000)) {
        if (view.isVisible() && (shown.empty() || shown.back() != view.numberText()))
            shown.push_back(view.numberText());
        QTest::qWait(20);
    }
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_TRUE(view.isHidden());
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_TRUE(delegate.viewHidden) << "the delegate sees no countdown running";
    // Never early, which would cut the actor's last second short; late only by what a busy
    // machine delays one timer, not by a tick.
    EXPECT_GE(delegate.at, 2990);
    EXPECT_LT(delegate.at, 3900);
}

TEST(TDCountDownView, DrawsInComicNeue)
{
    TDCountDownView view;
    EXPECT_EQ(TDCountDownView::caption(), QStringLiteral("Start recording in"));
    for (const QFont &font : {view.numberFont(), view.captionFont()})
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Comic Neue"));
    EXPECT_EQ(view.numberFont().pixelSize(), 160);
    EXPECT_EQ(view.captionFont().pixelSize(), 50);
}

TEST(TDCountDownView, WithoutADelegateTheCountEndsHidden)
{
    TDCountDownView view;
    view.resize(320, 240);
    view.start();
    EXPECT_TRUE(view.isVisible());
    // How long the count takes is the test above's business.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.isHidden(); }, 30000));
    EXPECT_EQ(view.tick(), 0);
}
