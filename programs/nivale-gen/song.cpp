#include "programs/nivale-gen/song.h"

#include <sstream>
#include <stdexcept>

#include "programs/nivale-gen/imath.h"

namespace gen {

namespace {

enum Channel { kLead, kEcho, kArp, kBass, kKick, kSnare, kHat, kPad, kChannels };
enum Instrument {
    kInstrumentLead = 1,
    kInstrumentPluck,
    kInstrumentBass,
    kInstrumentKick,
    kInstrumentSnare,
    kInstrumentHat,
    kInstrumentPad,
};

// ---------------------------------------------------------------- samples

// One cycle of 64 samples is C-3 at the player's base rate; a relative note
// of +12 makes note C-4 sound at C-4.
constexpr int kCycle = 64;

XmInstrument cycle_instrument(const char* name, int (*wave)(int phase)) {
    XmInstrument in;
    in.name = name;
    for (int i = 0; i < kCycle; ++i) in.sample.push_back(int16_t(wave(i * (kTurn / kCycle))));
    in.loop_start = 0;
    in.loop_length = kCycle;
    in.relative_note = 12;
    return in;
}

// Lead: a square with its edges softened by the third harmonic's sine.
int lead_wave(int a) {
    const int square = (a % kTurn) < kTurn / 2 ? 16000 : -16000;
    return clamp(square / 2 + isin(a) / 2 + isin(3 * a) / 5, -32000, 32000);
}
// Pluck: triangle with a touch of the octave.
int pluck_wave(int a) {
    const int p = a % kTurn;
    const int tri = p < kTurn / 2 ? -30000 + p * 60000 / (kTurn / 2) : 30000 - (p - kTurn / 2) * 60000 / (kTurn / 2);
    return clamp(tri * 3 / 4 + isin(2 * a) / 4, -32000, 32000);
}
// Bass: a sawtooth with its highest partials taken off.
int bass_wave(int a) {
    int v = 0;
    for (int h = 1; h <= 6; ++h) v += isin(h * a) / h;
    return clamp(v * 3 / 5, -32000, 32000);
}

// Pad: two sawtooths 64 and 65 cycles in one 4096-sample loop, a slow chorus.
XmInstrument pad_instrument() {
    XmInstrument in;
    in.name = "pad";
    const int n = 64 * kCycle;
    for (int i = 0; i < n; ++i) {
        int v = 0;
        for (int h = 1; h <= 4; ++h) {
            v += isin(int(int64_t(i) * 64 * h * kTurn / n)) / (2 * h);
            v += isin(int(int64_t(i) * 65 * h * kTurn / n)) / (2 * h);
        }
        in.sample.push_back(int16_t(clamp(v * 2 / 3, -32000, 32000)));
    }
    in.loop_start = 0;
    in.loop_length = n;
    in.relative_note = 12;
    in.volume = 40;
    in.envelope = {{0, 0}, {24, 48}, {48, 64}, {80, 56}, {140, 0}};
    in.sustain_point = 3;
    in.fadeout = 600;
    return in;
}

// Drums are made at twice the base rate and played at C-5.
constexpr int kDrumRate = 16726;

XmInstrument kick_instrument() {
    XmInstrument in;
    in.name = "kick";
    const int n = kDrumRate / 4;
    int64_t phase = 0;  // in 1/4096 turns, 16.16 fixed point
    for (int i = 0; i < n; ++i) {
        const int64_t left = n - i;                          // falls to 0
        const int freq = 45 + int(110 * left * left / (int64_t(n) * n));  // Hz
        phase += (int64_t(freq) * kTurn << 16) / kDrumRate;
        const int env = int(32000 * left / n);
        int v = int(int64_t(isin(int(phase >> 16))) * env / 32767);
        if (i < 40) v += (40 - i) * 300;  // the click of the beater
        in.sample.push_back(int16_t(clamp(v, -32000, 32000)));
    }
    in.relative_note = 0;
    return in;
}

XmInstrument snare_instrument() {
    XmInstrument in;
    in.name = "snare";
    const int n = kDrumRate / 5;
    Rand r(0x5eed5a1e);
    int64_t phase = 0;
    for (int i = 0; i < n; ++i) {
        const int64_t left = n - i;
        const int env = int(32000 * left * left / (int64_t(n) * n));
        phase += (int64_t(190) * kTurn << 16) / kDrumRate;
        const int noise = r.range(-32000, 32000);
        const int body = isin(int(phase >> 16));
        const int v = int((int64_t(noise) * 2 / 3 + body / 2) * env / 32767);
        in.sample.push_back(int16_t(clamp(v, -32000, 32000)));
    }
    return in;
}

XmInstrument hat_instrument() {
    XmInstrument in;
    in.name = "hat";
    const int n = kDrumRate / 16;
    Rand r(0x0a7ba7);
    int prev = 0;
    for (int i = 0; i < n; ++i) {
        const int noise = r.range(-32000, 32000);
        const int hp = (noise - prev) / 2;  // keep only the hiss
        prev = noise;
        const int64_t left = n - i;
        in.sample.push_back(int16_t(clamp(int(hp * left * left / (int64_t(n) * n)), -32000, 32000)));
    }
    in.volume = 40;
    return in;
}

std::vector<XmInstrument> instruments() {
    std::vector<XmInstrument> v;
    XmInstrument lead = cycle_instrument("lead", lead_wave);
    lead.volume = 44;
    lead.envelope = {{0, 64}, {8, 52}, {30, 40}, {60, 0}};
    lead.sustain_point = 2;
    lead.fadeout = 1200;
    v.push_back(lead);
    XmInstrument pluck = cycle_instrument("pluck", pluck_wave);
    pluck.volume = 36;
    pluck.envelope = {{0, 64}, {6, 30}, {20, 8}, {40, 0}};
    v.push_back(pluck);
    XmInstrument bass = cycle_instrument("bass", bass_wave);
    bass.volume = 56;
    bass.relative_note = 0;  // notes are written an octave up
    bass.envelope = {{0, 64}, {10, 44}, {40, 30}, {70, 0}};
    bass.sustain_point = 2;
    bass.fadeout = 2000;
    v.push_back(bass);
    v.push_back(kick_instrument());
    v.push_back(snare_instrument());
    v.push_back(hat_instrument());
    v.push_back(pad_instrument());
    return v;
}

// ---------------------------------------------------------------- notes

// "A4" -> XM note number (C-0 is 1); "C#5" has a sharp.
int note(const std::string& s) {
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (s.size() < 2 || s[0] < 'A' || s[0] > 'G') throw std::invalid_argument("note: " + s);
    int n = base[s[0] - 'A'];
    size_t i = 1;
    if (s[i] == '#') {
        ++n;
        ++i;
    }
    return (s[i] - '0') * 12 + n + 1;
}

// A line of 16 tokens per bar: a note, "." for nothing, "^" for key off.
void put_line(XmPattern& p, int channel, int instrument, const std::string& line, int transpose = 0, int vol = 0) {
    std::istringstream in(line);
    std::string tok;
    int row = 0;
    while (in >> tok && row < p.rows) {
        XmCell& c = p.at(row, channel);
        if (tok == "^") {
            c.note = 97;
        } else if (tok != ".") {
            c.note = uint8_t(note(tok) + transpose);
            c.instrument = uint8_t(instrument);
            if (vol) c.volume = uint8_t(0x10 + vol);
        }
        ++row;
    }
}

struct Chord {
    int root;   // semitone above C
    bool minor;
};

// Am F C G and F G Em Am, one chord per bar of 16 rows.
const Chord kVerse[4] = {{9, true}, {5, false}, {0, false}, {7, false}};
const Chord kChorus[4] = {{5, false}, {7, false}, {4, true}, {9, true}};

const char* kMelodyA =
    "E5 . . . A4 . . . C5 . B4 . A4 . E4 . "
    "F4 . A4 . C5 . . . A4 . . . G4 . F4 . "
    "E4 . G4 . C5 . . . E5 . D5 . C5 . . . "
    "D5 . . . B4 . . . G4 . . . ^ . . . ";
const char* kMelodyB =
    "A5 . . . G5 . F5 . E5 . . . C5 . . . "
    "D5 . . . B4 . D5 . G5 . . . F5 . E5 . "
    "E5 . . . B4 . . . G4 . B4 . E5 . . . "
    "A4 . . . . . . . . . . . ^ . . . ";

struct Section {
    const Chord* chords;
    const char* melody;  // null: no lead
    int melody_shift;    // semitones
    bool arp, bass, kick, snare, hats, pad;
    int drum_density;    // 0 normal, 1 half time, 2 snare roll build-up
    int volume;          // 64 full; the outro fades
};

void chord_notes(const Chord& c, int octave, int out[3]) {
    const int base = octave * 12 + c.root + 1;
    out[0] = base;
    out[1] = base + (c.minor ? 3 : 4);
    out[2] = base + 7;
}

int scaled(int vol, int section_volume) { return clamp(vol * section_volume / 64, 1, 64); }

XmPattern make_pattern(const Section& s, int order) {
    XmPattern p(kSongRows, kChannels);
    const int V = s.volume;
    if (s.melody) {
        put_line(p, kLead, kInstrumentLead, s.melody, s.melody_shift, scaled(56, V));
        // The echo: the melody three rows late and softer, panned apart by
        // the player's default stereo spread.
        std::string late = ". . . " + std::string(s.melody);
        put_line(p, kEcho, kInstrumentLead, late, s.melody_shift, scaled(22, V));
    }
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& c = s.chords[bar];
        int tri[3];
        chord_notes(c, 4, tri);
        for (int r = 0; r < 16; ++r) {
            const int row = bar * 16 + r;
            if (s.arp && r % 2 == 0) {
                XmCell& a = p.at(row, kArp);
                // Up the chord and back, an octave higher every other bar.
                static const int walk[8] = {0, 1, 2, 1, 0, 2, 1, 2};
                a.note = uint8_t(tri[walk[(r / 2) % 8]] + ((bar + order) % 2 ? 12 : 0));
                a.instrument = kInstrumentPluck;
                a.volume = uint8_t(0x10 + scaled(r % 4 == 0 ? 48 : 34, V));
            }
            if (s.bass) {
                static const int bass_rows[] = {0, 3, 6, 8, 10, 12, 14};
                for (int br : bass_rows)
                    if (br == r) {
                        XmCell& b = p.at(row, kBass);
                        b.note = uint8_t(3 * 12 + c.root + 1 + ((r == 6 || r == 12) ? 12 : 0));
                        b.instrument = kInstrumentBass;
                        b.volume = uint8_t(0x10 + scaled(r == 0 ? 64 : 48, V));
                    }
            }
            if (s.pad && r == 0) {
                XmCell& d = p.at(row, kPad);
                d.note = uint8_t(tri[0]);
                d.instrument = kInstrumentPad;
                d.volume = uint8_t(0x10 + scaled(44, V));
                d.effect = 0x00;  // arpeggio over the chord's third and fifth
                d.param = c.minor ? 0x37 : 0x47;
            } else if (s.pad) {
                // Arpeggio lasts one row: repeat it to keep the chord ringing.
                p.at(row, kPad).param = c.minor ? 0x37 : 0x47;
            }
            const bool half = s.drum_density == 1;
            if (s.kick && (half ? r % 8 == 0 : r % 4 == 0)) {
                XmCell& k = p.at(row, kKick);
                k.note = uint8_t(note("C5"));
                k.instrument = kInstrumentKick;
                k.volume = uint8_t(0x10 + scaled(64, V));
            }
            if (s.snare) {
                const bool hit = half ? r == 8 : r % 8 == 4;
                // Build-up: eighths in the first half, sixteenths in the last bar.
                const bool roll = s.drum_density == 2 && ((bar >= 2 && r % 2 == 0) || bar == 3);
                if (hit || roll) {
                    XmCell& n = p.at(row, kSnare);
                    n.note = uint8_t(note("C5"));
                    n.instrument = kInstrumentSnare;
                    n.volume = uint8_t(0x10 + scaled(hit ? 56 : 20 + bar * 6 + r, V));
                }
            }
            if (s.hats && r % 2 == 0) {
                XmCell& h = p.at(row, kHat);
                h.note = uint8_t(note(r % 4 == 2 ? "C5" : "D5"));
                h.instrument = kInstrumentHat;
                h.volume = uint8_t(0x10 + scaled(r % 4 == 2 ? 48 : 26, V));
            }
        }
    }
    return p;
}

}  // namespace

