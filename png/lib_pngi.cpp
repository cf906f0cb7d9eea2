// Deflate decoder (RFC 1951) writing into the zlib stream's window.
//
// Decoding tables are two-level: a first-level table indexed by the next
// `root` bits and sub-tables for longer codes. Each entry is 32 bits:
//   [5..0]   bits the entry's codes take, at most 15 (a sub-table link: the
//            root width), and for a base its extra bits too, at most 28; a
//            shift by the entry itself shifts by these
//   [7..6]   literals the entry gives, 1 to 3; 0 for every other kind
//   [9..8]   kind of an entry without literals: invalid, base (of a length
//            or distance), end of block, sub-table link
//   [13..10] extra bits read after a base's code; a sub-table's index width
//   [31..16] base length or distance, or the sub-table's offset
//   [31..8]  the literals of a literal entry, the first in the lowest byte
// In the first level of a literal/length table, an entry whose index holds
// two or three whole literal codes gives them all, so runs of short
// literals (those of filtered photographs take 3 to 5 bits) take one
// look-up and one 4-byte store per two or three bytes.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "png/png_internal.h"

namespace pngdec {

namespace {

constexpr uint32_t kLitOne = 1u << 6, kLitMask = 3u << 6;  // literal count
constexpr uint32_t kBase = 1u << 8, kEob = 2u << 8, kSub = 3u << 8, kKindMask = 3u << 8;

// The mask is the one x86 shifts apply anyway: shifting by it costs nothing.
inline unsigned code_bits(uint32_t e) { return e & 63; }
inline unsigned literal_count(uint32_t e) { return (e >> 6) & 3; }
inline bool is_kind(uint32_t e, uint32_t kind) { return (e & (kLitMask | kKindMask)) == kind; }
inline unsigned extra_bits(uint32_t e) { return (e >> 10) & 15; }
// The bits of the code alone (a base's extra bits follow them).
inline unsigned code_length(uint32_t e) { return code_bits(e) - (is_kind(e, kBase) ? extra_bits(e) : 0); }
enum Alphabet { kLitLen = 0, kDist = 1, kCodeLen = 2 };

const uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t border[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// First-level widths of dynamic blocks: 11 bits hold two or three short
// literal codes in most entries of a photograph's blocks, and 8 bits most
// distance codes of noisy pictures. A block that can only give a few
// kilobytes more (the picture wants no more) gets a 9-bit first level: its
// 512 entries cost less to fill than the longer look-ups they save.
constexpr unsigned lbits = 11, dbits = 8, kSmallLbits = 9;
constexpr uint64_t kSmallBlock = 24 * 1024;
// Below this much output, grouping literals costs more than it saves: a
// first level's worth of entries visited for a few hundred look-ups.
constexpr uint64_t kGroupingPays = 4 * 1024;
constexpr unsigned kFixedLbits = 7, kFixedDbits = 5, kCodeLengthBits = 7;

uint32_t symbol_entry(int alphabet, unsigned sym, unsigned len) {
    if (alphabet == kCodeLen) return sym << 8 | kLitOne | len;
    if (alphabet == kDist)
        return sym < 30 ? uint32_t(kDistBase[sym]) << 16 | uint32_t(kDistExtra[sym]) << 10 | kBase |
                              (len + kDistExtra[sym])
                        : len;
    if (sym < 256) return sym << 8 | kLitOne | len;
    if (sym == 256) return kEob | len;
    if (sym < 286)
        return uint32_t(kLenBase[sym - 257]) << 16 | uint32_t(kLenExtra[sym - 257]) << 10 | kBase |
               (len + kLenExtra[sym - 257]);
    return len;  // 286 and 287 have codes but no meaning
}

// ---------------------------------------------------------------- bit input

inline uint64_t low_bits(uint64_t v, unsigned n) { return v & ((uint64_t(1) << n) - 1); }

// Appends one input byte to the bit buffer; false once the data has run out.
inline bool pull_byte(png_state& ps) {
    int c = next_byte(ps);
    if (ps.input_ended) return false;
    ps.bit_buf = low_bits(ps.bit_buf, ps.bit_count) | uint64_t(c) << ps.bit_count;
    ps.bit_count += 8;
    return true;
}

inline bool need_bits(png_state& ps, unsigned n) {
    while (ps.bit_count < n)
        if (!pull_byte(ps)) return false;
    return true;
}

inline uint32_t take_bits(png_state& ps, unsigned n) {
    uint32_t v = uint32_t(low_bits(ps.bit_buf, n));
    ps.bit_buf >>= n;
    ps.bit_count -= n;
    return v;
}

// Decodes one symbol reading no more input than its code needs; false when
// the input ran dry. An entry of several literals gives its first alone,
// whose code length is in `lengths` (the code's lengths by symbol); with no
// lengths it gives them all, taking all their bits.
bool decode_slow(png_state& ps, const uint32_t* t, unsigned root, uint32_t* entry, const uint8_t* lengths) {
    for (;;) {
        uint32_t e = t[low_bits(ps.bit_buf, root)];
        if (is_kind(e, kSub)) {
            if (ps.bit_count >= root) {
                uint32_t s = t[(e >> 16) + low_bits(ps.bit_buf >> root, extra_bits(e))];
                if (root + code_length(s) <= ps.bit_count) {
                    take_bits(ps, root + code_length(s));
                    *entry = s;
                    return true;
                }
            }
        } else {
            if (literal_count(e) > 1 && lengths) e = (e & 0xFF00) | kLitOne | lengths[(e >> 8) & 0xFF];
            if (code_length(e) <= ps.bit_count) {
                take_bits(ps, code_length(e));
                *entry = e;
                return true;
            }
        }
        if (!pull_byte(ps)) return false;
    }
}

// ---------------------------------------------------------------- copies

inline void copy8(uint8_t* d, const uint8_t* s) {
    uint64_t v;
    std::memcpy(&v, s, 8);
    std::memcpy(d, &v, 8);
}

// Hands a full window on and starts it again; true once the reader of the
// output wants no more of it.
inline bool wrap_window(png_state& ps, uint32_t& pos) {
    if (pos == kWindowSpan) {
        flush_window(ps, pos);
        std::memcpy(ps.window - pos, ps.window, pos);  // the window just handed on becomes history
        pos = 0;
    }
    return ps.stop_inflate;
}

// Room the fast loop keeps at the window's end: three literal entries (the
// last written 4 bytes wide), a longest match, and the 8 bytes a match copy
// may write past its end.
constexpr uint32_t kFastRoom = 12 + 258 + 8 + 4;

// Where the fast loop stops: kFastRoom before the window's end, or at the
// end of the image data.
inline uint32_t fast_limit(const png_state& ps) {
    constexpr uint32_t room = kWindowSpan - kFastRoom;
    const uint64_t left = ps.data_end > ps.inflated_total ? ps.data_end - ps.inflated_total : 0;
    return left < room ? uint32_t(left) : room;
}

// Whether the image data is complete at `pos`, and whether output went past
// its end. libpng has zlib decode what follows the last row's bytes in the
// call that finishes the stream, where an error is only a warning; what zlib
// can read before it needs room for output (codes, block headers) it reads
// in the last row's call, where an error counts. So past the end nothing
// more is decoded, and at the end only up to the first symbol that gives
// output (a match's distance left unjudged).
inline bool at_data_end(const png_state& ps, uint32_t pos) { return ps.inflated_total + pos >= ps.data_end; }
inline bool past_data_end(const png_state& ps, uint32_t pos) { return ps.inflated_total + pos > ps.data_end; }

// Hands on the window's `pos` bytes and stops the stream there.
inline void stop_at_data_end(png_state& ps, uint32_t& pos) {
    flush_window(ps, pos);
    pos = 0;
    ps.stop_inflate = 1;
}

// A distance before the stream's first byte, or beyond the declared window
// where zlib would not allow it.
inline bool bad_distance(png_state& ps, uint32_t dist, uint32_t pos, uint32_t len) {
    return uint64_t(dist) > ps.inflated_total + pos ||
           (dist > ps.window_size && !far_match_allowed(ps, ps.inflated_total + pos, dist, len));
}

}  // namespace

// ---------------------------------------------------------------- tables

namespace {

// Gives every first-level literal entry whose index also holds the next
// literal's whole code (and the next one's) those literals too, up to three.
// Entries are visited from the last down: the entry an index's next code
// lands on (index >> bits) is never above it, so it still gives one literal
// when read.
void group_literals(uint32_t* t, unsigned root) {
    for (size_t i = (size_t(1) << root); i-- > 0;) {
        const uint32_t a = t[i];
        if ((a & kLitMask) != kLitOne) continue;
        unsigned used = code_bits(a), n = 1;
        uint32_t literals = (a >> 8) & 0xFF;
        while (n < 3) {
            const uint32_t b = t[i >> used];
            if ((b & kLitMask) != kLitOne || used + code_bits(b) > root) break;
            literals |= ((b >> 8) & 0xFF) << (8 * n);
            used += code_bits(b);
            n++;
        }
        if (n > 1) t[i] = literals << 8 | n << 6 | used;
    }
}

// Whether grouping the literals of a literal/length code saves more look-ups
// than it costs: the chance, as the code's lengths imply, that a look-up
// meets two literals whose codes fit in the first level together. A block
// whose literal codes take 7 to 9 bits seldom does, and grouping a first
// level costs about as much as a few thousand look-ups.
bool pairs_pay(const uint8_t* lengths, unsigned root) {
    uint32_t weight[16] = {};  // literals' share of the code space, in 2^-15
    for (unsigned i = 0; i < 256; i++)
        if (lengths[i]) weight[lengths[i]] += 1u << (15 - lengths[i]);
    uint64_t below[16] = {};  // weight of literal codes no longer than the index
    for (unsigned len = 1; len < 16; len++) below[len] = below[len - 1] + weight[len];
    uint64_t chance = 0;      // in 2^-30
    for (unsigned len = 1; len < root; len++) chance += uint64_t(weight[len]) * below[root - len];
    return chance >= (uint64_t(1) << 28);  // a quarter
}

// huft_build with the pairing of literals chosen by the caller.
int build_table(const uint8_t* lengths, unsigned n, int alphabet, unsigned root, bool pair, uint32_t** table) {
    *table = nullptr;
    // Four tallies, so that runs of equal lengths (most of an alphabet is
    // often unused) do not wait on one counter's last increment.
    unsigned tally[4][16] = {};
    unsigned i4 = 0;
    for (; i4 + 4 <= n; i4 += 4)
        for (unsigned k = 0; k < 4; k++) tally[k][lengths[i4 + k]]++;
    for (; i4 < n; i4++) tally[0][lengths[i4]]++;
    unsigned count[16];
    for (unsigned len = 0; len < 16; len++) count[len] = tally[0][len] + tally[1][len] + tally[2][len] + tally[3][len];
    unsigned max = 15;
    while (max > 0 && count[max] == 0) max--;
    if (max == 0) return 0;  // no codes at all: nothing is built
    int left = 1;
    for (unsigned len = 1; len <= 15; len++) {
        left <<= 1;
        left -= int(count[len]);
        if (left < 0) return kPngBadBlock;
    }
    const bool incomplete = left > 0 && !(max == 1 && count[1] == 1);

    // Symbols sorted by code length, then by value: canonical order.
    unsigned offs[16];
    offs[1] = 0;
    for (unsigned len = 1; len < 15; len++) offs[len + 1] = offs[len] + count[len];
    uint16_t sorted[288];
    unsigned codes = 0;
    for (unsigned i = 0; i < n; i++)
        if (lengths[i]) {
            sorted[offs[lengths[i]]++] = uint16_t(i);
            codes++;
        }

    unsigned long_codes = 0;
    for (unsigned len = root + 1; len <= max; len++) long_codes += count[len];
    const size_t capacity = (size_t(1) << root) + (max > root ? size_t(long_codes) << (max - root) : 0);
    uint32_t* t = static_cast<uint32_t*>(std::malloc(capacity * sizeof(uint32_t)));
    if (!t) return kPngTableNoMemory;

    // Codes no longer than the first level: the table is built at the width
    // of the shortest codes and doubled (its upper half a copy of the lower)
    // before each longer length is placed, so every entry is written about
    // once. Entries no code reaches stay invalid; they ask for the full
    // index width.
    unsigned huff = 0;  // current code, bit-reversed
    unsigned k = 0;     // next code in canonical order
    auto next_code = [&huff](unsigned len) {
        unsigned incr = 1u << (len - 1);
        while (huff & incr) incr >>= 1;
        huff = incr ? (huff & (incr - 1)) + incr : 0;
    };
    size_t width = 1;
    t[0] = t[1] = root;
    for (unsigned len = 1; len <= root; len++) {
        if (len > 1) {
            std::memcpy(t + width, t, width * sizeof(uint32_t));
            width *= 2;
        } else {
            width = 2;
        }
        for (unsigned c = count[len]; c != 0; c--, k++) {
            t[huff] = symbol_entry(alphabet, sorted[k], len);
            next_code(len);
        }
    }

    // Longer codes: a sub-table per root prefix, wide enough for every code
    // under it.
    uint32_t* next = t;    // current sub-table
    unsigned curr = 0;     // its index width
    size_t used = size_t(1) << root;
    const unsigned mask = (1u << root) - 1;
    unsigned low = ~0u;    // root index of the current sub-table
    unsigned rest[16];     // codes of each length not yet placed
    std::memcpy(rest, count, sizeof rest);
    for (; k < codes; k++) {
        const unsigned sym = sorted[k];
        const unsigned len = lengths[sym];
        if ((huff & mask) != low) {
            next = next == t ? t + used : next + (size_t(1) << curr);
            curr = len - root;
            int room = 1 << curr;
            while (curr + root < max) {
                room -= int(rest[curr + root]);
                if (room <= 0) break;
                curr++;
                room <<= 1;
            }
            used += size_t(1) << curr;
            if (used > capacity) {  // cannot happen for a code that is not over-subscribed
                std::free(t);
                return kPngTableNoMemory;
            }
            for (size_t i = 0; i < (size_t(1) << curr); i++) next[i] = curr;
            low = huff & mask;
            t[low] = uint32_t(next - t) << 16 | curr << 10 | kSub | root;
        }
        const uint32_t here = symbol_entry(alphabet, sym, len - root);
        const unsigned incr = 1u << (len - root);
        unsigned fill = 1u << curr;
        do {
            fill -= incr;
            next[(huff >> root) + fill] = here;
        } while (fill != 0);
        next_code(len);
        rest[len]--;
    }
    if (pair) group_literals(t, root);
    *table = t;
    return incomplete ? kPngBadDeflate : kPngOk;
}

}  // namespace

int huft_build(const uint8_t* lengths, unsigned n, int alphabet, unsigned root, uint32_t** table) {
    return build_table(lengths, n, alphabet, root, alphabet == kLitLen && pairs_pay(lengths, root), table);
}

void huft_free(uint32_t* table) { std::free(table); }

// ---------------------------------------------------------------- blocks

namespace {


// The distance table of a block that has no distance code: every entry is
// invalid, so a length ends the block as invalid data.
struct NoDistances {
    uint32_t t[1u << 8];
    constexpr NoDistances() : t{} {
        for (uint32_t& e : t) e = 8;
    }
};
constexpr NoDistances kNoDistances;

// Writes a literal entry's literals (4 bytes, the ones past them being no
// history) and gives their number.
inline unsigned put_literals(uint8_t* out, uint32_t e) {
    const uint32_t v = e >> 8;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &v, 4);
    } else {
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v >> 16);
    }
    return literal_count(e);
}

