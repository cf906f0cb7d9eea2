// Natural cubic splines through control values at unit spacing: type 0 is an
// open curve that holds its end values, type 1 a closed curve that repeats.
#pragma once

#include <cstdint>

struct Spline {
    int32_t segments;  // points - 1
    // Coefficients of segment s at local position u in [0, 1]:
    // a[s] + b[s] u + c[s] u^2 + d[s] u^3. One entry per point; the last stays 0.
    float* a;
    float* b;
    float* c;
    float* d;
};

// Builds a spline from `num` blank-separated numbers at the start of
// `values`. Type 1 is closed; any other type is built open. Null when the
// curve cannot be built (fewer than 2 or more than 65536 values, or no memory).
Spline* gfx_InitSpline(int num, int type, const char* values);
// The curve's value at `position`; `type` must be the one it was built with.
double gfx_CalcSpline(const Spline* spl, int type, float position);
int gfx_DoneSpline(Spline* spl);
