/*
 * Checks that a slider counts as being edited from a left press until the hold ends, by release,
 * hiding or disabling. Each ending gets a fresh slider on screen, so no state carries over from
 * the case before.
 */
#include "project/views/TDTimeSlider.h"

#include <QTest>

#include <gtest/gtest.h>

TEST(TDTimeSlider, EditingOnlyWhileTheUserHoldsIt)
{
    struct Case {
        const char *name;
        std::function<void(TDTimeSlider &)> end;
    };
    for (const Case &c : {Case{"released", [](TDTimeSlider &s) { QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(150, 10)); }},
                          Case{"hidden mid-drag", [](TDTimeSlider &s) { s.hide(); }},
                          Case{"disabled mid-drag", [](TDTimeSlider &s) { s.setEnabled(false); }}}) {
        SCOPED_TRACE(c.name);
        TDTimeSlider slider;
        slider.setRange(0, 1000);
        slider.resize(200, 20);
        slider.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
        EXPECT_FALSE(slider.isEditing());
        // Before the press the slider must report no editing; the drag to 150 then must not end
        // it.
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(slider.width() / 2, 10));
        EXPECT_TRUE(slider.isEditing());
        QTest::mouseMove(&slider, QPoint(150, 10));
        EXPECT_TRUE(slider.isEditing());
        c.end(slider);
        EXPECT_FALSE(slider.isEditing());
    }
}