// The fast loop: runs while buf holds at least 16 bytes and the window has
// kFastRoom bytes left, so neither input nor output is checked per symbol.
// 0 when it stops for lack of either, 1 on invalid data, 2 at end of block,
// 3 at a match reaching before the stream or beyond the declared window,
// whose length and distance it gives in `far`, not copied. A block without
// distance codes gets kNoDistances for `td`.
template <unsigned LB, unsigned DB>
int fast_codes(png_state& ps, const uint32_t* tl, const uint32_t* td, uint32_t* pos_io, uint32_t* far) {
    constexpr uint64_t lmask = (uint64_t(1) << LB) - 1, dmask = (uint64_t(1) << DB) - 1;
    uint8_t* const win = ps.window;
    const uint32_t wlimit = ps.window_size;
    uint8_t* out = win + *pos_io;
    uint8_t* const out_end = win + fast_limit(ps);
    const uint8_t* in = ps.cursor;
    const uint8_t* const in_end = ps.cursor + ps.buf_count - 16;
    uint64_t bb = ps.bit_buf;
    unsigned bc = ps.bit_count;
    int status = 0;
    // The oldest byte a distance may reach: never before the stream's first
    // byte (the buffer holds more than the longest distance).
    static_assert(kWindowSpan >= 32768, "every distance lies within the buffer");
    const uint8_t* const history = win - (ps.inflated_total < kWindowSpan ? uint32_t(ps.inflated_total) : kWindowSpan);

    // Tops the bit buffer up to 56 bits or more from the next 8 input bytes.
    auto refill = [&] {
        uint64_t w;
        std::memcpy(&w, in, 8);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        bb |= w << bc;
        in += (63 - bc) >> 3;
        bc |= 56;
    };
    auto consume = [&](unsigned n) {
        bb >>= n;
        bc -= n;
    };
    // The entry a first-level entry leads to: itself, or the one in its sub-table.
    auto resolve = [&](const uint32_t* t, unsigned root, uint32_t e) {
        if (is_kind(e, kSub)) {
            consume(root);
            e = t[(e >> 16) + (bb & ((uint64_t(1) << extra_bits(e)) - 1))];
        }
        return e;
    };
    // A base's value plus its extra bits, read from `before`, the bits the
    // entry was looked up with; the code and its extra bits are consumed in
    // one shift, so the next look-up waits for one shift only.
    auto with_extra = [&](uint32_t e, uint64_t before) {
        const unsigned n = extra_bits(e);
        return (e >> 16) + uint32_t((before >> (code_bits(e) - n)) & ((uint64_t(1) << n) - 1));
    };
    // For distances below 8, the period at least 8 bytes long that the
    // repeated pattern has: the distance times ceil(8 / distance).
    static constexpr uint8_t kPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};

    static_assert(4 * LB <= 56, "four first-level codes fit in one refill");
    while (in <= in_end && out < out_end) {
        refill();
        // Up to four first-level literal entries per refill, one test each
        // (a first-level literal entry is never a sub-table link).
        uint32_t e = tl[bb & lmask];
        if (e & kLitMask) {
            consume(code_bits(e));
            out += put_literals(out, e);
            e = tl[bb & lmask];
            if (e & kLitMask) {
                consume(code_bits(e));
                out += put_literals(out, e);
                e = tl[bb & lmask];
                if (e & kLitMask) {
                    consume(code_bits(e));
                    out += put_literals(out, e);
                    e = tl[bb & lmask];
                    if (e & kLitMask) {
                        consume(code_bits(e));
                        out += put_literals(out, e);
                        continue;
                    }
                }
            }
            // Bits for the code looked up, a length, a distance and their
            // extra bits; the entry stays valid, as refilling only adds bits
            // above those it was looked up with.
            refill();
        }
        e = resolve(tl, LB, e);
        uint64_t before = bb;
        consume(code_bits(e));
        if (e & kLitMask) {  // a literal whose code is longer than the first level
            out += put_literals(out, e);
            continue;
        }
        if (!is_kind(e, kBase)) {
            status = is_kind(e, kEob) ? 2 : 1;
            break;
        }
        const uint32_t len = with_extra(e, before);
        const uint32_t d = resolve(td, DB, td[bb & dmask]);
        before = bb;
        consume(code_bits(d));
        if (!is_kind(d, kBase)) {
            status = 1;
            break;
        }
        const uint32_t dist = with_extra(d, before);
        const uint8_t* src = out - dist;
        if (src < history || dist > wlimit) [[unlikely]] {
            // Left to the caller, which judges it (no call here, where it
            // would cost the loop its registers).
            far[0] = len;
            far[1] = dist;
            status = 3;
            break;
        }
        // Whole 8-byte steps, which may run up to 7 bytes past the match:
        // bytes past the write position are not history.
        uint8_t* const end = out + len;
        if (dist >= 8) {
            do {
                copy8(out, src);
                out += 8;
                src += 8;
            } while (out < end);
        } else {
            for (unsigned k = 0; k < 8; k++) out[k] = src[k];
            // Past the first 8 bytes the pattern repeats every D >= 8 bytes.
            const uint32_t D = kPeriod[dist];
            for (out += 8; out < end; out += 8) copy8(out, out - D);
        }
        out = end;
    }
    ps.bit_buf = bb;
    ps.bit_count = bc;
    ps.buf_count -= int32_t(in - ps.cursor);
    ps.cursor = const_cast<uint8_t*>(in);
    *pos_io = uint32_t(out - win);
    return status;
}

}  // namespace

