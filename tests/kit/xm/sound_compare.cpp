/*
 * Walks two interleaved stereo renders in step, one window of a twentieth of a second at a time.
 * Each window's level decides the loudness counts, while left plus right feeds sums that run on
 * across windows into a single correlation.
 */
#include "tests/kit/xm/sound_compare.h"

#include <algorithm>
#include <cmath>

namespace xmtest {

SoundMatch compare_sound(const std::vector<int16_t>& reference, const std::vector<int16_t>& own, int rate) {
    SoundMatch m;
    // The longer render's tail is ignored, as is a last partial window.
    const size_t frames = std::min(reference.size(), own.size()) / 2;
    const size_t window = size_t(rate) / 20;
    // -40 dB is a factor of 0.01, giving 327.68.
    const double loud = 32768.0 * std::pow(10.0, -40.0 / 20.0);
    double cross = 0, ref_energy = 0, own_energy = 0;
    for (size_t start = 0; start + window <= frames; start += window) {
        double er = 0, eo = 0;
        for (size_t i = start; i < start + window; ++i) {
            const double rl = reference[2 * i], rr = reference[2 * i + 1];
            const double ol = own[2 * i], orr = own[2 * i + 1];
            er += rl * rl + rr * rr;
            eo += ol * ol + orr * orr;
            const double rm = rl + rr, om = ol + orr;
            cross += rm * om;
            ref_energy += rm * rm;
            own_energy += om * om;
        }
        const double ref_rms = std::sqrt(er / double(2 * window));
        const double own_rms = std::sqrt(eo / double(2 * window));
        if (ref_rms <= loud) continue;
        ++m.loud_windows;
        // The floor keeps the logarithm finite when the own window is silent.
        const double db = 20.0 * std::log10(std::max(own_rms, 1e-3) / ref_rms);
        if (std::fabs(db) <= 3.0) ++m.matched_windows;
        if (std::fabs(db) > std::fabs(m.worst_db)) m.worst_db = db;
    }
    // A silent render gives 0 instead of dividing by zero.
    m.correlation = ref_energy > 0 && own_energy > 0 ? cross / std::sqrt(ref_energy * own_energy) : 0;
    return m;
}

}  // namespace xmtest
