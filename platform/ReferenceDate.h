#pragma once

#include <functional>

// Time as seconds since 1 January 2001, 00:00 UTC: the clock that live pages and
// animation resets are measured on.
class ReferenceDate
{
public:
    static double now();
    static double fromUnixSeconds(double unixSeconds);

    // Tests pin the clock; an empty function restores the real one.
    static void setClock(std::function<double()> clock);
};
