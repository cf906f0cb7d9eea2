/*
 * Parses an XM file image into a Module. load_module checks the fixed header, then passes one
 * running offset to load_patterns and on to load_instruments, because the blocks follow one
 * another and the start of the next is known only from the sizes in the one before. Reader carries
 * a sticky error flag, so code reads a group of fields and tests bad() once afterwards. Counts,
 * keymap entries and loop bounds are checked or clamped here, since the player and mixer index
 * with them directly.
 */
#include "kit/xm/xm_module.h"

#include <algorithm>
#include <cstring>

namespace kestrin::xm {

namespace {

constexpr char kMagic[] = "Extended Module: ";
constexpr size_t kMagicLength = sizeof kMagic - 1;
constexpr int kMaxPatterns = 256;
constexpr int kMaxInstruments = 128;
constexpr int kMaxSamplesPerInstrument = 16;
constexpr int kMaxRows = 256;

// Little-endian reads at absolute offsets; every read is checked against the
// file's end and a failed one sets `bad` instead of reading past it.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Compares with size_ - offset rather than adding, so a huge count from the file cannot
    // overflow the sum.
    bool has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
    size_t size() const { return size_; }
    // Unchecked: callers here test the range with has() first.
    const uint8_t* at(size_t offset) const { return data_ + offset; }

