#include "platform/FontFamilies.h"

#include <QFont>
#include <QFontInfo>

#include <gtest/gtest.h>

// The designed families draw in their stand-ins whatever else fontconfig would offer for them
// (with the URW fonts installed it answers "Helvetica" with Nimbus Sans).
TEST(FontFamilies, DesignedFamiliesDrawInTheirInstalledStandIns)
{
    const struct {
        const char *designed;
        const char *drawn;
    } cases[] = {
        {"Arial", "Liberation Sans"},
        {"helvetica", "Liberation Sans"},
        {" Helvetica ", "Liberation Sans"},
        {"Comic Sans MS", "Comic Neue"},
        {"Liberation Serif", "Liberation Serif"},
    };
    for (const auto &c : cases) {
        const QFont font(FontFamilies::installed(QString::fromLatin1(c.designed)));
        EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(c.drawn)) << c.designed;
    }
}