namespace {

// inflate_codes_ given the literal/length code's lengths by symbol, which
// the slow path needs for the first-level entries of several literals
// (null: the table has none).
int run_codes(png_state& ps, const uint32_t* tl, const uint32_t* td, unsigned bl, unsigned bd,
              const uint8_t* lengths) {
    if (!tl) return kPngBadDeflate;
    uint8_t* const win = ps.window;
    uint32_t pos = ps.window_pos;
    int (*fast)(png_state&, const uint32_t*, const uint32_t*, uint32_t*, uint32_t*) = nullptr;
    if (bl == lbits && bd == dbits) fast = fast_codes<lbits, dbits>;
    else if (bl == kSmallLbits && bd == dbits) fast = fast_codes<kSmallLbits, dbits>;
    else if (bl == kFixedLbits && bd == kFixedDbits) fast = fast_codes<kFixedLbits, kFixedDbits>;

    for (;;) {
        if (fast && ps.buf_count >= 16 && pos < fast_limit(ps)) {
            static_assert(sizeof kNoDistances.t == sizeof(uint32_t) << dbits, "one invalid entry per index");
            uint32_t far[2];
            int status = fast(ps, tl, td ? td : kNoDistances.t, &pos, far);
            if (status == 1) return kPngBadDeflate;
            if (status == 2) break;
            if (status == 3) {
                // The fast loop left room for the longest match.
                if (bad_distance(ps, far[1], pos, far[0])) return kPngBadDeflate;
                for (uint32_t k = 0; k < far[0]; k++, pos++) win[pos] = win[int64_t(pos) - far[1]];
            }
            continue;
        }

        // Slow path: one symbol, input pulled byte by byte through the pump,
        // the window flushed whenever it fills.
        if (past_data_end(ps, pos)) {
            stop_at_data_end(ps, pos);
            break;
        }
        uint32_t e;
        if (!decode_slow(ps, tl, bl, &e, lengths)) return kPngBadDeflate;
        if (unsigned n = literal_count(e)) {
            bool stop = false;
            for (unsigned k = 0; k < n && !stop; k++) {
                if (at_data_end(ps, pos)) {
                    stop_at_data_end(ps, pos);
                    break;
                }
                win[pos++] = uint8_t(e >> (8 + 8 * k));
                stop = wrap_window(ps, pos);
            }
            if (stop || ps.stop_inflate) break;
            continue;
        }
        if (is_kind(e, kEob)) break;
        if (!is_kind(e, kBase) || !td) return kPngBadDeflate;
        unsigned extra = extra_bits(e);
        if (!need_bits(ps, extra)) return kPngBadDeflate;
        uint32_t len = (e >> 16) + take_bits(ps, extra);
        uint32_t d;
        if (!decode_slow(ps, td, bd, &d, nullptr) || !is_kind(d, kBase)) return kPngBadDeflate;
        extra = extra_bits(d);
        if (!need_bits(ps, extra)) return kPngBadDeflate;
        uint32_t dist = (d >> 16) + take_bits(ps, extra);
        if (at_data_end(ps, pos)) {  // its distance is judged where errors are warnings
            stop_at_data_end(ps, pos);
            break;
        }
        if (bad_distance(ps, dist, pos, len)) return kPngBadDeflate;
        bool stop = false;
        while (len-- && !stop) {
            win[pos] = win[int64_t(pos) - dist];  // reaches back into the history before the window
            pos++;
            stop = wrap_window(ps, pos);
        }
        if (stop) break;
    }
    ps.window_pos = pos;
    return 0;
}

}  // namespace

