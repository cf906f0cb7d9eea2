// Mixes module channels into a stereo buffer of 32-bit sums on the 16-bit
// scale: each channel plays one sample with linear interpolation, and every
// change of its volume ramps over a couple of milliseconds so that nothing
// clicks. A note cut short by a new one fades out on a second voice of the
// same channel. The mixing loop is integer arithmetic only.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/xm/xm_module.h"

namespace kestrin::xm {

class Mixer {
public:
    Mixer(int channels, int rate);

    // Starts `sample` on `channel` at frame `offset`; what played there fades.
    void start(int channel, const Sample* sample, int offset);
    // Fades the channel's sample out.
    void stop(int channel);
    // Pitch and stereo gains the channel plays with from now on.
    void set(int channel, double frequency, float left, float right);
    bool playing(int channel) const { return voices_[size_t(channel) * 2].sample != nullptr; }

    // Adds `frames` frames of every voice to `stereo` (left, right, ...).
    void mix(int32_t* stereo, int frames);

private:
    struct Voice {
        const Sample* sample = nullptr;
        int64_t pos = 0;  // frame position, 32.32 fixed point
        int64_t step = 0;
        bool backwards = false;
        bool fading = false;  // dropped when its ramp reaches silence
        // Gains in 8.24 fixed point: now, where a ramp goes, and its step.
        int32_t left = 0, right = 0;
        int32_t target_left = 0, target_right = 0;
        int32_t step_left = 0, step_right = 0;
        int ramp_left = 0;  // frames still ramping
    };
    void ramp_to(Voice& v, int32_t left, int32_t right);
    void mix_voice(Voice& v, int32_t* out, int frames);
    bool wrap(Voice& v);

    std::vector<Voice> voices_;  // two per channel: playing, fading
    int rate_;
    int ramp_frames_;
};

}  // namespace kestrin::xm
