#include "platform/NumberText.h"

#include <QByteArray>

#include <charconv>
#include <cmath>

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
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return negative ? -value : value;
}

float NumberText::toFloat(QStringView text)
{
    const float value = static_cast<float>(toDouble(text));
    return std::isfinite(value) ? value : 0.0f;
}