int inflate_codes_(png_state& ps, const uint32_t* tl, const uint32_t* td, unsigned bl, unsigned bd) {
    return run_codes(ps, tl, td, bl, bd, nullptr);
}

int inflate_stored(png_state& ps) {
    take_bits(ps, ps.bit_count & 7);
    if (!need_bits(ps, 32)) return kPngBadDeflate;
    uint32_t len = take_bits(ps, 16);
    uint32_t nlen = take_bits(ps, 16);
    if (len != (~nlen & 0xFFFF)) return kPngBadDeflate;
    uint8_t* const win = ps.window;
    uint32_t pos = ps.window_pos;
    while (len != 0) {
        if (at_data_end(ps, pos)) {
            stop_at_data_end(ps, pos);
            break;
        }
        if (ps.bit_count >= 8) {
            win[pos++] = uint8_t(take_bits(ps, 8));
            len--;
        } else if (ps.buf_count > 0) {
            ps.bit_buf = 0;  // bytes fetched ahead are all used; none may linger
            uint32_t n = len;
            if (n > uint32_t(ps.buf_count)) n = uint32_t(ps.buf_count);
            if (n > kWindowSpan - pos) n = kWindowSpan - pos;
            std::memcpy(win + pos, ps.cursor, n);
            ps.cursor += n;
            ps.buf_count -= int32_t(n);
            pos += n;
            len -= n;
        } else {
            if (!pull_byte(ps)) return kPngBadDeflate;
            continue;
        }
        if (wrap_window(ps, pos)) break;
    }
    ps.window_pos = pos;
    return 0;
}

