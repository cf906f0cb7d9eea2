// Integer maths for the generator: every byte it writes must come out the
// same on every machine, so content never goes through the C library's
// floating-point functions.
#pragma once

#include <cstdint>

namespace gen {

// One full turn is 4096 angle units.
constexpr int kTurn = 4096;

// sin of an angle in 1/4096 turns, scaled to -32767 ... 32767.
int isin(int angle);
inline int icos(int angle) { return isin(angle + kTurn / 4); }

// Integer square root (floor).
uint32_t isqrt(uint64_t v);

// A small fixed-seed generator (xorshift32) for noise and variation.
class Rand {
public:
    explicit Rand(uint32_t seed) : s_(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    // Uniform in [lo, hi].
    int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }

private:
    uint32_t s_;
};

inline int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace gen