XmSong make_song() {
    XmSong song;
    song.name = "nivale";
    song.channels = kChannels;
    song.speed = kSongSpeed;
    song.bpm = kSongBpm;

    // melody, shift, arp, bass, kick, snare, hats, pad, density, volume
    const Section sections[kSongOrders] = {
        {kVerse, nullptr, 0, true, false, false, false, false, true, 0, 64},    // 0 intro
        {kVerse, nullptr, 0, true, false, false, false, true, true, 0, 64},     // 1 hats come in
        {kVerse, nullptr, 0, true, true, true, false, true, true, 0, 64},       // 2 groove
        {kVerse, nullptr, 0, true, true, true, true, true, true, 0, 64},        // 3
        {kChorus, nullptr, 0, true, true, true, true, true, true, 0, 64},       // 4
        {kChorus, nullptr, 0, true, true, false, false, false, true, 0, 64},    // 5 break
        {kVerse, kMelodyA, 0, true, true, true, true, true, true, 0, 64},       // 6 lead
        {kVerse, kMelodyA, 0, true, true, true, true, true, true, 0, 64},       // 7
        {kChorus, kMelodyB, 0, true, true, true, true, true, true, 0, 64},      // 8
        {kChorus, kMelodyB, 0, true, true, true, true, true, true, 0, 64},      // 9
        {kVerse, kMelodyA, 12, true, true, true, true, true, true, 0, 64},      // 10 octave up
        {kChorus, kMelodyB, 0, true, true, true, true, true, true, 0, 64},      // 11
        {kVerse, nullptr, 0, true, true, true, true, true, true, 1, 64},        // 12 half time
        {kChorus, nullptr, 0, true, true, true, true, false, true, 2, 64},      // 13 build-up
        {kVerse, kMelodyA, 12, true, true, true, true, true, true, 0, 64},      // 14 finale
        {kChorus, kMelodyB, 0, true, true, true, true, true, true, 0, 64},      // 15
        {kVerse, kMelodyA, 0, true, true, false, false, false, true, 0, 40},    // 16 outro
    };
    for (int i = 0; i < kSongOrders; ++i) {
        song.patterns.push_back(make_pattern(sections[i], i));
        song.orders.push_back(uint8_t(i));
    }
    song.instruments = instruments();
    return song;
}

}  // namespace gen
