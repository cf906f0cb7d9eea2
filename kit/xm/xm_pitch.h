// Note periods and playback frequencies in both of the format's pitch
// systems. Periods are on FastTracker 2's scale: 64 units per semitone in
// the linear system, four times the Amiga hardware period in the other.
#pragma once

namespace kestrin::xm {

// Period of `note` (0 = C-0, relative note already added) with `finetune`
// (-128 ... 127, 128 = one semitone).
double note_period(bool linear, int note, int finetune);

// Period `semitones` above `period` (used by arpeggio).
double shift_period(bool linear, double period, int semitones);

// Playback frequency in Hz of a period; C-4 with no finetune is 8363 Hz.
double period_frequency(bool linear, double period);

}  // namespace kestrin::xm
