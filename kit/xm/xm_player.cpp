/*
 * Plays a module tick by tick and renders it as 16-bit stereo. The constructor, seek, skip_tick
 * and render share one step, process_tick: on a row's first tick it reads the cells, on other
 * ticks it runs the continuing effects; then it passes pitch and gains to the mixer, mixes one
 * tick into mix_ and moves the position on. So order_, row_ and tick_ already point at the tick to
 * come, while heard_ and heard_tick_ describe the current one. In a channel, volume and period
 * hold the lasting values, out_volume and out_period what sounds now.
 */
#include "kit/xm/xm_player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kit/xm/xm_pitch.h"

namespace kestrin::xm {

namespace {

// Effect numbers as stored in pattern cells (letters continue after F).
enum Effect : uint8_t {
    kArpeggio = 0x0,
    kPortaUp = 0x1,
    kPortaDown = 0x2,
    kTonePorta = 0x3,
    kVibrato = 0x4,
    kTonePortaSlide = 0x5,
    kVibratoSlide = 0x6,
    kTremolo = 0x7,
    kPanning = 0x8,
    kOffset = 0x9,
    kVolumeSlide = 0xA,
    kJump = 0xB,
    kVolume = 0xC,
    kBreak = 0xD,
    kExtended = 0xE,
    kSpeed = 0xF,
    kGlobalVolume = 16,
    kGlobalSlide = 17,
    kKeyOff = 20,
    kEnvelopePosition = 21,
    kPanningSlide = 25,
    kMultiRetrig = 27,
    kTremor = 29,
    kExtraFine = 33,
};

// Sub-effects of kExtended, by the parameter's high nibble.
enum Extended : uint8_t {
    kFineUp = 0x1,
    kFineDown = 0x2,
    kVibratoWave = 0x4,
    kFinetune = 0x5,
    kPatternLoop = 0x6,
    kTremoloWave = 0x7,
    kRetrig = 0x9,
    kFineVolumeUp = 0xA,
    kFineVolumeDown = 0xB,
    kNoteCut = 0xC,
    kNoteDelay = 0xD,
    kPatternDelay = 0xE,
};

// Half a sine wave in 32 steps, the oscillators' basic shape.
constexpr uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                               255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

constexpr double kMinPeriod = 1.0;
constexpr double kMaxPeriod = 31999.0;
// Output level of one channel at full volume, chosen so that a module
// sounds as loud here as in other FastTracker 2 compatible players.
constexpr float kChannelGain = 1.0f / 4.0f;

const Pattern kEmptyPattern{64, {}};

int clamp_volume(int v) { return std::clamp(v, 0, 64); }

// A row vibrates when its effect or its volume column asks for vibrato; the
// volume column's speed command vibrates too, with the depth remembered.
// Either way the oscillator moves once per tick.
bool vibrates(const Cell& cell) {
    const int column = cell.volume >> 4;
    return cell.effect == kVibrato || cell.effect == kVibratoSlide || column == 0xA || column == 0xB;
}

// Oscillator value -255 ... 255 at `pos` (0 ... 255, one cycle) for
// waveform `wave`: 0 sine, 1 ramp, 2 and 3 square. The ramp falls through
// the cycle; vibrato reads it half a cycle on and inverted, so that the
// pitch falls instead.
int wave_value(int wave, int pos, bool vibrato) {
    const int k = (pos >> 2) & 63;
    switch (wave & 3) {
        case 0: return k < 32 ? kSine[k] : -kSine[k - 32];
        case 1: return vibrato ? -(255 - 8 * ((k + 32) & 63)) : 255 - 8 * k;
        default: return k < 32 ? 255 : -255;
    }
}

// Which note of an arpeggio a tick plays in FastTracker 2 (0 the base, 1 the
// high nibble's, 2 the low nibble's). Its tick counter counts down to the
// next row, so a row of speed 6 plays base, low, high, base, low, high on
// its ticks 0 ... 5. Past 15 its table runs on into the sine table that
// follows it: a zero plays the base note, anything else but 1 the low
// nibble's.
int arpeggio_step(int ticks_to_row) {
    if (ticks_to_row < 16) return ticks_to_row % 3;
    const int k = ticks_to_row - 16;
    const int v = k < 32 ? kSine[k] : 0;
    return v == 0 ? 0 : v == 1 ? 1 : 2;
}

// `value` times `depth` shifted right by `shift`, rounded towards zero.
int scaled(int value, int depth, int shift) {
    // Shifting the magnitude avoids rounding negative values down: -255 at depth 8 and shift 7
    // gives -15, not -16.
    const int magnitude = (std::abs(value) * depth) >> shift;
    return value < 0 ? -magnitude : magnitude;
}

// Interpolates between neighbouring points: with 64 at tick 0 and 32 at tick 10, tick 5 gives 48.
// Needs at least one point, which `on` guarantees.
int envelope_value(const Envelope& env, int tick) {
    const Envelope::Point* p = env.points;
    if (tick <= p[0].tick) return p[0].value;
    for (int i = 1; i < env.count; ++i) {
        if (tick < p[i].tick) {
            const int span = p[i].tick - p[i - 1].tick;
            return p[i - 1].value + (p[i].value - p[i - 1].value) * (tick - p[i - 1].tick) / span;
        }
    }
    return p[env.count - 1].value;
}

// Held keys keep an envelope at its sustain point, also one set past it.
int hold_at_sustain(const Envelope& env, int tick, bool key_on) {
    return key_on && env.sustain_on ? std::min(tick, env.points[env.sustain].tick) : tick;
}

int advance_envelope(const Envelope& env, int tick, bool key_on) {
    if (key_on && env.sustain_on && tick == env.points[env.sustain].tick) return tick;
    ++tick;
    // Tests for equality, so a position that kEnvelopePosition put past the loop's end runs on to
    // the last point instead of looping, unless a held sustain point pulls it back.
    if (env.loop_on && tick == env.points[env.loop_end].tick) tick = env.points[env.loop_start].tick;
    return std::min(tick, 0xFFFF);
}

}  // namespace

// The mix buffer fits the longest tick: the tempo stays at 32 or more, and rate * 5 / (2 * 32) is
// rate * 5 / 64. At 44100 Hz that is 3445 frames, plus 2 to spare. The rfind at position 0 is a
// prefix test on the tracker name, which selects the countdown order of arpeggio_step.
Player::Player(const Module& module, int rate)
    : module_(module),
      rate_(rate),
      mixer_(module.channels, rate),
      channels_(size_t(module.channels)),
      mix_(size_t(int64_t(rate) * 5 / 64 + 2) * 2),
      countdown_arpeggio_(module.tracker.rfind("FastTracker v2", 0) == 0) {
    start_song();
}

// Computes the first tick right away, so render finds a filled buffer. A restart at order 0 counts
// as reached from the start.
void Player::start_song() {
    speed_ = module_.speed;
    tempo_ = module_.tempo;
    restart_reached_ = module_.restart == 0;
    process_tick();
}

// Moves to a row and computes its first tick at once. Pending jumps, breaks and delays are
// cleared, but channels, speed, tempo and global volume keep their values. A target outside the
// song returns false and changes nothing.
bool Player::seek(int order, int row) {
    if (order < 0 || order >= int(module_.orders.size()) || row < 0) return false;
    if (row >= pattern_at(order)->rows) return false;
    order_ = order;
    row_ = row;
    tick_ = 0;
    pattern_delay_ = delay_left_ = 0;
    break_row_ = 0;
    jump_order_ = -1;
    break_flag_ = jump_flag_ = false;
    process_tick();
    return true;
}

const Pattern* Player::current_pattern() const { return pattern_at(order_); }

const Cell* Player::heard_cells() const {
    const Pattern* pattern = pattern_at(heard_.order);
    const size_t at = size_t(heard_.row) * channels_.size();
    return at + channels_.size() <= pattern->cells.size() ? &pattern->cells[at] : nullptr;
}

// `order` must be a valid index; the result is never null.
const Pattern* Player::pattern_at(int order) const {
    const int p = module_.orders[size_t(order)];
    return p < int(module_.patterns.size()) ? &module_.patterns[size_t(p)] : &kEmptyPattern;
}

// At 44100 Hz and tempo 125 this is 220500 / 250 = 882 frames; a fraction is dropped.
void Player::compute_tick_frames() { tick_frames_ = int(int64_t(rate_) * 5 / (2 * int64_t(tempo_))); }

void Player::process_tick() {
    // While a pattern delay repeats a row, its first tick runs the continuing effects instead, so
    // the cells are not applied again.
    if (tick_ == 0 && delay_left_ == 0) {
        read_row();
    } else {
        for (Channel& ch : channels_) tick_effects(ch);
    }
    // Comes after the effects of all channels, so a global volume change in the last channel
    // reaches the first one in the same tick.
    for (size_t c = 0; c < channels_.size(); ++c) update_voice(channels_[c], int(c));
    heard_ = Position{order_, row_};
    compute_tick_frames();
    heard_tick_ = HeardTick{tick_, delay_left_ == 0, speed_, global_volume_, tick_frames_};
    tick_used_ = 0;
    if (mixing_) {
        std::fill(mix_.begin(), mix_.begin() + 2 * tick_frames_, 0);
        mixer_.mix(mix_.data(), tick_frames_);
    }
    if (++tick_ >= speed_) {
        tick_ = 0;
        next_row();
    }
}

void Player::next_row() {
    ++row_;
    if (pattern_delay_) {
        // A delay of 2 arrives as 3: the count drops to 2 and then 1, replaying the row both
        // times, and at 0 the song moves on after three plays.
        delay_left_ = pattern_delay_;
        pattern_delay_ = 0;
    }
    if (delay_left_ && --delay_left_) {
        --row_;  // the row plays again; breaks and jumps wait for the last time
        return;
    }
    if (break_flag_) {
        break_flag_ = false;
        row_ = break_row_;
        break_row_ = 0;
    }
    if (row_ >= current_pattern()->rows || jump_flag_) {
        row_ = break_row_;
        break_row_ = 0;
        jump_flag_ = false;
        int next = jump_order_ >= 0 ? jump_order_ : order_ + 1;
        jump_order_ = -1;
        if (next >= int(module_.orders.size())) {
            next = module_.restart;
            // Counts passes over the end of the order list; a jump to an earlier order does not
            // count.
            ++loops_;
            global_volume_ = restart_global_volume_;
        } else if (next == module_.restart && loops_ == 0 && !restart_reached_) {
            // The first arrival at the restart order records the global volume, which later passes
            // over the end bring back, so a repeat begins at the same level.
            restart_reached_ = true;
            restart_global_volume_ = global_volume_;
        }
        order_ = next;
        if (row_ >= current_pattern()->rows) row_ = 0;
    }
}

void Player::read_row() {
    const Pattern* pattern = current_pattern();
    for (size_t c = 0; c < channels_.size(); ++c) {
        const size_t at = size_t(row_) * channels_.size() + c;
        row_effects(channels_[c], at < pattern->cells.size() ? pattern->cells[at] : Cell{});
    }
}

void Player::reset_volume(Channel& ch) {
    if (!ch.sample) return;
    ch.volume = ch.out_volume = ch.sample->volume;
    ch.panning = ch.sample->panning;
}

// Puts a channel back to the start of a held note; 32768 is the fadeout's full level. With a
// sweep, auto-vibrato grows from nothing: depth 8 and sweep 16 add 128 per tick and reach the full
// 8 << 8 = 2048 after 16 ticks.
void Player::retrigger_envelopes(Channel& ch) {
    ch.key_on = true;
    ch.fadeout = 32768;
    ch.volume_envelope_tick = ch.panning_envelope_tick = 0;
    ch.auto_vibrato_pos = 0;
    const Instrument* ins = ch.instrument;
    if (ins && ins->vibrato_sweep) {
        ch.auto_vibrato_amp = 0;
        ch.auto_vibrato_sweep = (ins->vibrato_depth << 8) / ins->vibrato_sweep;
    } else {
        ch.auto_vibrato_amp = ins ? ins->vibrato_depth << 8 : 0;
        ch.auto_vibrato_sweep = 0;
    }
}

// Releases the note. With a volume envelope it goes on past the sustain point and fades by the
// instrument's fadeout; without one it falls silent at once.
void Player::key_off(Channel& ch) {
    ch.key_on = false;
    if (!ch.instrument || !ch.instrument->volume_envelope.on) ch.volume = ch.out_volume = 0;
}

// Marks the sample to start; update_voice does so later in the same tick, when volume and pitch
// are settled. Waveform values of 4 and up let the oscillator run on across notes.
void Player::trigger(Channel& ch) {
    ch.trigger = true;
    ch.start_offset = 0;
    if (ch.vibrato_wave < 4) ch.vibrato_pos = 0;
    if (ch.tremolo_wave < 4) ch.tremolo_pos = 0;
    ch.retrig_count = 0;
    ch.tremor_pos = 0;
}

// Applies a cell's note and instrument. The instrument is taken first, since the note looks up its
// sample there. An instrument number alone resets volume and envelopes while the sample plays on;
// a note alone starts the sample but keeps volume and envelopes.
void Player::take_note(Channel& ch, int note, int instrument, bool portamento) {
    if (instrument > 0) {
        ch.instrument_number = instrument;
        ch.instrument = instrument <= int(module_.instruments.size()) ? &module_.instruments[size_t(instrument - 1)]
                                                                     : nullptr;
    }
    if (note == kNoteOff) {
        // With an instrument number the envelopes start again, released.
        key_off(ch);
        if (instrument > 0 && ch.sample) {
            reset_volume(ch);
            retrigger_envelopes(ch);
            ch.key_on = false;
        }
        return;
    }
    if (note >= 1 && note <= 96) {
        // A slide just sets the goal: the playing sample, its period and its position stay, and
        // tone_portamento moves the period on later ticks.
        if (portamento && ch.sample) {
            ch.target_period =
                note_period(module_.linear_periods, note - 1 + ch.sample->relative_note, ch.finetune);
        } else if (!ch.instrument || ch.instrument->samples.empty()) {
            ch.sample = nullptr;
            ch.cut = true;
            return;
        } else {
            const Sample* s = &ch.instrument->samples[ch.instrument->keymap[note - 1]];
            const int real = note - 1 + s->relative_note;
            // A sample's relative note can push the note out of 0 to 118; the cell's note and
            // instrument then have no further effect.
            if (real < 0 || real >= 119) return;
            ch.sample = s;
            ch.note = real;
            ch.finetune = s->finetune;
            const Cell& c = ch.cell;
            // The cell's finetune must be known before the period is computed, and row_effects
            // reaches the effect only later. 0 gives -128, 8 gives 0, 15 gives 112.
            if (c.effect == kExtended && (c.param >> 4) == kFinetune) ch.finetune = (c.param & 15) * 16 - 128;
            ch.period = ch.out_period = note_period(module_.linear_periods, real, ch.finetune);
            trigger(ch);
            // Has to follow trigger, which clears start_offset. A parameter of 0x10 starts at
            // frame 4096; 0 repeats the last offset. An offset beyond the sample's end leaves the
            // channel silent.
            if (c.effect == kOffset) {
                if (c.param) ch.offset = c.param;
                ch.start_offset = ch.offset * 256;
            }
        }
    }
    if (instrument > 0 && ch.sample) {
        reset_volume(ch);
        retrigger_envelopes(ch);
    }
}

// Handles the column's one-time commands: 0x10 to 0x50 set volume 0 to 64, the others act by high
// nibble. Slides that repeat are left to volume_column_ticks.
void Player::volume_column_tick0(Channel& ch) {
    const int v = ch.cell.volume;
    const int x = v & 15;
    switch (v >> 4) {
        case 1: case 2: case 3: case 4:
            ch.volume = ch.out_volume = v - 0x10;
            break;
        case 5:
            if (v == 0x50) ch.volume = ch.out_volume = 64;
            break;
        case 8: ch.volume = ch.out_volume = clamp_volume(ch.volume - x); break;
        case 9: ch.volume = ch.out_volume = clamp_volume(ch.volume + x); break;
        case 0xA: if (x) ch.vibrato_speed = x; break;
        case 0xB: if (x) ch.vibrato_depth = x; break;
        case 0xC: ch.panning = x << 4; break;
        case 0xF: if (x) ch.porta_speed = x << 4; break;
        default: break;
    }
}

void Player::volume_column_ticks(Channel& ch) {
    const int v = ch.cell.volume;
    const int x = v & 15;
    switch (v >> 4) {
        case 6: ch.volume = ch.out_volume = clamp_volume(ch.volume - x); break;
        case 7: ch.volume = ch.out_volume = clamp_volume(ch.volume + x); break;
        case 0xD: ch.panning = std::max(ch.panning - x, 0); break;
        case 0xE: ch.panning = std::min(ch.panning + x, 255); break;
        case 0xF: tone_portamento(ch); break;
        default: break;
    }
}

// Applies a cell on the row's first tick: note, then volume column, then effect, so a later one
// overrides the volume an earlier one set. For effects with a memory, a parameter of 0 reuses the
// last value.
void Player::row_effects(Channel& ch, const Cell& cell) {
    // A tremolo ends with its row; a tremor's silence lasts until the
    // volume is set again.
    if (ch.cell.effect == kTremolo) ch.out_volume = ch.volume;
    ch.cell = cell;
    const int eff = cell.effect, p = cell.param, x = p & 15;
    const bool vibrating = vibrates(cell);
    if (!vibrating) ch.out_period = ch.period;
    // ch.cell is stored by now, so tick_effects finds the cell at tick x.
    if (eff == kExtended && (p >> 4) == kNoteDelay && x) return;  // the whole cell waits

    const bool portamento = eff == kTonePorta || eff == kTonePortaSlide || (cell.volume >> 4) == 0xF;
    if (eff == kKeyOff && p == 0) {
        key_off(ch);
    } else {
        take_note(ch, cell.note, cell.instrument, portamento);
    }
    volume_column_tick0(ch);

    switch (eff) {
        case kPortaUp: if (p) ch.porta_up = p; break;
        case kPortaDown: if (p) ch.porta_down = p; break;
        case kTonePorta: if (p) ch.porta_speed = p; break;
        case kVibrato:
            if (p >> 4) ch.vibrato_speed = p >> 4;
            if (x) ch.vibrato_depth = x;
            break;
        case kTonePortaSlide:
        case kVibratoSlide:
        case kVolumeSlide:
            if (p) ch.volume_slide = p;
            break;
        case kTremolo:
            if (p >> 4) ch.tremolo_speed = p >> 4;
            if (x) ch.tremolo_depth = x;
            break;
        case kPanning: ch.panning = p; break;
        case kOffset: if (p) ch.offset = p; break;
        case kJump:
            // Channels run left to right, so a kBreak further right adds its row to this jump,
            // while one further left is overridden by row 0.
            jump_order_ = p;
            break_row_ = 0;
            jump_flag_ = true;
            break;
        case kVolume: ch.volume = ch.out_volume = std::min(p, 64); break;
        case kBreak: {
            // The nibbles are decimal digits: 0x32 is row 32. Beyond 63 it becomes row 0.
            const int row = (p >> 4) * 10 + x;
            break_row_ = row <= 63 ? row : 0;
            jump_flag_ = true;
            break;
        }
        case kSpeed:
            // One command serves both: below 32 it sets ticks per row, from 32 on the tempo. This
            // keeps tempo_ at 32 or more, on which the size of mix_ depends.
            if (p >= 32) {
                tempo_ = p;
            } else if (p > 0) {
                speed_ = p;
            }
            break;
        case kGlobalVolume: global_volume_ = std::min(p, 64); break;
        case kGlobalSlide: if (p) ch.global_slide = p; break;
        // Comes after take_note, which may just have reset both positions.
        case kEnvelopePosition: ch.volume_envelope_tick = ch.panning_envelope_tick = p; break;
        case kPanningSlide: if (p) ch.panning_slide = p; break;
        case kMultiRetrig:
            if (p >> 4) ch.retrig_volume = p >> 4;
            if (x) ch.retrig_interval = x;
            break;
        case kTremor: if (p) ch.tremor = p; break;
        case kExtraFine:
            if ((p >> 4) == 1) {
                if (x) ch.extra_fine_up = x;
                ch.period = ch.out_period = std::max(ch.period - ch.extra_fine_up, kMinPeriod);
            } else if ((p >> 4) == 2) {
                if (x) ch.extra_fine_down = x;
                ch.period = ch.out_period = std::min(ch.period + ch.extra_fine_down, kMaxPeriod);
            }
            break;
        case kExtended:
            switch (p >> 4) {
                case kFineUp:
                    if (x) ch.fine_up = x;
                    ch.period = ch.out_period = std::max(ch.period - ch.fine_up * 4, kMinPeriod);
                    break;
                case kFineDown:
                    if (x) ch.fine_down = x;
                    ch.period = ch.out_period = std::min(ch.period + ch.fine_down * 4, kMaxPeriod);
                    break;
                case kVibratoWave: ch.vibrato_wave = x; break;
                case kFinetune: ch.finetune = x * 16 - 128; break;
                case kPatternLoop:
                    // Loop rows and counters are per channel. For 0xE62 the first arrival sets the
                    // count to 2 and goes back, the second lowers it to 1 and goes back, the third
                    // reaches 0 and goes on: three plays.
                    if (x == 0) {
                        ch.loop_row = row_;
                    } else if (ch.loop_count == 0) {
                        ch.loop_count = x;
                        break_row_ = ch.loop_row;
                        break_flag_ = true;
                    } else if (--ch.loop_count) {
                        break_row_ = ch.loop_row;
                        break_flag_ = true;
                    }
                    break;
                case kTremoloWave: ch.tremolo_wave = x; break;
                case kFineVolumeUp:
                    if (x) ch.fine_volume_up = x;
                    ch.volume = ch.out_volume = clamp_volume(ch.volume + ch.fine_volume_up);
                    break;
                case kFineVolumeDown:
                    if (x) ch.fine_volume_down = x;
                    ch.volume = ch.out_volume = clamp_volume(ch.volume - ch.fine_volume_down);
                    break;
                case kPatternDelay:
                    if (delay_left_ == 0) pattern_delay_ = x + 1;
                    break;
                default: break;
            }
            break;
        default: break;
    }
    // A vibrato or tremolo going on holds its current offset on the first tick.
    if (vibrating) vibrato(ch, false);
    if (eff == kTremolo) tremolo(ch, false);
}

void Player::volume_slide(Channel& ch, int param) {
    const int v = (param >> 4) ? ch.volume + (param >> 4) : ch.volume - (param & 15);
    ch.volume = ch.out_volume = clamp_volume(v);
}

void Player::tone_portamento(Channel& ch) {
    if (ch.target_period <= 0) return;  // no note to slide to yet
    const double speed = ch.porta_speed * 4.0;
    if (ch.period < ch.target_period) {
        ch.period = std::min(ch.period + speed, ch.target_period);
    } else if (ch.period > ch.target_period) {
        ch.period = std::max(ch.period - speed, ch.target_period);
    }
    ch.out_period = ch.period;
}

// The offset moves in whole Amiga period steps (four units on this scale),
// so small depths lose their fraction.
void Player::vibrato(Channel& ch, bool advance) {
    // At the peak of 255 with depth 8 this is 2040 >> 7 = 15 steps, or 60 period units. ch.period
    // stays as it was, so the offsets do not add up.
    const int steps = scaled(wave_value(ch.vibrato_wave, ch.vibrato_pos, true), ch.vibrato_depth, 7);
    ch.out_period = ch.period + steps * 4;
    if (advance) ch.vibrato_pos = (ch.vibrato_pos + ch.vibrato_speed * 4) & 255;
}

void Player::tremolo(Channel& ch, bool advance) {
    const int delta = scaled(wave_value(ch.tremolo_wave, ch.tremolo_pos, false), ch.tremolo_depth, 6);
    ch.out_volume = clamp_volume(ch.volume + delta);
    if (advance) ch.tremolo_pos = (ch.tremolo_pos + ch.tremolo_speed * 4) & 255;
}

// Tremor alternates sounding for x+1 ticks and silence for y+1 ticks.
void Player::tremor(Channel& ch) {
    // tremor_pos packs two things: the top bit says sounding, the low seven count the ticks left.
    // From 0 the first call flips to sounding, and 0x21 gives 3 ticks on, then 2 off.
    bool on = ch.tremor_pos & 0x80;
    int left = (ch.tremor_pos & 0x7F) - 1;
    if (left < 0) {
        on = !on;
        left = on ? ch.tremor >> 4 : ch.tremor & 15;
    }
    ch.tremor_pos = (on ? 0x80 : 0) | left;
    ch.out_volume = on ? ch.volume : 0;
}

// Counts its own calls, so the count carries across rows until a new note resets it. Interval 3
// restarts the sample on the third call, with its volume changed as retrig_volume selects: 6 turns
// 48 into 32.
void Player::multi_retrigger(Channel& ch) {
    if (++ch.retrig_count < ch.retrig_interval) return;
    ch.retrig_count = 0;
    int v = ch.volume;
    switch (ch.retrig_volume) {
        case 1: v -= 1; break;
        case 2: v -= 2; break;
        case 3: v -= 4; break;
        case 4: v -= 8; break;
        case 5: v -= 16; break;
        case 6: v = v * 2 / 3; break;
        case 7: v >>= 1; break;
        case 9: v += 1; break;
        case 0xA: v += 2; break;
        case 0xB: v += 4; break;
        case 0xC: v += 8; break;
        case 0xD: v += 16; break;
        case 0xE: v = v * 3 / 2; break;
        case 0xF: v *= 2; break;
        default: break;
    }
    ch.volume = ch.out_volume = clamp_volume(v);
    if (ch.sample) ch.trigger = true, ch.start_offset = 0;
}

// Runs on the ticks after a row's first, and on each tick of a row repeated by a pattern delay.
void Player::tick_effects(Channel& ch) {
    volume_column_ticks(ch);
    if (vibrates(ch.cell)) vibrato(ch, true);
    const int p = ch.cell.param, x = p & 15;
    switch (ch.cell.effect) {
        case kArpeggio:
            if (p) {
                // tick_ is 0 only in a delayed repeat of the row, where a whole row is still to
                // go.
                const int step = countdown_arpeggio_ ? arpeggio_step(tick_ ? speed_ - tick_ : speed_) : tick_ % 3;
                const int semitones = step == 0 ? 0 : step == 1 ? p >> 4 : x;
                ch.out_period = shift_period(module_.linear_periods, ch.period, semitones);
            }
            break;
        case kPortaUp:
            ch.period = ch.out_period = std::max(ch.period - ch.porta_up * 4, kMinPeriod);
            break;
        case kPortaDown:
            ch.period = ch.out_period = std::min(ch.period + ch.porta_down * 4, kMaxPeriod);
            break;
        case kTonePorta: tone_portamento(ch); break;
        case kTonePortaSlide:
            tone_portamento(ch);
            volume_slide(ch, ch.volume_slide);
            break;
        case kVibratoSlide: volume_slide(ch, ch.volume_slide); break;
        case kTremolo: tremolo(ch, true); break;
        case kVolumeSlide: volume_slide(ch, ch.volume_slide); break;
        case kGlobalSlide: {
            const int g = ch.global_slide;
            global_volume_ = clamp_volume((g >> 4) ? global_volume_ + (g >> 4) : global_volume_ - (g & 15));
            break;
        }
        case kKeyOff:
            if (tick_ == p) key_off(ch);
            break;
        case kPanningSlide: {
            const int s = ch.panning_slide;
            ch.panning = std::clamp((s >> 4) ? ch.panning + (s >> 4) : ch.panning - (s & 15), 0, 255);
            break;
        }
        case kMultiRetrig: multi_retrigger(ch); break;
        case kTremor: tremor(ch); break;
        case kExtended:
            switch (p >> 4) {
                case kRetrig:
                    if (x && tick_ % x == 0 && ch.sample) {
                        ch.trigger = true;
                        ch.start_offset = 0;
                    }
                    break;
                case kNoteCut:
                    // The sample plays on silently, so a later volume command can bring it back.
                    if (tick_ == x) ch.volume = ch.out_volume = 0;
                    break;
                case kNoteDelay:
                    // The held-back cell is taken now; with x at or above the speed this tick does
                    // not come and the note is not played.
                    if (tick_ == x) {
                        take_note(ch, ch.cell.note, ch.cell.instrument, false);
                        volume_column_tick0(ch);
                    }
                    break;
                default: break;
            }
            break;
        default: break;
    }
}

// Turns a channel's state into one mixer update for this tick. A start must precede set, since set
// ignores a channel with no sample.
void Player::update_voice(Channel& ch, int index) {
    if (ch.cut) {
        mixer_.stop(index);
        ch.cut = false;
    }
    if (ch.trigger) {
        mixer_.start(index, ch.sample, ch.start_offset);
        ch.trigger = false;
    }
    ch.heard_volume = 0;
    if (!mixer_.playing(index)) return;
    const Instrument* ins = ch.instrument;

    int envelope = 64, pan_envelope = 32;
    double auto_vibrato = 0;
    if (ins) {
        if (ins->volume_envelope.on) {
            // Hold, read, then advance: the first tick of a note hears the value at position 0.
            ch.volume_envelope_tick = hold_at_sustain(ins->volume_envelope, ch.volume_envelope_tick, ch.key_on);
            envelope = envelope_value(ins->volume_envelope, ch.volume_envelope_tick);
            ch.volume_envelope_tick = advance_envelope(ins->volume_envelope, ch.volume_envelope_tick, ch.key_on);
        }
        if (ins->panning_envelope.on) {
            ch.panning_envelope_tick = hold_at_sustain(ins->panning_envelope, ch.panning_envelope_tick, ch.key_on);
            pan_envelope = envelope_value(ins->panning_envelope, ch.panning_envelope_tick);
            ch.panning_envelope_tick =
                advance_envelope(ins->panning_envelope, ch.panning_envelope_tick, ch.key_on);
        }
        // From 32768, a fadeout of 1024 reaches silence after 32 ticks.
        if (!ch.key_on) ch.fadeout = std::max(ch.fadeout - ins->fadeout, 0);
        if (ins->vibrato_depth) {
            if (ch.auto_vibrato_sweep && ch.key_on) {
                ch.auto_vibrato_amp += ch.auto_vibrato_sweep;
                if ((ch.auto_vibrato_amp >> 8) >= ins->vibrato_depth) {
                    ch.auto_vibrato_amp = ins->vibrato_depth << 8;
                    ch.auto_vibrato_sweep = 0;
                }
            }
            const int pos = ch.auto_vibrato_pos;
            int value;
            switch (ins->vibrato_type) {
                case 1: value = pos > 127 ? 64 : -64; break;
                case 2: value = (((pos >> 1) + 64) & 127) - 64; break;
                case 3: value = (((-(pos >> 1)) + 64) & 127) - 64; break;
                default: value = int(std::lround(std::sin(pos * (3.14159265358979 / 128.0)) * 64.0)); break;
            }
            // The peak of 64 at depth 8 gives 64 * 2048 / 16384 = 8 period units.
            auto_vibrato = (value * ch.auto_vibrato_amp) / 16384.0;
            ch.auto_vibrato_pos = (pos + ins->vibrato_rate) & 255;
        }
    }

    ch.heard_volume = float(ch.out_volume) / 64.0f * float(envelope) / 64.0f * float(ch.fadeout) / 32768.0f;
    const float level = ch.heard_volume * float(global_volume_) / 64.0f * kChannelGain;
    // The envelope moves the pan in proportion to the room left to the nearer edge: from 64, a
    // value of 48 adds 16 * 64 / 32 = 32, and a pan of 0 stays put.
    const int pan = std::clamp(ch.panning + (pan_envelope - 32) * (128 - std::abs(ch.panning - 128)) / 32, 0, 255);
    const float right = float(pan) / 255.0f;
    const double frequency = period_frequency(module_.linear_periods, ch.out_period + auto_vibrato);
    // The factor 2 makes up for the split, so a centred channel has about `level` on both sides.
    mixer_.set(index, frequency, level * (1.0f - right) * 2.0f, level * right * 2.0f);
}

// Advances the song by a tick without filling the buffer: effects, envelopes and positions move
// on, while samples in the mixer stand still.
void Player::skip_tick() {
    mixing_ = false;
    process_tick();
}

// Hands out the buffered tick in pieces of whatever size is asked and computes the next one as
// soon as the last frame is taken, so a call may span ticks or end inside one.
void Player::render(int16_t* out, size_t frames) {
    while (frames > 0) {
        const size_t n = std::min(frames, size_t(tick_frames_ - tick_used_));
        const int32_t* src = mix_.data() + 2 * tick_used_;
        for (size_t i = 0; i < 2 * n; ++i) out[i] = int16_t(std::clamp(src[i], -32768, 32767));
        out += 2 * n;
        frames -= n;
        tick_used_ += int(n);
        if (tick_used_ == tick_frames_) process_tick();
    }
}

}  // namespace kestrin::xm
