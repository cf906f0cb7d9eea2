#include "kit/xm/xm_mixer.h"

#include <algorithm>
#include <cmath>

namespace kestrin::xm {

namespace {
constexpr double kOne = 4294967296.0;  // 1.0 in 32.32 fixed point
constexpr float kUnitGain = 16777216.0f;  // 1.0 in 8.24 fixed point
constexpr int32_t kMaxGain = 1 << 24;

int64_t frames_fixed(int frames) { return int64_t(frames) << 32; }
}  // namespace

// A ramp lasts 2 ms, 88 frames at 44100 Hz, and at least one frame so that ramp_to never divides
// by zero.
Mixer::Mixer(int channels, int rate)
    : voices_(size_t(channels) * 2), rate_(rate), ramp_frames_(std::max(1, rate / 500)) {}

void Mixer::ramp_to(Voice& v, int32_t left, int32_t right) {
    if (left == v.target_left && right == v.target_right) return;
    v.target_left = left;
    v.target_right = right;
    v.ramp_left = ramp_frames_;
    v.step_left = (left - v.left) / ramp_frames_;
    v.step_right = (right - v.right) / ramp_frames_;
}

void Mixer::start(int channel, const Sample* sample, int offset) {
    Voice& live = voices_[size_t(channel) * 2];
    Voice& fading = voices_[size_t(channel) * 2 + 1];
    if (live.sample) {
        fading = live;
        fading.fading = true;
        ramp_to(fading, 0, 0);
    }
    live = Voice{};
    if (!sample || offset >= sample->length) return;
    live.sample = sample;
    live.pos = frames_fixed(offset);
}

void Mixer::stop(int channel) {
    Voice& live = voices_[size_t(channel) * 2];
    if (!live.sample) return;
    voices_[size_t(channel) * 2 + 1] = live;
    voices_[size_t(channel) * 2 + 1].fading = true;
    ramp_to(voices_[size_t(channel) * 2 + 1], 0, 0);
    live = Voice{};
}

void Mixer::set(int channel, double frequency, float left, float right) {
    Voice& v = voices_[size_t(channel) * 2];
    if (!v.sample) return;
    const double step = frequency / rate_ * kOne;
    v.step = step > 0 ? int64_t(std::min(step, 65536.0 * kOne)) : 0;
    const auto gain = [](float g) { return int32_t(std::clamp(g * kUnitGain, 0.0f, float(kMaxGain))); };
    ramp_to(v, gain(left), gain(right));
}

// Brings a voice that ran past its end back into its loop; false when the
// sample is over.
bool Mixer::wrap(Voice& v) {
    const Sample& s = *v.sample;
    const int64_t start = frames_fixed(s.loop_start);
    const int64_t end = frames_fixed(s.length);
    const int64_t span = frames_fixed(s.loop_length);
    switch (s.loop) {
        case LoopType::kNone:
            return false;
        case LoopType::kForward:
            // For a loop from frame 100 to 200, position 250 becomes 150. The remainder covers a
            // step longer than the loop, and span must not be zero.
            v.pos = start + (v.pos - end) % span;
            return true;
        case LoopType::kPingPong: {
            // The bounce unfolded into a distance along twice the loop.
            int64_t unfolded = v.backwards ? 2 * span + (start - v.pos) : span + (v.pos - end);
            // For a loop from 10 to 20, going forwards to 21 unfolds to 11, which is past the span
            // of 10, so the voice turns backwards at 19. Going backwards to 8 unfolds to 22, wraps
            // to 2 and continues forwards at 12.
            unfolded %= 2 * span;
            v.backwards = unfolded >= span;
            v.pos = v.backwards ? end - (unfolded - span) : start + unfolded;
            return true;
        }
    }
    return false;
}

void Mixer::mix_voice(Voice& v, int32_t* out, int frames) {
    while (frames > 0 && v.sample) {
        const Sample& s = *v.sample;
        const int16_t* d = s.data.data();
        int n = frames;
        if (v.ramp_left > 0) n = std::min(n, v.ramp_left);
        // Frames until the position crosses the end (or the loop start when
        // playing backwards).
        if (v.step > 0) {
            const int64_t room = v.backwards ? (v.pos - frames_fixed(s.loop_start)) / v.step + 1
                                             : (frames_fixed(s.length) - v.pos + v.step - 1) / v.step;
            if (room < n) n = int(std::max<int64_t>(room, 0));
        }

        // Gains go to 15 fractional bits in the loop, so that a sample value
        // times a gain (at most 1.0) stays within 32 bits.
        int32_t left = v.left, right = v.right;
        const int32_t dl = v.ramp_left > 0 ? v.step_left : 0;
        const int32_t dr = v.ramp_left > 0 ? v.step_right : 0;
        int64_t pos = v.pos;
        const int64_t step = v.backwards ? -v.step : v.step;
        int32_t* o = out;
        if (dl == 0 && dr == 0) {
            // Steady gains, most of the time: a loop with nothing to ramp.
            const int32_t gl = left >> 9, gr = right >> 9;
            // A voice turned down to nothing (a note at volume 0, an
            // envelope at its floor) only moves on.
            if (gl == 0 && gr == 0) pos += step * n;
            for (int i = 0; i < n && (gl | gr); ++i) {
                const int64_t idx = pos >> 32;
                const int32_t frac = int32_t(uint32_t(pos) >> 17);  // 15 bits
                const int32_t a = d[idx];
                const int32_t x = a + (((d[idx + 1] - a) * frac) >> 15);
                o[2 * i] += (x * gl) >> 15;
                o[2 * i + 1] += (x * gr) >> 15;
                pos += step;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                const int64_t idx = pos >> 32;
                const int32_t frac = int32_t(uint32_t(pos) >> 17);
                const int32_t a = d[idx];
                const int32_t x = a + (((d[idx + 1] - a) * frac) >> 15);
                o[2 * i] += (x * (left >> 9)) >> 15;
                o[2 * i + 1] += (x * (right >> 9)) >> 15;
                left += dl;
                right += dr;
                pos += step;
            }
        }
        v.pos = pos;
        out += 2 * n;
        frames -= n;
        if (v.ramp_left > 0) {
            v.ramp_left -= n;
            if (v.ramp_left == 0) {
                left = v.target_left;
                right = v.target_right;
            }
        }
        v.left = left;
        v.right = right;
        if (v.ramp_left == 0 && left == 0 && right == 0 && v.fading) {
            v.sample = nullptr;  // a fade-out is over
            return;
        }
        const bool past = v.backwards ? v.pos < frames_fixed(s.loop_start) : v.pos >= frames_fixed(s.length);
        if (past && !wrap(v)) {
            v.sample = nullptr;
            return;
        }
    }
}

void Mixer::mix(int32_t* stereo, int frames) {
    for (Voice& v : voices_)
        if (v.sample) mix_voice(v, stereo, frames);
}

}  // namespace kestrin::xm
