/*
 * Clamps the count before copying, so that 25 becomes 20 and the fixed arrays below cannot be
 * overrun.
 */
#include "facetracking/legacy/JetRecord.h"

#include <algorithm>

JetRecord::JetRecord(const double headerValues[4], const double *realParts, const double *imagParts, int n)
    : count(std::clamp(n, 0, kCapacity))
{
    if (count == 0)
        return;
    std::copy(headerValues, headerValues + 4, header);
    std::copy(realParts, realParts + count, realValues);
    std::copy(imagParts, imagParts + count, imagValues);
}
