#pragma once

#include <QStringView>

#include <cstdint>

// Numbers written in outside files (scripts, story XML, lists): read in the C locale whatever
// the user's, from the leading decimal number of the text (white space before it skipped,
// anything after it ignored). No number, NaN, an infinity or an overflow reads as 0.
class NumberText
{
public:
    static double toDouble(QStringView text);
    // The same number rounded to a 32-bit float; 0 when it does not fit one.
    static float toFloat(QStringView text);
    // A hexadecimal number with or without its "0x" prefix (leading white space skipped, read
    // up to the first character that is no hexadecimal digit): no digits read as 0, more than
    // 32 bits as 0xFFFFFFFF.
    static std::uint32_t hexToUInt32(QStringView text);
};
