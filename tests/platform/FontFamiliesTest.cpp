#include "platform/FontFamilies.h"

#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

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

// A family types names in its own script: in every family the windows and stories draw with,
// two different letters of each script draw as two different shapes, where a missing font
// would draw the same empty box twice.
TEST(FontFamilies, NamesInEveryScriptDrawTheirOwnLetters)
{
    const struct {
        const char *script;
        const char *letters; // two, in UTF-8
    } scripts[] = {
        {"Chinese", "王明"},   {"Japanese", "さく"}, {"Korean", "한글"}, {"Arabic", "بج"},
        {"Hebrew", "אש"},      {"Devanagari", "कम"}, {"Bengali", "কম"}, {"Tamil", "கம"},
        {"Thai", "กม"},        {"Greek", "λΩ"},     {"Cyrillic", "ЖЯ"}, {"Ethiopic", "ሀለ"},
    };
    auto drawn = [](const QFont &font, const QString &letter) {
        QImage image(64, 64, QImage::Format_Grayscale8);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, letter);
        return image;
    };
    for (const char *family : {"Helvetica", "Comic Sans MS", "Times", "DejaVu Sans"}) {
        QFont font(FontFamilies::installed(QString::fromLatin1(family)));
        font.setPixelSize(40);
        for (const auto &s : scripts) {
            const QString letters = QString::fromUtf8(s.letters);
            ASSERT_EQ(letters.size(), 2) << s.script;
            const QImage first = drawn(font, letters.left(1));
            const QImage second = drawn(font, letters.mid(1));
            QImage blank(first.size(), first.format());
            blank.fill(Qt::white);
            EXPECT_NE(first, blank) << family << ": " << s.script;
            EXPECT_NE(first, second) << family << ": " << s.script << " draws as empty boxes";
        }
    }
}
