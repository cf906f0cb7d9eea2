/*
 * Serialises a song into one growing byte buffer, front to back. write_xm first checks the counts,
 * the order list and the pattern sizes, then writes the header, the patterns and the instruments
 * in that order, all through the same Out. Positions in the file follow purely from what was
 * appended before, so each field's width and place matter. Only a pattern's packed size is filled
 * in afterwards. Bad input throws, and the partial buffer is dropped.
 */
#include "programs/nivale-gen/xm_writer.h"

#include <stdexcept>

namespace gen {

namespace {

class Out {
public:
    std::vector<uint8_t> bytes;
    void u8(int v) { bytes.push_back(uint8_t(v)); }
    // Low byte first, whatever the host's byte order: 263 (0x0107) becomes 07 01. Higher bits are
    // dropped silently.
    void u16(int v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(uint32_t v) {
        u16(int(v & 0xFFFF));
        u16(int(v >> 16));
    }
    // A fixed-width text field, padded with NULs (or blanks), never terminated.
    void text(const std::string& s, size_t width, char pad = '\0') {
        for (size_t i = 0; i < width; ++i) u8(i < s.size() ? s[i] : pad);
    }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    // Overwrites two bytes already in the buffer; pos + 1 must lie inside it, as nothing here
    // checks.
    void put16_at(size_t pos, int v) {
        bytes[pos] = uint8_t(v & 0xFF);
        bytes[pos + 1] = uint8_t((v >> 8) & 0xFF);
    }
};

void pack_pattern(Out& out, const XmPattern& p) {
    out.u32(9);  // pattern header length
    out.u8(0);   // packing type
    out.u16(p.rows);
    // The packed size is known only once the cells are written, so a zero holds its place. It
    // counts cell data alone, without the 9 header bytes.
    const size_t size_pos = out.bytes.size();
    out.u16(0);
    const size_t start = out.bytes.size();
    for (const XmCell& c : p.cells) {
        // One bit per non-zero field, in the order the fields follow. A lone key off becomes 0x81
        // 0x61, and an empty cell is the single byte 0x80.
        const uint8_t mask = uint8_t((c.note ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume ? 4 : 0) |
                                     (c.effect ? 8 : 0) | (c.param ? 16 : 0));
        // A full cell needs no mask byte. Readers tell the two forms apart by the top bit, which
        // notes up to 97 never set.
        if (mask == 31) {
            out.u8(c.note);
            out.u8(c.instrument);
            out.u8(c.volume);
            out.u8(c.effect);
            out.u8(c.param);
            continue;
        }
        out.u8(0x80 | mask);
        if (c.note) out.u8(c.note);
        if (c.instrument) out.u8(c.instrument);
        if (c.volume) out.u8(c.volume);
        if (c.effect) out.u8(c.effect);
        if (c.param) out.u8(c.param);
    }
    const size_t packed = out.bytes.size() - start;
    // The size field has 16 bits. The largest pattern write_xm accepts, 256 rows by 32 channels at
    // five bytes a cell, takes 40960.
    if (packed > 0xFFFF) throw std::invalid_argument("xm: pattern too large");
    out.put16_at(size_pos, int(packed));
}

void write_instrument(Out& out, const XmInstrument& in) {
    if (in.envelope.size() > 12 || in.panning_envelope.size() > 12)
        throw std::invalid_argument("xm: envelope of more than 12 points");
    const bool has_sample = !in.sample.empty();
    // Without a sample the header ends after the sample count: 4 + 22 + 1 + 2 = 29 bytes.
    out.u32(has_sample ? 263 : 29);
    out.text(in.name, 22);
    out.u8(0);
    out.u16(has_sample ? 1 : 0);
    if (!has_sample) return;
    out.u32(40);     // sample header size
    out.zeros(96);   // every note plays sample 0
    for (int i = 0; i < 12; ++i) {
        const bool used = size_t(i) < in.envelope.size();
        out.u16(used ? in.envelope[i].tick : 0);
        out.u16(used ? in.envelope[i].value : 0);
    }
    for (int i = 0; i < 12; ++i) {
        const bool used = size_t(i) < in.panning_envelope.size();
        out.u16(used ? in.panning_envelope[i].tick : 0);
        out.u16(used ? in.panning_envelope[i].value : 0);
    }
    out.u8(int(in.envelope.size()));
    out.u8(int(in.panning_envelope.size()));
    out.u8(in.sustain_point < 0 ? 0 : in.sustain_point);
    const bool looped = in.loop_first >= 0 && in.loop_last >= in.loop_first;
    out.u8(looped ? in.loop_first : 0);
    out.u8(looped ? in.loop_last : 0);
    out.zeros(3);  // panning sustain, loop
    // Bit 0 turns the envelope on, bit 1 the sustain point, bit 2 the loop. An unset point is
    // written as 0 above, so only these bits tell it from point 0.
    out.u8(in.envelope.empty() ? 0 : (1 | (in.sustain_point >= 0 ? 2 : 0) | (looped ? 4 : 0)));
    out.u8(in.panning_envelope.empty() ? 0 : 1);
    out.u8(in.vibrato_type);
    out.u8(in.vibrato_sweep);
    out.u8(in.vibrato_depth);
    out.u8(in.vibrato_rate);
    out.u16(in.fadeout);
    out.zeros(22);  // reserved, up to the 263 bytes of the header

    const int unit = in.wide ? 2 : 1;
    const size_t n = in.sample.size();
    // Negative values are refused first, because the casts to size_t would turn them into huge
    // numbers.
    if (in.loop_length < 0 || in.loop_start < 0 || size_t(in.loop_start) + size_t(in.loop_length) > n)
        throw std::invalid_argument("xm: loop outside the sample");
    // Lengths are in bytes, while XmInstrument counts samples: a 64-sample loop is 64 here, or 128
    // when wide.
    out.u32(uint32_t(n * unit));
    out.u32(uint32_t(in.loop_start * unit));
    out.u32(uint32_t(in.loop_length * unit));
    out.u8(in.volume);
    out.u8(in.finetune & 0xFF);
    out.u8((in.loop_length > 0 ? (in.ping_pong ? 2 : 1) : 0) | (in.wide ? 0x10 : 0));
    out.u8(in.panning);
    out.u8(in.relative_note & 0xFF);
    out.u8(0);
    out.text(in.name, 22);
    // Sample data is stored as differences from the previous sample.
    int prev = 0;
    for (int16_t s : in.sample) {
        // The difference is taken after the cut to 8 bits, so rounding does not add up. From 16000
        // to -16000 the values are 62 and -63; the step -125 is stored as 131, and 62 + 131 wraps
        // back to -63.
        const int v = in.wide ? s : (s >> 8);
        const int d = v - prev;
        prev = v;
        if (in.wide)
            out.u16(d & 0xFFFF);
        else
            out.u8(d & 0xFF);
    }
}

}  // namespace

std::vector<uint8_t> write_xm(const XmSong& song) {
    if (song.orders.empty() || song.orders.size() > 256) throw std::invalid_argument("xm: 1 to 256 orders");
    if (song.channels < 1 || song.channels > 32) throw std::invalid_argument("xm: 1 to 32 channels");
    if (song.patterns.empty() || song.patterns.size() > 256) throw std::invalid_argument("xm: 1 to 256 patterns");
    if (song.instruments.size() > 128) throw std::invalid_argument("xm: at most 128 instruments");
    // Orders are indexes into patterns, so with 17 patterns the highest valid order is 16.
    for (uint8_t o : song.orders)
        if (o >= song.patterns.size()) throw std::invalid_argument("xm: order names a missing pattern");
    for (const XmPattern& p : song.patterns)
        if (p.channels != song.channels || p.rows < 1 || p.rows > 256)
            throw std::invalid_argument("xm: pattern size");

    Out out;
    out.text("Extended Module: ", 17);
    out.text(song.name, 20);
    out.u8(0x1A);
    out.text("kestrin generator", 20, ' ');
    out.u16(0x0104);
    // 4 bytes for this field, eight 16-bit fields and the 256-byte order table make 276.
    out.u32(276);  // header size, counted from this field
    out.u16(int(song.orders.size()));
    out.u16(song.restart);
    out.u16(song.channels);
    out.u16(int(song.patterns.size()));
    out.u16(int(song.instruments.size()));
    out.u16(song.linear ? 1 : 0);  // frequency table
    out.u16(song.speed);
    out.u16(song.bpm);
    // The table is always 256 bytes; the order count above tells how many of them are played.
    for (size_t i = 0; i < 256; ++i) out.u8(i < song.orders.size() ? song.orders[i] : 0);
    for (const XmPattern& p : song.patterns) pack_pattern(out, p);
    for (const XmInstrument& in : song.instruments) write_instrument(out, in);
    return out.bytes;
}

}  // namespace gen
