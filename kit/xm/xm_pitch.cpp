/*
 * Turns notes into periods and periods into playback rates, by addition on the linear scale and by
 * powers of two on the other; both give 8363 Hz for note 48.
 */
#include "kit/xm/xm_pitch.h"

#include <cmath>

namespace kestrin::xm {

namespace {
constexpr double kC4Linear = 4608.0;  // linear period of C-4
constexpr double kC4Amiga = 1712.0;   // Amiga period of C-4 (times four)
constexpr double kC4Rate = 8363.0;
}  // namespace

double note_period(bool linear, int note, int finetune) {
    if (linear) return 7680.0 - note * 64.0 - finetune / 2.0;
    return kC4Amiga * std::exp2(-((note - 48) + finetune / 128.0) / 12.0);
}

double shift_period(bool linear, double period, int semitones) {
    if (linear) return period - semitones * 64.0;
    return period * std::exp2(-semitones / 12.0);
}

double period_frequency(bool linear, double period) {
    // The floor keeps the division below finite when vibrato takes a period to zero or under.
    if (period < 1.0) period = 1.0;
    if (linear) return kC4Rate * std::exp2((kC4Linear - period) / 768.0);
    return kC4Rate * kC4Amiga / period;
}

}  // namespace kestrin::xm
