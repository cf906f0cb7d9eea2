#include "programs/nivale-gen/imath.h"

namespace gen {

namespace {

// sin(x) for x = q / 1024 of a quarter turn, q in 0 ... 1024, by its Taylor
// series in Q30 fixed point; the error stays below one unit of the result.
int quarter_sin(int q) {
    // x in radians, Q30: q * (pi/2) / 1024.
    constexpr int64_t kHalfPiQ30 = 1686629713;  // pi/2 * 2^30
    const int64_t x = (int64_t(q) * kHalfPiQ30) >> 10;
    const int64_t x2 = (x * x) >> 30;
    // x - x^3/3! + x^5/5! - x^7/7! + x^9/9!
    int64_t term = x, sum = x;
    for (int n = 2; n <= 8; n += 2) {
        term = -((term * x2) >> 30) / (int64_t(n) * (n + 1));
        sum += term;
    }
    // Q30 -> 32767 scale, rounded.
    return int((sum * 32767 + (int64_t(1) << 29)) >> 30);
}

}  // namespace

int isin(int angle) {
    int a = angle % kTurn;
    if (a < 0) a += kTurn;
    const int quarter = kTurn / 4;
    if (a <= quarter) return quarter_sin(a);
    if (a <= 2 * quarter) return quarter_sin(2 * quarter - a);
    if (a <= 3 * quarter) return -quarter_sin(a - 2 * quarter);
    return -quarter_sin(kTurn - a);
}

uint32_t isqrt(uint64_t v) {
    uint64_t r = 0, bit = uint64_t(1) << 62;
    while (bit > v) bit >>= 2;
    while (bit) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return uint32_t(r);
}

}  // namespace gen
