// What a song does, tick by tick, as a renderer mixes it: the notes that
// start (channel, instrument, note), each channel's volume as heard and the
// song's global volume, and where the tick lies in its row. A renderer
// records them as it renders (SongEvents); an output reads them at the frame
// being heard (HeardSong), the same frame its position comes from. Both
// renderers find note starts by the one rule below, from the pattern cells
// at the place they play, so that the same song gives the same events.
// Header only, portable, nothing allocated once built.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kit::music {

constexpr int kEventChannels = 64;
constexpr int kEventInstruments = 128;
constexpr int kEventNotes = 96;

// One pattern cell as an XM file writes it.
struct EventCell {
    uint8_t note;        // 1 ... 96, 97 key off, 0 none
    uint8_t instrument;  // 1-based, 0 none
    uint8_t volume;      // volume column byte
    uint8_t effect;
    uint8_t param;
};

// The tick of its row on which `cell` starts a note: 0, or the delay of a
// note delay (EDx); -1 when it starts none (no note, a key off, or a tone
// portamento by the effect 3xx, 5xy or the volume column's Mx, which slides
// the note playing instead).
inline int note_start_tick(const EventCell& cell) {
    if (cell.note < 1 || cell.note > kEventNotes) return -1;
    if (cell.effect == 0x3 || cell.effect == 0x5 || (cell.volume >> 4) == 0xF) return -1;
    if (cell.effect == 0xE && (cell.param >> 4) == 0xD) return cell.param & 15;
    return 0;
}

struct NoteEvent {
    int64_t frame;  // first frame of the tick it starts on; below 0 before a jump's first frame
    uint32_t order, row;
    uint8_t tick;
    uint8_t channel;     // 0-based
    uint8_t instrument;  // 1-based; 0 when the channel has had none
    uint8_t note;        // 1 ... 96 (1 = C-0)
};

// One tick as mixed.
struct TickEvents {
    uint64_t frame = 0;   // first frame
    uint32_t frames = 0;  // frames in the tick
    uint32_t order = 0, row = 0, rows = 0;  // rows: of the pattern played
    uint16_t tick = 0, speed = 1;           // tick within the row's play, ticks per row
    uint8_t global = 64;                    // 0 ... 64
    uint8_t channels = 0;
    float volume[kEventChannels] = {};  // 0 ... 1, after volume column, envelope and fade
};

class SongEvents {
public:
    static constexpr int kTicks = 256;
    static constexpr int kNotes = 4096;

    explicit SongEvents(int rate = 44100) : rate_(rate) {}

    int rate() const { return rate_; }
    // Counts the jumps (seeks): events of an older epoch are gone.
    uint32_t epoch() const { return epoch_; }

    // The song jumped: every event is forgotten, and the channels' instruments.
    void restart() {
        ++epoch_;
        tick_count_ = 0;
        note_serial_ = 0;
        std::memset(instrument_, 0, sizeof instrument_);
    }

    // A tick begins: `tick` filled in but for its notes. `cells` is the row
    // played (tick.channels cells), null for none; notes start from it only
    // on the row's first play (`first_play`).
    void begin_tick(const TickEvents& tick, const EventCell* cells, bool first_play) {
        ticks_[tick_count_ % kTicks] = tick;
        ++tick_count_;
        if (!cells || !first_play) return;
        for (int c = 0; c < tick.channels && c < kEventChannels; ++c) {
            const EventCell& cell = cells[c];
            if (tick.tick == 0 && cell.instrument) instrument_[c] = cell.instrument;
            if (note_start_tick(cell) != int(tick.tick) || int(tick.tick) >= tick.speed) continue;
            notes_[note_serial_ % kNotes] =
                NoteEvent{int64_t(tick.frame), tick.order, tick.row, uint8_t(tick.tick), uint8_t(c), instrument_[c], cell.note};
            ++note_serial_;
        }
    }

    // After a jump: the notes straight play would have heard before the new
    // place, `before[i]` frames before it (which is now, frame `now`), and
    // the instruments the channels had there.
    void prime(const NoteEvent* notes, const uint64_t* before, int count, const uint8_t* instruments, uint64_t now) {
        for (int i = 0; i < count; ++i) {
            NoteEvent n = notes[i];
            n.frame = int64_t(now) - int64_t(before[i]);
            notes_[note_serial_ % kNotes] = n;
            ++note_serial_;
        }
        std::memcpy(instrument_, instruments, sizeof instrument_);
    }
    uint8_t channel_instrument(int c) const { return instrument_[c]; }

    uint64_t note_count() const { return note_serial_; }
    // Notes `serial` on are kept from oldest_note() on.
    uint64_t oldest_note() const { return note_serial_ > kNotes ? note_serial_ - kNotes : 0; }
    const NoteEvent& note(uint64_t serial) const { return notes_[serial % kNotes]; }

