/*
 * Parses decimals with from_chars, which ignores the locale, and hexadecimals with a digit loop;
 * unusable text gives an ordinary value, so a caller gets no sign of failure.
 */
#include "platform/NumberText.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

double NumberText::toDouble(QStringView text)
{
    const QByteArray bytes = text.toLatin1();
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    while (begin < end && (*begin == ' ' || (*begin >= '\t' && *begin <= '\r')))
        ++begin;
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    // from_chars would take a second sign, and "inf" or "nan" spelt out: neither is a number here.
    if (begin == end || !(std::isdigit(static_cast<unsigned char>(*begin)) || *begin == '.'))
        return 0.0;
    double value = 0.0;
    // Stops at the first character that does not fit: "-1.5e3px" gives 1500 here and -1500 in the
    // end. A lone "." sets an error code and reads as 0.
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return negative ? -value : value;
}

float NumberText::toFloat(QStringView text)
{
    // 1e39 is a finite double but beyond a float's range, about 3.4e38, so it becomes 0.
    const float value = static_cast<float>(toDouble(text));
    return std::isfinite(value) ? value : 0.0f;
}

std::uint32_t NumberText::hexToUInt32(QStringView text)
{
    // Read as "0x" + text when the text lacks the prefix, as the colour and key readings of
    // the scripts always were.
    QString value = text.toString();
    if (!value.startsWith(u"0x") && !value.startsWith(u"0X"))
        value.prepend(u"0x");
    qsizetype i = 0;
    while (i < value.size() && value.at(i).isSpace())
        ++i;
    // Without a digit after it the prefix is not stepped over: "0x" reads its 0, stops at the x
    // and gives 0.
    if (value.mid(i, 2).compare(u"0x", Qt::CaseInsensitive) == 0 && i + 2 < value.size()
        && QStringLiteral("0123456789abcdefABCDEF").contains(value.at(i + 2)))
        i += 2;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t number = 0;
    for (; i < value.size(); ++i) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(value.at(i).toLower());
        if (digit < 0)
            break;
        // Holding the number at one past the largest keeps long input from overflowing 64 bits and
        // still marks it as too big. "1F" gives 1 * 16 + 15 = 31.
        number = std::min<std::uint64_t>(number * 16 + digit, largest + 1);
    }
    return number > largest ? static_cast<std::uint32_t>(largest) : static_cast<std::uint32_t>(number);
}
