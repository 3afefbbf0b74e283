/*
 * Fits a cubic to one input segment at a time and evaluates it in a single forward pass over the
 * outputs. The current cubic lives in x0 and c0 to c3 and is refitted only when an output passes
 * segmentEnd, so the outputs have to run the same way as the inputs.
 */
#include "facetracking/legacy/CatmullRom.h"

#include <algorithm>
#include <cstdio>

void catmullRom(const float *x, const float *y, int count, const float *xo, float *yo, int outCount)
{
    if (!x || !y || !xo || !yo || count < 2 || outCount < 1)
        return;
    const bool upward = x[1] > x[0];
    const bool inRange = upward ? x[0] <= xo[0] && xo[outCount - 1] <= x[count - 1]
                                : xo[0] <= x[0] && x[count - 1] <= xo[outCount - 1];
    if (!inRange) {
        std::printf("catmullRom: Output x-coord out of range of input\n");
        return;
    }

    // The first coordinate always lies beyond this end, so it selects a segment.
    double segmentEnd = upward ? xo[0] - 1.0 : xo[0] + 1.0;
    double x0 = 0, c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    for (int j = 0; j < outCount; ++j) {
        const double t = xo[j];
        if (upward ? t > segmentEnd : t < segmentEnd) {
            int k = 0;
            while (k < count - 1 && (upward ? x[k] < t : x[k] > t))
                ++k;
            if (upward ? x[k] > t : x[k] < t)
                --k;
            // An output on the last knot stops at count - 1, where no segment starts, so it takes
            // the last segment.
            k = std::clamp(k, 0, count - 2);
            const int before = std::max(k - 1, 0), after = std::min(k + 2, count - 1);
            x0 = x[k];
            segmentEnd = x[k + 1];
            // Differences of the inputs in single precision, the rest in double.
            const double r = 1.0 / (double(x[k + 1]) - x0);
            const double m0 = double(float(y[k + 1] - y[before])) / double(float(x[k + 1] - x[before]));
            const double m1 = double(float(y[after] - y[k])) / double(float(x[after] - x[k]));
            const double d = double(float(y[k + 1] - y[k])) * r;
            c0 = y[k];
            c1 = m0;
            // With y = 0, 1, 4, 9 at x = 0, 1, 2, 3 and k = 1, m0 = 2, m1 = 4 and d = 3, hence c2
            // = 1, c3 = 0, and t = 1.5 gives 2.25.
            c2 = (3 * d - 2 * m0 - m1) * r;
            c3 = (m0 + m1 - 2 * d) * r * r;
        }
        const double s = t - x0;
        yo[j] = float(((c3 * s + c2) * s + c1) * s + c0);
    }
}
