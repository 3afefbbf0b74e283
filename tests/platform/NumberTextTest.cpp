/*
 * Pins down how text becomes a number: the longest leading decimal counts, and text without one,
 * or with a value out of range, gives zero.
 */
#include "platform/NumberText.h"

#include <QString>

#include <gtest/gtest.h>

TEST(NumberText, ReadsTheLeadingDecimalNumberInTheCLocale)
{
    const struct
    {
        const char *text;
        double value;
    } cases[] = {
        {"1.5", 1.5},   {"  2", 2.0},    {"\t+3", 3.0},   {"-0.25", -0.25}, {"1e2", 100.0},
        {".5", 0.5},    {"7abc", 7.0},   {"1,5", 1.0},    {"0x10", 0.0},    {"abc", 0.0},
        {"", 0.0},      {"-", 0.0},      {"--1", 0.0},    {"+-1", 0.0},     {"nan", 0.0},
        {"inf", 0.0},   {"-infinity", 0.0}, {"1e999", 0.0}, {"-1e999", 0.0}, {"0.1 0.2", 0.1},
    };
    // Compared exactly: "1,5" stops at the comma and gives 1.0.
    for (const auto &c : cases)
        EXPECT_EQ(NumberText::toDouble(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(NumberText, FloatsThatOverflowReadAsZero)
{
    EXPECT_EQ(NumberText::toFloat(u"0.1"), 0.1f);
    // 1e300 fits a double but not a float, whose largest value is about 3.4e38.
    EXPECT_EQ(NumberText::toFloat(u"1e300"), 0.0f);
    EXPECT_EQ(NumberText::toFloat(u"-1e300"), 0.0f);
}