    uint8_t u8(size_t offset) {
        if (!has(offset, 1)) return fail();
        return data_[offset];
    }
    uint16_t u16(size_t offset) {
        if (!has(offset, 2)) return fail();
        return uint16_t(data_[offset] | data_[offset + 1] << 8);
    }
    uint32_t u32(size_t offset) {
        if (!has(offset, 4)) return fail();
        return uint32_t(data_[offset]) | uint32_t(data_[offset + 1]) << 8 | uint32_t(data_[offset + 2]) << 16 |
               uint32_t(data_[offset + 3]) << 24;
    }
    std::string text(size_t offset, size_t count) {
        if (!has(offset, count)) {
            fail();
            return {};
        }
        std::string s(reinterpret_cast<const char*>(data_ + offset), count);
        // Cuts the fixed-width field at its first NUL; a field without one keeps its full width.
        s.resize(std::strlen(s.c_str()));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    bool bad() const { return bad_; }

private:
    uint8_t fail() {
        bad_ = true;
        return 0;
    }
    const uint8_t* data_;
    size_t size_;
    bool bad_ = false;
};

bool refuse(std::string& reason, std::string why) {
    reason = std::move(why);
    return false;
}

// Unpacks `count` patterns from `offset` on and leaves `offset` behind the last one, where the
// instruments begin.
bool load_patterns(Reader& in, size_t& offset, int count, int channels, std::vector<Pattern>& patterns,
                   std::string& reason) {
    patterns.resize(size_t(count));
    for (int p = 0; p < count; ++p) {
        const std::string which = "pattern " + std::to_string(p);
        const uint32_t header = in.u32(offset);
        const int packing = in.u8(offset + 4);
        const int rows = in.u16(offset + 5);
        const uint32_t packed = in.u16(offset + 7);
        if (in.bad()) return refuse(reason, "the file ends inside the header of " + which);
        if (header < 9) return refuse(reason, "the header of " + which + " is too short");
        if (packing != 0) return refuse(reason, which + " uses an unknown packing");
        if (rows < 1 || rows > kMaxRows) return refuse(reason, which + " has " + std::to_string(rows) + " rows");
        // Steps by the stated header size, not by the 9 bytes read, so a longer header is skipped
        // whole.
        offset += header;
        if (!in.has(offset, packed)) return refuse(reason, "the file ends inside the data of " + which);
        Pattern& pat = patterns[size_t(p)];
        pat.rows = rows;
        // Cells start out empty, so a pattern with no packed data, or with data that ends between
        // two cells, keeps blank cells for the rest.
        pat.cells.assign(size_t(rows) * size_t(channels), Cell{});
        // Packed cells: a byte with the top bit set says which fields follow;
        // otherwise it is the note and all five fields are present.
        const uint8_t* src = in.at(offset);
        size_t i = 0;
        for (Cell& cell : pat.cells) {
            if (i >= packed) break;
            uint8_t flags = src[i];
            // 0x83, for example, is followed by just a note and an instrument, and 0x80 alone is
            // an empty cell.
            if (flags & 0x80) {
                ++i;
            } else {
                // `i` stays put here, because this byte is itself the note that the loop below
                // reads first.
                flags = 0x1F;
            }
            uint8_t* fields[5] = {&cell.note, &cell.instrument, &cell.volume, &cell.effect, &cell.param};
            for (int f = 0; f < 5; ++f) {
                if (!(flags & (1 << f))) continue;
                if (i >= packed) return refuse(reason, "the cells of " + which + " run past its data");
                *fields[f] = src[i++];
            }
            // Later code takes a note up to 96 as a keymap index plus one and 97 as key-off, so
            // larger values become no note; the cell's other fields stay.
            if (cell.note > kNoteOff) cell.note = 0;
        }
        offset += packed;
    }
    return true;
}

// Reads the 12 point slots, whatever the count, as pairs of 16-bit tick and value. In `type`, bit
// 0 is on, bit 1 sustain and bit 2 loop; a sustain or loop whose point index is out of range is
// turned off.
void read_envelope(Reader& in, size_t points_at, int count, size_t settings_at, int type, Envelope& env) {
    env.count = std::min(count, 12);
    for (int i = 0; i < 12; ++i) {
        env.points[i].tick = in.u16(points_at + size_t(i) * 4);
        env.points[i].value = std::min<int>(in.u16(points_at + size_t(i) * 4 + 2), 64);
    }
    env.sustain = in.u8(settings_at);
    env.loop_start = in.u8(settings_at + 1);
    env.loop_end = in.u8(settings_at + 2);
    env.on = (type & 1) && env.count > 0;
    env.sustain_on = (type & 2) && env.sustain < env.count;
    env.loop_on = (type & 4) && env.loop_start < env.count && env.loop_end < env.count && env.loop_start <= env.loop_end;
    // Ticks must rise; a damaged envelope is cut where they stop rising.
    for (int i = 1; i < env.count; ++i) {
        // Ticks 0, 10, 10, 20 leave two points. The strict rise lets envelope_value divide by the
        // distance between neighbours.
        if (env.points[i].tick <= env.points[i - 1].tick) {
            env.count = i;
            break;
        }
    }
    // The cut may have removed points that passed the range tests above.
    if (env.sustain >= env.count) env.sustain_on = false;
    if (env.loop_end >= env.count || env.loop_start >= env.count) env.loop_on = false;
}

// Decodes delta-coded sample bytes into values on a 16-bit scale and lays
// out the guard values the mixer reads past the end.
void decode_sample(const uint8_t* src, bool wide, Sample& s) {
    const int frames = s.length;
    // The two extra values stay 0 for a sample without a loop, so interpolation at its end runs
    // towards silence.
    s.data.assign(size_t(frames) + 2, 0);
    if (wide) {
        int16_t v = 0;
        for (int i = 0; i < frames; ++i) {
            // The sum is meant to wrap: in the 8-bit branch, 100 plus a delta of 100 becomes -56.
            v = int16_t(v + int16_t(src[2 * i] | src[2 * i + 1] << 8));
            s.data[size_t(i)] = v;
        }
    } else {
        int8_t v = 0;
        for (int i = 0; i < frames; ++i) {
            v = int8_t(v + int8_t(src[i]));
            s.data[size_t(i)] = int16_t(v * 256);
        }
    }
    if (s.loop == LoopType::kForward) {
        // The frame heard after the last one is the loop's first, so interpolation across the seam
        // stays continuous.
        s.data[size_t(frames)] = s.data[size_t(s.loop_start)];
    } else if (s.loop == LoopType::kPingPong) {
        // The bounce turns round at the last frame, which is therefore repeated.
        s.data[size_t(frames)] = s.data[size_t(frames - 1)];
    }
}

bool load_instruments(Reader& in, size_t& offset, int count, std::vector<Instrument>& instruments,
                      std::string& reason) {
    instruments.resize(size_t(count));
    for (int n = 0; n < count; ++n) {
        const std::string which = "instrument " + std::to_string(n + 1);
        Instrument& ins = instruments[size_t(n)];
        const size_t start = offset;
        const uint32_t header = in.u32(start);
        ins.name = in.text(start + 4, 22);
        const int samples = in.u16(start + 27);
        if (in.bad()) return refuse(reason, "the file ends inside the header of " + which);
        if (header < 29) return refuse(reason, "the header of " + which + " is too short");
        if (samples > kMaxSamplesPerInstrument)
            return refuse(reason, which + " has " + std::to_string(samples) + " samples");
        if (!in.has(start, header)) return refuse(reason, "the file ends inside the header of " + which);
        offset = start + header;
        // An instrument without samples ends here, so its header need not hold the fields read
        // below.
        if (samples == 0) continue;

        const uint32_t sample_header = in.u32(start + 29);
        for (int k = 0; k < 96; ++k) ins.keymap[k] = in.u8(start + 33 + size_t(k));
        const int vol_points = in.u8(start + 225);
        const int pan_points = in.u8(start + 226);
        read_envelope(in, start + 129, vol_points, start + 227, in.u8(start + 233), ins.volume_envelope);
        read_envelope(in, start + 177, pan_points, start + 230, in.u8(start + 234), ins.panning_envelope);
        ins.vibrato_type = in.u8(start + 235);
        ins.vibrato_sweep = in.u8(start + 236);
        ins.vibrato_depth = in.u8(start + 237);
        ins.vibrato_rate = in.u8(start + 238);
        ins.fadeout = in.u16(start + 239);
        if (in.bad()) return refuse(reason, "the file ends inside the header of " + which);
        if (sample_header < 18 || sample_header > 1024)
            return refuse(reason, which + " gives a sample header size of " + std::to_string(sample_header));
        // take_note in the player indexes `samples` with these entries unchecked.
        for (uint8_t& k : ins.keymap)
            if (k >= samples) k = 0;

        // Kept from the first pass for the second: the stored size can exceed what s.length covers
        // once a loop has trimmed it, yet `offset` must advance by the full size.
        struct Raw {
            uint32_t bytes;
            bool wide;
        };
        Raw raw[kMaxSamplesPerInstrument];
        ins.samples.resize(size_t(samples));
        // Two passes, as the instrument's sample headers come together and their data follows in
        // the same order.
        for (int k = 0; k < samples; ++k) {
            Sample& s = ins.samples[size_t(k)];
            const size_t h = offset;
            const uint32_t bytes = in.u32(h);
            uint32_t loop_start = in.u32(h + 4);
            uint32_t loop_length = in.u32(h + 8);
            s.volume = std::min<int>(in.u8(h + 12), 64);
            s.finetune = int8_t(in.u8(h + 13));
            const int type = in.u8(h + 14);
            s.panning = in.u8(h + 15);
            s.relative_note = int8_t(in.u8(h + 16));
            if (sample_header >= 40) s.name = in.text(h + 18, 22);
            if (in.bad()) return refuse(reason, "the file ends inside the sample headers of " + which);
            offset += sample_header;
            const bool wide = type & 0x10;
            raw[k] = Raw{bytes, wide};
            uint32_t frames = wide ? bytes / 2 : bytes;
            // Loop points are stored in bytes; 16-bit samples need them in frames.
            if (wide) {
                loop_start /= 2;
                loop_length /= 2;
            }
            const int loop = type & 3;
            // A loop that is empty or starts beyond the data is dropped, and the sample plays
            // once.
            if (loop != 0 && loop_length > 0 && loop_start < frames) {
                // With 1000 frames, start 600 and length 800, the loop shrinks to 400.
                loop_length = std::min(loop_length, frames - loop_start);
                // Frames behind the loop are cut off, so s.length is also the loop's end, which
                // the mixer's wrap relies on.
                frames = loop_start + loop_length;
                s.loop = loop == 1 ? LoopType::kForward : LoopType::kPingPong;
                s.loop_start = int(loop_start);
                s.loop_length = int(loop_length);
            }
            s.length = int(frames);
        }
        for (int k = 0; k < samples; ++k) {
            Sample& s = ins.samples[size_t(k)];
            if (!in.has(offset, raw[k].bytes))
                return refuse(reason, "the file ends inside the sample data of " + which);
            decode_sample(in.at(offset), raw[k].wide, s);
            offset += raw[k].bytes;
        }
    }
    return true;
}

}  // namespace

bool load_module(const uint8_t* data, size_t size, Module& out, std::string& reason) {
    out = Module{};
    Reader in(data, size);
    if (size < kMagicLength || std::memcmp(data, kMagic, kMagicLength) != 0)
        return refuse(reason, "not an extended module (XM) file");
    if (size < 80) return refuse(reason, "the file ends inside its header");
    out.name = in.text(17, 20);
    out.tracker = in.text(38, 20);
    const int version = in.u16(58);
    if (version != 0x0104)
        return refuse(reason, "XM version " + std::to_string(version >> 8) + "." + std::to_string(version & 0xFF) +
                                  " is not supported (only 1.4)");
    const uint32_t header = in.u32(60);
    const int length = in.u16(64);
    out.restart = in.u16(66);
    out.channels = in.u16(68);
    const int patterns = in.u16(70);
    const int instruments = in.u16(72);
    out.linear_periods = in.u16(74) & 1;
    out.speed = in.u16(76);
    out.tempo = in.u16(78);
    if (in.bad()) return refuse(reason, "the file ends inside its header");
    // The size counts from offset 60: 20 bytes of settings, then 256 order entries. With that much
    // present, the copy from offset 80 stays inside the file for the longest song allowed.
    if (header < 20 + 256) return refuse(reason, "the header size " + std::to_string(header) + " is too small");
    if (!in.has(60, header)) return refuse(reason, "the file ends inside its header");
    if (length < 1 || length > 256) return refuse(reason, "the song length " + std::to_string(length) + " is out of range");
    if (out.channels < 1 || out.channels > kMaxChannels)
        return refuse(reason, "the channel count " + std::to_string(out.channels) + " is out of range");
    if (patterns > kMaxPatterns)
        return refuse(reason, "the pattern count " + std::to_string(patterns) + " is out of range");
    if (instruments > kMaxInstruments)
        return refuse(reason, "the instrument count " + std::to_string(instruments) + " is out of range");
    if (out.restart >= length) out.restart = 0;
    if (!playable_timing(out.speed, out.tempo))
        return refuse(reason, "the header gives speed " + std::to_string(out.speed) + " and tempo " +
                                  std::to_string(out.tempo) + " (a song takes a speed of 0-31 and a tempo of 32-255)");
    // Has to follow the test above, which accepts 0. Left at 0, a row would last a single tick in
    // the player.
    if (out.speed == 0) out.speed = kSpeedOfZero;
    out.orders.assign(in.at(80), in.at(80) + length);

    size_t offset = 60 + size_t(header);
    if (!load_patterns(in, offset, patterns, out.channels, out.patterns, reason)) return false;
    return load_instruments(in, offset, instruments, out.instruments, reason);
}

}  // namespace kestrin::xm
