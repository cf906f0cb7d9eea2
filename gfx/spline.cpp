#include "gfx/spline.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Far more points than a scene line can carry; a larger count is refused
// rather than allocated.
constexpr int kMaxPoints = 1 << 16;

constexpr float kSixth = 0.16666667f;

// Reads up to `count` blank-separated fields into `points`. A field that is
// not a number still takes its point (left at 0). Returns the fields read.
int read_points(const char* text, float* points, int count) {
    int k = 0;
    const char* pos = text;
    while (k < count && *pos) {
        char* end = nullptr;
        const float v = std::strtof(pos, &end);
        if (end != pos) points[k] = v;
        ++k;
        const char* blank = std::strchr(pos, ' ');
        if (!blank) break;
        pos = blank + 1;
    }
    return k;
}

// Curvatures of the natural spline with unit spacing:
// 0.5 M[k-1] + 2 M[k] + 0.5 M[k+1] = 3 (p[k-1] - 2 p[k] + p[k+1]), M at both ends 0.
// Forward elimination, then back substitution, all in single precision.
void solve_curvatures(const float* p, int a, float* M, float* diag, float* rhs) {
    M[0] = M[a - 1] = 0.0f;
    const int n = a - 2;  // unknowns M[1] ... M[a-2]
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) {
        const int k = i + 1;
        diag[i] = 2.0f;
        rhs[i] = 3.0f * (p[k - 1] - 2.0f * p[k] + p[k + 1]);
    }
    for (int i = 1; i < n; ++i) {
        const float f = 0.5f / diag[i - 1];
        diag[i] = diag[i] - f * 0.5f;
        rhs[i] = rhs[i] - f * rhs[i - 1];
    }
    M[n] = rhs[n - 1] / diag[n - 1];
    for (int i = n - 2; i >= 0; --i) M[i + 1] = (rhs[i] - 0.5f * M[i + 2]) / diag[i];
}

double cubic(const Spline* s, int seg, double u) {
    return double(s->a[seg]) + double(s->b[seg]) * u + double(s->c[seg]) * u * u + double(s->d[seg]) * u * u * u;
}

}  // namespace

Spline* gfx_InitSpline(int num, int type, const char* values) {
    const bool closed = type == 1;
    if (!values || num < 2 || num > kMaxPoints) return nullptr;
    const int a = closed ? num + 5 : num;

    Spline* s = new (std::nothrow) Spline{};
    float* coeff = new (std::nothrow) float[size_t(a) * 4]();
    float* work = new (std::nothrow) float[size_t(a) * 4]();
    if (!s || !coeff || !work) {
        delete s;
        delete[] coeff;
        delete[] work;
        return nullptr;
    }
    s->segments = a - 1;
    s->a = coeff;
    s->b = coeff + a;
    s->c = coeff + 2 * size_t(a);
    s->d = coeff + 3 * size_t(a);
    float* p = work;
    float* M = work + a;
    float* diag = work + 2 * size_t(a);
    float* rhs = work + 3 * size_t(a);

    if (closed) {
        // Two values of the loop's end in front, three of its start behind,
        // taken from the fields actually read.
        const int k = read_points(values, p + 2, num);
        p[0] = p[k];
        p[1] = p[k + 1];
        p[k + 2] = p[2];
        p[k + 3] = p[3];
        p[k + 4] = p[4];
    } else {
        read_points(values, p, num);
    }

    solve_curvatures(p, a, M, diag, rhs);
    for (int i = 0; i < a - 1; ++i) {
        s->a[i] = p[i];
        s->b[i] = p[i + 1] - p[i] - (2.0f * M[i] + M[i + 1]) * kSixth;
        s->c[i] = M[i] * 0.5f;
        s->d[i] = (M[i + 1] - M[i]) * kSixth;
    }
    delete[] work;
    return s;
}

double gfx_CalcSpline(const Spline* spl, int type, float position) {
    const int S = spl->segments;
    double pos = std::isnan(position) ? 0.0 : double(position);
    if (type == 1 && S > 4) {
        if (!std::isfinite(pos)) pos = 0.0;
        const int P = S - 4;
        const double mag = std::fabs(pos);
        const double whole = std::floor(mag);
        const double f = mag - whole;
        const int km = int(std::fmod(whole, double(P)));
        if (pos >= 0) return cubic(spl, km + 1, f);
        return cubic(spl, P - km, 1.0 - f);
    }
    if (pos < 0) return cubic(spl, 0, 0.0);
    if (pos >= S) return cubic(spl, S - 1, 1.0);
    const int s = int(pos);
    return cubic(spl, s, pos - s);
}

int gfx_DoneSpline(Spline* spl) {
    if (!spl) return 1;
    delete[] spl->a;
    delete spl;
    return 1;
}