    // The tick frame `frame` lies in, or null before the first kept.
    const TickEvents* tick_at(uint64_t frame) const {
        const uint64_t kept = tick_count_ < kTicks ? tick_count_ : kTicks;
        const TickEvents* found = nullptr;
        for (uint64_t i = 0; i < kept; ++i) {
            const TickEvents& t = ticks_[(tick_count_ - 1 - i) % kTicks];
            found = &t;
            if (t.frame <= frame) return &t;
        }
        return found;
    }

private:
    int rate_;
    uint32_t epoch_ = 0;
    uint64_t tick_count_ = 0;
    uint64_t note_serial_ = 0;
    uint8_t instrument_[kEventChannels] = {};
    TickEvents ticks_[kTicks];
    NoteEvent notes_[kNotes] = {};
};

// The song at the frame being heard, as an output last saw it: advance()
// takes in the events up to that frame (under whatever lock guards the
// renderer), and the answers after need no lock.
class HeardSong {
public:
    HeardSong() { clear(); }

    // Nothing heard: no song, or not yet playing.
    void clear() {
        heard_ = false;
        source_ = nullptr;
        epoch_ = ~0u;
        next_note_ = 0;
        now_ = TickEvents{};
        frame_ = 0;
        forget_notes();
    }

    void advance(const SongEvents* events, uint64_t frame) {
        if (!events) {
            clear();
            return;
        }
        if (events != source_ || events->epoch() != epoch_) {
            source_ = events;
            epoch_ = events->epoch();
            next_note_ = 0;
            forget_notes();
        }
        rate_ = events->rate();
        if (next_note_ < events->oldest_note()) next_note_ = events->oldest_note();
        for (; next_note_ < events->note_count(); ++next_note_) {
            const NoteEvent& n = events->note(next_note_);
            if (n.frame > int64_t(frame)) break;
            const int c = n.channel;
            any_[c] = n.frame;
            by_instrument_[c][n.instrument] = n.frame;
            by_note_[c][n.note] = n.frame;
        }
        const TickEvents* t = events->tick_at(frame);
        heard_ = t != nullptr;
        if (t) now_ = *t;
        frame_ = frame;
    }

    // Seconds since channel `channel` (1-based) started a note, of
    // instrument `instrument` when not 0, or note `note` when not 0
    // (instrument first when both are given); negative for none heard.
    double since_note(int channel, int instrument, int note) const {
        if (channel < 1 || channel > kEventChannels || instrument < 0 || instrument > kEventInstruments || note < 0 ||
            note > kEventNotes)
            return -1;
        const int c = channel - 1;
        const int64_t at = instrument ? by_instrument_[c][instrument] : note ? by_note_[c][note] : any_[c];
        if (at == kNever || at > int64_t(frame_) || rate_ <= 0) return -1;
        return double(int64_t(frame_) - at) / double(rate_);
    }
    // Channel `channel`'s volume as heard, 0 ... 1 (0 for a channel the song lacks).
    double volume(int channel) const {
        if (!heard_ || channel < 1 || channel > now_.channels) return 0;
        return now_.volume[channel - 1];
    }
    double global_volume() const { return heard_ ? now_.global / 64.0 : 0; }
    // The row within the pattern (rows 0), or within a beat of `rows` rows,
    // plus the fraction of the row heard: ticks and the part of the tick.
    double beat(int rows) const {
        if (!heard_) return 0;
        const uint64_t into = frame_ > now_.frame ? frame_ - now_.frame : 0;
        double part = now_.frames ? double(into < now_.frames ? into : now_.frames) / double(now_.frames) : 0;
        double fraction = (double(now_.tick) + part) / double(now_.speed ? now_.speed : 1);
        if (fraction > kBelowOne) fraction = kBelowOne;
        const uint32_t row = rows > 0 ? now_.row % uint32_t(rows) : now_.row;
        return double(row) + fraction;
    }
    // The answers by kind, as a music layer is asked them.
    enum Kind { kSinceNote, kVolume, kGlobal, kBeat };
    double answer(int kind, int channel, int instrument, int note, int rows) const {
        switch (kind) {
            case kSinceNote: return since_note(channel, instrument, note);
            case kVolume: return volume(channel);
            case kGlobal: return global_volume();
            case kBeat: return beat(rows);
        }
        return 0;
    }
    // The answer of a song that does not play.
    static double silence(int kind) { return kind == kSinceNote ? -1 : 0; }

    bool heard() const { return heard_; }
    const TickEvents& tick() const { return now_; }

private:
    static constexpr int64_t kNever = INT64_MIN;
    static constexpr double kBelowOne = 0.999999;

    void forget_notes() {
        for (int c = 0; c < kEventChannels; ++c) {
            any_[c] = kNever;
            for (int64_t& f : by_instrument_[c]) f = kNever;
            for (int64_t& f : by_note_[c]) f = kNever;
        }
    }

    bool heard_ = false;
    const SongEvents* source_ = nullptr;  // the renderer's events last taken in
    uint32_t epoch_ = ~0u;
    int rate_ = 44100;
    uint64_t next_note_ = 0;
    uint64_t frame_ = 0;
    TickEvents now_;
    int64_t any_[kEventChannels];
    int64_t by_instrument_[kEventChannels][kEventInstruments + 1];
    int64_t by_note_[kEventChannels][kEventNotes + 1];
};

}  // namespace kit::music
