// Plays a loaded extended module the way FastTracker 2 does, rendering
// 16-bit stereo at a chosen rate. The song loops from its restart position
// for ever; position() tells which order and row is being heard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/xm/xm_mixer.h"
#include "kit/xm/xm_module.h"

namespace kestrin::xm {

struct Position {
    int order = 0;
    int row = 0;
};

class Player {
public:
    // `module` must outlive the player.
    Player(const Module& module, int rate);

    // Writes `frames` stereo frames (left, right, ...) to `out`.
    void render(int16_t* out, size_t frames);
    // Goes on to the next tick without mixing, for a walk that needs only
    // the song's timing and cells (a seek's notes before the new place):
    // after it render() is not to be called, and heard_volume() may say a
    // voice still sounds where mixing would have ended its sample.
    void skip_tick();

    // The order and row of the next frame render() writes.
    Position position() const { return heard_; }
    // Frames render() writes before the next tick begins.
    int frames_left_in_tick() const { return tick_frames_ - tick_used_; }
    // Times the song has run past its last order back to the restart.
    int loops() const { return loops_; }
    // Drops the rest of the tick being rendered and goes on from the start of
    // order `order`, row `row` (voices keep sounding); false, and nothing
    // changed, for a place outside the song.
    bool seek(int order, int row);

    // The tick whose frames render() writes next, for the song's events
    // (kit/song_events.h): its tick within the row's play, whether that play
    // is the row's first (not a pattern delay's repeat), the speed and
    // global volume (0 ... 64) in force, and its frames.
    struct HeardTick {
        int tick = 0;
        bool first_play = true;
        int speed = 6;
        int global_volume = 64;
        int frames = 0;
    };
    const HeardTick& heard_tick() const { return heard_tick_; }
    // Channel `c`'s volume in that tick, 0 ... 1: after the volume column,
    // envelope and fade (0 for a silent channel).
    float heard_volume(int c) const { return channels_[size_t(c)].heard_volume; }
    // The cells of the row that tick plays, one per channel; null for none.
    const Cell* heard_cells() const;

private:
    struct Channel {
        const Instrument* instrument = nullptr;
        int instrument_number = 0;
        const Sample* sample = nullptr;
        Cell cell;          // this row's cell
        int note = 0;       // note playing, relative note added, 0 = C-0
        int finetune = 0;
        double period = 0;  // without vibrato or arpeggio
        double out_period = 0;
        double target_period = 0;
        int volume = 0;  // 0 ... 64
        int out_volume = 0;
        int panning = 128;
        bool key_on = false;
        int fadeout = 32768;  // falls by the instrument's fadeout each tick after key off
        int volume_envelope_tick = 0;
        int panning_envelope_tick = 0;
        int auto_vibrato_pos = 0;
        int auto_vibrato_amp = 0;
        int auto_vibrato_sweep = 0;
        bool trigger = false;  // start the sample this tick
        int start_offset = 0;
        bool cut = false;  // stop the sample this tick
        // Effect memories and oscillators.
        int porta_up = 0, porta_down = 0, porta_speed = 0;
        int fine_up = 0, fine_down = 0, extra_fine_up = 0, extra_fine_down = 0;
        int volume_slide = 0, fine_volume_up = 0, fine_volume_down = 0;
        int global_slide = 0, panning_slide = 0, offset = 0;
        int vibrato_speed = 0, vibrato_depth = 0, vibrato_wave = 0, vibrato_pos = 0;
        int tremolo_speed = 0, tremolo_depth = 0, tremolo_wave = 0, tremolo_pos = 0;
        int retrig_volume = 0, retrig_interval = 0, retrig_count = 0;
        int tremor = 0, tremor_pos = 0;
        int loop_row = 0, loop_count = 0;
        float heard_volume = 0;
    };

    void start_song();
    void process_tick();
    bool mixing_ = true;
    void next_row();
    void read_row();
    void row_effects(Channel& ch, const Cell& cell);
    void tick_effects(Channel& ch);
    void volume_column_tick0(Channel& ch);
    void volume_column_ticks(Channel& ch);
    void take_note(Channel& ch, int note, int instrument, bool portamento);
    void trigger(Channel& ch);
    void reset_volume(Channel& ch);
    void retrigger_envelopes(Channel& ch);
    void key_off(Channel& ch);
    void volume_slide(Channel& ch, int param);
    void tone_portamento(Channel& ch);
    void vibrato(Channel& ch, bool advance);
    void tremolo(Channel& ch, bool advance);
    void tremor(Channel& ch);
    void multi_retrigger(Channel& ch);
    void update_voice(Channel& ch, int index);
    const Pattern* current_pattern() const;
    const Pattern* pattern_at(int order) const;
    void compute_tick_frames();

    const Module& module_;
    int rate_;
    Mixer mixer_;
    std::vector<Channel> channels_;
    std::vector<int32_t> mix_;  // one tick of frames, 32-bit sums

    int order_ = 0, row_ = 0, tick_ = 0;
    int speed_ = 6, tempo_ = 125, global_volume_ = 64;
    int pattern_delay_ = 0, delay_left_ = 0;
    int break_row_ = 0;
    int jump_order_ = -1;  // order a position jump goes to, -1 none
    bool break_flag_ = false, jump_flag_ = false;
    int loops_ = 0;
    // The song runs back to its restart position at the global volume it
    // had there the first time, so that each pass sounds as the first
    // (libxmp does the same; FastTracker 2 kept the volume the end left,
    // and a song that fades out at its end would then loop in silence).
    int restart_global_volume_ = 64;
    bool restart_reached_ = false;
    Position heard_;
    HeardTick heard_tick_;

    int tick_frames_ = 0, tick_used_ = 0;
    // Arpeggio follows FastTracker 2's counter, which counts down to the
    // next row, in modules it saved; other trackers step it 0, 1, 2 from the
    // row's first tick, and what a module's author heard is what it plays.
    bool countdown_arpeggio_;
};

}  // namespace kestrin::xm