namespace {

// The fixed codes' tables, built once for the life of the process (by
// whichever thread needs them first) and shared by every decoder context.
struct FixedTables {
    uint32_t* fixed_tl = nullptr;
    uint32_t* fixed_td = nullptr;
    int result = 0;
    FixedTables() {
        uint8_t l[288];
        std::memset(l, 8, 144);
        std::memset(l + 144, 9, 112);
        std::memset(l + 256, 7, 24);
        std::memset(l + 280, 8, 8);
        result = build_table(l, 288, kLitLen, kFixedLbits, false, &fixed_tl);
        if (result != 0) return;
        std::memset(l, 5, 30);
        // Thirty 5-bit codes leave two unused: incomplete, as the format has it.
        int r = huft_build(l, 30, kDist, kFixedDbits, &fixed_td);
        if (r > kPngBadDeflate) result = r;
    }
};

}  // namespace

int inflate_fixed(png_state& ps) {
    static const FixedTables fixed;
    if (fixed.result != 0) return fixed.result;
    return run_codes(ps, fixed.fixed_tl, fixed.fixed_td, kFixedLbits, kFixedDbits, nullptr);
}

int inflate_dynamic(png_state& ps) {
    if (!need_bits(ps, 14)) return kPngBadDeflate;
    const unsigned nl = 257 + take_bits(ps, 5);
    const unsigned nd = 1 + take_bits(ps, 5);
    const unsigned nb = 4 + take_bits(ps, 4);
    if (nl > 288 || nd > 32) return kPngBadDeflate;
    uint8_t ll[288 + 32] = {};
    for (unsigned i = 0; i < nb; i++) {
        if (!need_bits(ps, 3)) return kPngBadDeflate;
        ll[border[i]] = uint8_t(take_bits(ps, 3));
    }
    uint32_t* tb;
    int r = huft_build(ll, 19, kCodeLen, kCodeLengthBits, &tb);
    if (r != 0) {
        huft_free(tb);
        return r;
    }
    if (!tb) return kPngBadDeflate;  // no code-length code at all
    const unsigned n = nl + nd;
    unsigned i = 0;
    int last = -1;
    while (i < n) {
        uint32_t e;
        if (!decode_slow(ps, tb, kCodeLengthBits, &e, nullptr) || literal_count(e) != 1) {
            huft_free(tb);
            return kPngBadDeflate;
        }
        const unsigned sym = (e >> 8) & 0xFF;
        if (sym < 16) {
            ll[i++] = uint8_t(sym);
            last = int(sym);
            continue;
        }
        unsigned extra = sym == 16 ? 2 : sym == 17 ? 3 : 7;
        unsigned base = sym == 18 ? 11 : 3;
        if (!need_bits(ps, extra)) {
            huft_free(tb);
            return kPngBadDeflate;
        }
        unsigned rep = base + take_bits(ps, extra);
        // A repeat past the end, or of a length that does not exist yet, is invalid.
        if (i + rep > n || (sym == 16 && last < 0)) {
            huft_free(tb);
            return kPngBadDeflate;
        }
        uint8_t v = sym == 16 ? uint8_t(last) : 0;
        std::memset(ll + i, v, rep);
        i += rep;
        last = v;
    }
    huft_free(tb);

    uint32_t* tl;
    const uint64_t wanted = output_wanted(ps);
    const unsigned root = wanted <= kSmallBlock ? kSmallLbits : lbits;
    r = build_table(ll, nl, kLitLen, root, wanted >= kGroupingPays && pairs_pay(ll, root), &tl);
    if (r != 0) {
        huft_free(tl);
        return r;
    }
    if (!tl) return kPngBadDeflate;
    uint32_t* td;
    // An incomplete distance code is accepted; an over-subscribed one is left
    // unbuilt, so only a block that never uses a distance decodes.
    r = huft_build(ll + nl, nd, kDist, dbits, &td);
    if (r == kPngTableNoMemory) {
        huft_free(tl);
        return kPngTableNoMemory;
    }
    r = run_codes(ps, tl, td, root, dbits, ll);
    huft_free(tl);
    huft_free(td);
    return r;
}

int inflate_block(png_state& ps, int* last) {
    if (!need_bits(ps, 3)) return kPngBadDeflate;
    *last = int(take_bits(ps, 1));
    switch (take_bits(ps, 2)) {
        case 0: return inflate_stored(ps);
        case 1: return inflate_fixed(ps);
        case 2: return inflate_dynamic(ps);
        default: return kPngBadBlock;
    }
}

int PNG_inflate(png_state& ps) {
    ps.bit_buf = 0;
    ps.bit_count = 0;
    ps.window_pos = 0;
    int last = 0;
    do {
        if (past_data_end(ps, ps.window_pos)) {
            stop_at_data_end(ps, ps.window_pos);
            return 0;
        }
        if (int r = inflate_block(ps, &last)) return r;
        if (ps.stop_inflate) return 0;
    } while (!last);
    flush_window(ps, ps.window_pos);
    ps.window_pos = 0;
    return 0;
}

}  // namespace pngdec
