#include "app/TDSplashWindow.h"

#include "AppTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// The whole timeline in real time: in over 1.0 s, 3.0 s at full opacity, out to 0.2 over
// 0.5 s, then exactly one completion; the splash stays at 0.2 until someone closes it.
TEST(TDSplashWindow, FadesInWaitsFadesOutAndCompletesOnce)
{
    QElapsedTimer clock;
    clock.start();
    TDSplashWindow splash(QStringLiteral("1.2.3"));
    EXPECT_EQ(splash.versionText(), QStringLiteral("Version 1.2.3"));
    EXPECT_LT(splash.alphaValue(), 0.5);
    int completions = 0;
    qint64 completedAt = 0;
    splash.setCompletion([&](TDSplashWindow *window) {
        EXPECT_EQ(window, &splash);
        ++completions;
        completedAt = clock.elapsed();
    });
    splash.show();
    QTest::qWait(2000);
    EXPECT_EQ(splash.alphaValue(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    EXPECT_GE(completedAt, 4300); // coarse timers may fire a little early
    EXPECT_LE(completedAt, 5500);
    QTest::qWait(600);
    EXPECT_EQ(completions, 1);
    EXPECT_DOUBLE_EQ(splash.alphaValue(), TDSplashWindow::kFinalAlpha);
    EXPECT_TRUE(splash.isVisible());
}

// Without a version the number is missing from the text only; without a listener nothing is
// told and the splash rests faint.
TEST(TDSplashWindow, WithoutVersionOrListenerStillRunsItsTimeline)
{
    TDSplashWindow splash{QString()};
    EXPECT_EQ(splash.versionText(), QStringLiteral("Version "));
    splash.show();
    ASSERT_TRUE(waitUntil([&] { return splash.alphaValue() == TDSplashWindow::kFinalAlpha; }));
}

}
