// The oscilator's waves, described once: the value each gives at a time,
// which the plug-in returns, and the whole numbers each runs through, which
// the script checker judges against the set a parameter allows. The
// language's set of functions (fce=) is the waves' numbers.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugins/fx_common.h"
#include "plugins/language.h"

namespace oscilator {

// fce= picks the wave by number.
enum Wave : int { kSawtooth, kSine, kSquare, kStep, kRamp };
constexpr int kWaves = 5;

constexpr double kTwoPi = 6.28318530718;

// The value of wave `fce` with amplitude A, offset D, frequency F and phase
// P at time t (seconds, or the time input). False for a number that is no
// wave.
inline bool wave_value(long long fce, double A, double D, double F, double P, double t, double* out) {
    switch (fce) {
        case kSawtooth: {  // P + A * frac(t F)
            if (F == 0) return *out = P, true;
            const double n = std::trunc(t * F);
            return *out = ((t - n / F) * A) * F + P, true;
        }
        case kSine:
            return *out = D + A * std::sin(kTwoPi * F * t + P), true;
        case kSquare:
            return *out = std::sin(kTwoPi * F * t + P) > 0 ? D + A : D - A, true;
        case kStep:
            return *out = t > A ? 1.0 : 0.0, true;
        case kRamp:
            return *out = t * F + P, true;
        default:
            return false;
    }
}

// An oscilator's inputs, each a number that does not change.
struct Inputs {
    double fce, amp, add, freq, phase, time;
};

// The whole numbers (cut toward zero, as the plug-ins use them) an oscilator
// with these inputs gives at the times it can run through: one time when its
// time input is above 0, else every scene time from 0 on. Empty for a number
// that is no wave.
inline std::vector<language::Span> reach(const Inputs& in) {
    const double A = in.amp, D = in.add, F = in.freq, P = in.phase, T = in.time;
    const long long fce = fx::trunc_toward_zero(float(in.fce));
    const auto cut = [](double v) -> long long { return fx::trunc_toward_zero(float(v)); };
    const auto between = [&](double a, double b) {
        return std::vector<language::Span>{{cut(std::min(a, b)), cut(std::max(a, b))}};
    };
    // One value: at the time input, or any time when the wave does not move.
    double one = 0;
    if ((T > 0 || F == 0) && fce != kStep && wave_value(fce, A, D, F, P, T > 0 ? T : 0, &one)) return between(one, one);
    switch (fce) {
        case kSawtooth:  // from phase toward phase + amp, never reaching it
            if (A == 0) return between(P, P);
            return between(P, std::nextafter(P + A, P));
        case kSine:
            return between(D - A, D + A);
        case kSquare: {
            const long long a = cut(std::min(D - A, D + A)), b = cut(std::max(D - A, D + A));
            if (a == b) return between(D + A, D + A);
            return {{a, a}, {b, b}};
        }
        case kStep:
            if (T > 0 && wave_value(fce, A, D, F, P, T, &one)) return between(one, one);
            return A < 0 ? between(1, 1) : between(0, 1);
        case kRamp:
            if (F > 0) return {{cut(P), language::kUnbounded}};
            return {{-language::kUnbounded, cut(P)}};
        default:
            return {};
    }
}

}  // namespace oscilator
