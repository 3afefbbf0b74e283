#pragma once

// Resamples the curve of `count` points (x[i], y[i]), x strictly rising or falling, at the
// `outCount` coordinates xo, writing yo: a cubic per segment whose end slopes are the slopes
// between the neighbouring points (one-sided at the ends). Output coordinates run the same way
// as the input and lie within its range; otherwise "catmullRom: Output x-coord out of range of
// input" goes to standard output and yo is not touched. Fewer than two points, or no output,
// do nothing.
void catmullRom(const float *x, const float *y, int count, const float *xo, float *yo, int outCount);
