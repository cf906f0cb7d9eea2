// PNG image data: the zlib stream over IDAT chunks, row filters, widening of
// small samples, the in-memory temp files and the Adam7 reassembly.
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "png/png_internal.h"

namespace pngdec {

const uint32_t starting_row[7] = {0, 0, 4, 0, 2, 0, 1};
const uint32_t starting_col[7] = {0, 4, 0, 2, 0, 1, 0};
const uint32_t row_increment[7] = {8, 8, 8, 4, 4, 2, 2};
const uint32_t col_increment[7] = {8, 8, 4, 4, 2, 2, 1};
const uint8_t interlace_pattern[64] = {
    0, 5, 3, 5, 1, 5, 3, 5,  //
    6, 6, 6, 6, 6, 6, 6, 6,  //
    4, 5, 4, 5, 4, 5, 4, 5,  //
    6, 6, 6, 6, 6, 6, 6, 6,  //
    2, 5, 3, 5, 2, 5, 3, 5,  //
    6, 6, 6, 6, 6, 6, 6, 6,  //
    4, 5, 4, 5, 4, 5, 4, 5,  //
    6, 6, 6, 6, 6, 6, 6, 6,  //
};

// ---------------------------------------------------------------- temp files

int create_tempfile(png_state& ps, int slot) { return create_tempfile_sized(ps, slot, kTempSize); }

// A fresh, empty temp file of the given first capacity.
int create_tempfile_sized(png_state& ps, int slot, size_t capacity) {
    if (slot < 0 || slot >= kTempSlots) return kPngBadSlot;
    if (capacity == 0) capacity = 1;
    if (capacity > kMaxImageBytes) return kPngNoMemory;
    std::free(ps.temp_buf[slot]);
    ps.temp_buf[slot] = static_cast<uint8_t*>(std::malloc(capacity));
    ps.temp_pos[slot] = ps.temp_len[slot] = 0;
    ps.temp_max[slot] = ps.temp_buf[slot] ? capacity : 0;
    return ps.temp_buf[slot] ? 0 : kPngNoMemory;
}

int open_tempfile(png_state& ps, int slot) {
    if (slot < 0 || slot >= kTempSlots) return kPngBadSlot;
    ps.temp_pos[slot] = 0;
    return 0;
}

// Makes room for `capacity` bytes in total; the contents are kept.
int reserve_tempfile(png_state& ps, int slot, size_t capacity) {
    if (slot < 0 || slot >= kTempSlots || !ps.temp_buf[slot]) return kPngBadSlot;
    if (capacity <= ps.temp_max[slot]) return 0;
    if (capacity > kMaxImageBytes) return kPngNoMemory;
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(ps.temp_buf[slot], capacity));
    if (!grown) return kPngNoMemory;
    ps.temp_buf[slot] = grown;
    ps.temp_max[slot] = capacity;
    return 0;
}

int write_tempfile(png_state& ps, const uint8_t* bytes, size_t count, int slot) {
    if (slot < 0 || slot >= kTempSlots || !ps.temp_buf[slot]) return kPngBadSlot;
    size_t need = ps.temp_pos[slot] + count;
    if (need > ps.temp_max[slot]) {
        size_t want = ps.temp_max[slot] * 2;
        if (want < need) want = need;
        if (want > kMaxImageBytes) want = kMaxImageBytes;
        if (int r = reserve_tempfile(ps, slot, want)) return r;
        if (need > ps.temp_max[slot]) return kPngNoMemory;
    }
    std::memcpy(ps.temp_buf[slot] + ps.temp_pos[slot], bytes, count);
    ps.temp_pos[slot] = need;
    if (need > ps.temp_len[slot]) ps.temp_len[slot] = need;
    return 0;
}

size_t read_tempfile(png_state& ps, uint8_t* dest, size_t count, int slot) {
    if (slot < 0 || slot >= kTempSlots || !ps.temp_buf[slot]) return 0;
    size_t avail = ps.temp_len[slot] - ps.temp_pos[slot];
    size_t n = count < avail ? count : avail;
    std::memcpy(dest, ps.temp_buf[slot] + ps.temp_pos[slot], n);
    ps.temp_pos[slot] += n;
    return n;
}

namespace {

// ---------------------------------------------------------------- helpers

uint32_t sample_bytes(const png_record* info) {
    return uint32_t(info->channels) * (info->bit_depth == 16 ? 2 : 1);
}

// Pixels in a row of `pass` (the whole width when not interlaced).
uint32_t pass_pixels(const png_record* info, int pass) {
    if (!info->interlace) return info->width;
    if (starting_col[pass] >= info->width) return 0;
    return (info->width - starting_col[pass] - 1) / col_increment[pass] + 1;
}

uint32_t pass_rows(const png_record* info, int pass) {
    if (!info->interlace) return info->height;
    if (starting_row[pass] >= info->height) return 0;
    return (info->height - starting_row[pass] - 1) / row_increment[pass] + 1;
}

// Bytes temp file `pass` holds once every row of that pass is staged.
size_t pass_size(const png_record* info, int pass) {
    return size_t(pass_rows(info, pass)) * pass_pixels(info, pass) * sample_bytes(info);
}

// Samples of 1, 2 or 4 bits widened to bytes, v * 255 / (2^depth - 1):
// one table row per packed byte, most significant sample first.
struct WidenTables {
    uint8_t d1[256][8];
    uint8_t d2[256][4];
    uint8_t d4[256][2];
    WidenTables() {
        for (int v = 0; v < 256; v++) {
            for (int i = 0; i < 8; i++) d1[v][i] = ((v >> (7 - i)) & 1) * 255;
            for (int i = 0; i < 4; i++) d2[v][i] = uint8_t(((v >> (6 - 2 * i)) & 3) * 85);
            for (int i = 0; i < 2; i++) d4[v][i] = uint8_t(((v >> (4 - 4 * i)) & 15) * 17);
        }
    }
};
const WidenTables kWidenTables;

template <unsigned K>
void widen_with(const uint8_t (*table)[K], const uint8_t* src, uint8_t* dst, uint32_t n) {
    uint32_t whole = n / K;
    for (uint32_t i = 0; i < whole; i++) std::memcpy(dst + i * K, table[src[i]], K);
    if (uint32_t rest = n % K) std::memcpy(dst + whole * K, table[src[whole]], rest);
}

void widen_row(const uint8_t* src, uint8_t* dst, uint32_t n, int depth) {
    if (depth == 1) widen_with<8>(kWidenTables.d1, src, dst, n);
    else if (depth == 2) widen_with<4>(kWidenTables.d2, src, dst, n);
    else widen_with<2>(kWidenTables.d4, src, dst, n);
}

void adler_update(png_state& ps, const uint8_t* p, uint32_t n) {
    uint32_t a = ps.adler_a, b = ps.adler_b;
    while (n) {
        uint32_t k = n < 5552 ? n : 5552;
        n -= k;
#ifdef __SSE2__
        // 16 bytes a step: a grows by their sum, b by 16 times the old a plus
        // the bytes weighted 16 down to 1.
        if (k >= 16) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i w_hi = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i w_lo = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i va = _mm_cvtsi32_si128(int(a)), vb = _mm_cvtsi32_si128(int(b)), va_sum = zero;
            for (; k >= 16; k -= 16, p += 16) {
                __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                va_sum = _mm_add_epi32(va_sum, va);
                va = _mm_add_epi32(va, _mm_sad_epu8(bytes, zero));
                __m128i weighted = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), w_hi),
                                                 _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), w_lo));
                vb = _mm_add_epi32(vb, weighted);
            }
            // va holds the sum in two 64-bit halves; fold them and the rest.
            auto hsum = [](__m128i v) {
                v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
                v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
                return uint32_t(_mm_cvtsi128_si32(v));
            };
            a = hsum(va);
            b = hsum(vb) + 16 * hsum(va_sum);
        }
#endif
        while (k >= 8) {
            a += p[0]; b += a;
            a += p[1]; b += a;
            a += p[2]; b += a;
            a += p[3]; b += a;
            a += p[4]; b += a;
            a += p[5]; b += a;
            a += p[6]; b += a;
            a += p[7]; b += a;
            p += 8;
            k -= 8;
        }
        while (k--) {
            a += *p++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    ps.adler_a = a;
    ps.adler_b = b;
}

// ---------------------------------------------------------------- Adam7

template <unsigned P>
void assemble_row(uint8_t* d, const uint8_t** src, const uint8_t* pat, uint32_t width) {
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        for (unsigned k = 0; k < 8; k++) {
            std::memcpy(d, src[pat[k]], P);
            src[pat[k]] += P;
            d += P;
        }
    }
    for (; x < width; x++) {
        std::memcpy(d, src[pat[x & 7]], P);
        src[pat[x & 7]] += P;
        d += P;
    }
}

void assemble_interlaced(png_state& ps, const png_record* info, uint8_t* image, uint32_t P, uint32_t rows) {
    const size_t R = size_t(info->width) * P;
    const uint8_t* src[7];
    for (int p = 0; p < 7; p++) src[p] = ps.temp_buf[p];
    for (uint32_t y = 0; y < rows; y++) {
        const uint8_t* pat = interlace_pattern + (y & 7) * 8;
        uint8_t* d = image + y * R;
        if ((y & 1) != 0) {  // odd rows belong to pass 6 whole
            std::memcpy(d, src[6], R);
            src[6] += R;
            continue;
        }
        switch (P) {
            case 1: assemble_row<1>(d, src, pat, info->width); break;
            case 2: assemble_row<2>(d, src, pat, info->width); break;
            case 3: assemble_row<3>(d, src, pat, info->width); break;
            case 4: assemble_row<4>(d, src, pat, info->width); break;
            case 6: assemble_row<6>(d, src, pat, info->width); break;
            default: assemble_row<8>(d, src, pat, info->width); break;
        }
    }
    for (int p = 0; p < 7; p++) ps.temp_pos[p] = size_t(src[p] - ps.temp_buf[p]);
}

// Moves to the next pass that has pixels, or marks the image complete.
void next_pass(png_state& ps) {
    const png_record* info = ps.info;
    while (ps.pass < 6) {
        ps.pass++;
        ps.row = starting_row[ps.pass];
        ps.row_bytes = new_line_size(info, starting_col[ps.pass], col_increment[ps.pass]);
        if (ps.row_bytes != 0 && ps.row < info->height) {
            // Row buffers grow with the data; what lies beyond them is zero already.
            std::memset(ps.prev_row, 0, ps.row_bytes < ps.row_capacity ? ps.row_bytes : ps.row_capacity);
            return;
        }
    }
    ps.rows_done = 1;
}

void staging_failed(png_state& ps) {
    ps.stage_error = kPngNoMemory;
    ps.stop_inflate = 1;
}

// Rows of 8 and 16-bit samples are reconstructed in place in their pass's
// temp file: no copy to stage them, and the row above is the one before it
// in the same file. Rows of smaller samples go through cur_row and are
// widened into the file.
inline bool in_place(const png_state& ps) { return ps.info->bit_depth >= 8; }

// The capacity the temp file of `pass` is given at once: all of it when the
// image data announced so far can fill the whole picture, or the picture
// takes at most kStageAtOnce; else its share of the larger of the two. So a
// small stream cannot make the decoder take memory for a huge picture.
size_t stage_allowance(const png_state& ps, int pass) {
    const png_record* info = ps.info;
    const size_t whole = pass_size(info, pass);
    const uint64_t picture = uint64_t(info->width) * sample_bytes(info) * info->height;
    uint64_t allowed = ps.data_known * kDeflateRatio;
    if (allowed < kStageAtOnce) allowed = kStageAtOnce;
    if (allowed >= picture) return whole;
    return size_t(allowed * whole / picture);  // both at most 2^30: no overflow
}

// Makes the current pass's temp file hold `need` bytes. A file given less
// than its pass grows with the rows that arrive (doubling at least, up to
// the pass's size).
bool grow_stage(png_state& ps, size_t need) {
    const int slot = ps.pass;
    if (need <= ps.temp_max[slot]) return true;
    const size_t whole = pass_size(ps.info, slot);
    size_t want = ps.temp_max[slot] * 2;
    const size_t allowed = stage_allowance(ps, slot);
    if (want < allowed) want = allowed;
    if (want > whole) want = whole;
    if (want < need) want = need;
    return want <= whole && reserve_tempfile(ps, slot, want) == 0;
}

// Where the current row's bytes go as they arrive.
inline uint8_t* row_target(png_state& ps) {
    return in_place(ps) ? ps.temp_buf[ps.pass] + ps.temp_pos[ps.pass] : ps.cur_row;
}

// The row the current one is filtered against, the current one being
// reconstructed at `target`: in place, a row other than its pass's first
// has the row before it in the file right above it.
inline const uint8_t* row_above(const png_state& ps, const uint8_t* target) {
    return in_place(ps) && ps.temp_pos[ps.pass] != 0 ? target - ps.row_bytes : ps.prev_row;
}

// Stages the reconstructed row in the current pass's temp file.
void stage_row(png_state& ps) {
    const png_record* info = ps.info;
    const int slot = ps.pass;
    const uint32_t n = in_place(ps) ? ps.row_bytes : pass_pixels(info, slot);
    const size_t need = ps.temp_pos[slot] + n;
    if (!in_place(ps)) {
        if (!grow_stage(ps, need)) {
            staging_failed(ps);
            return;
        }
        widen_row(ps.cur_row, ps.temp_buf[slot] + ps.temp_pos[slot], n, info->bit_depth);
        ps.column = info->width;
    }
    ps.temp_pos[slot] = need;
    if (need > ps.temp_len[slot]) ps.temp_len[slot] = need;
}

// Makes both row buffers hold at least `need` bytes. They start small and
// grow with the data, as the staging files do; the part added to prev_row is
// zero, which is what a pass's first row is filtered against (a buffer only
// grows while the first row of a pass arrives).
bool grow_rows(png_state& ps, uint32_t need) {
    uint64_t want = uint64_t(ps.row_capacity) * 2;
    if (want < need) want = need;
    if (want > ps.row_full) want = ps.row_full;
    if (want < need) return false;
    uint8_t* cur = static_cast<uint8_t*>(std::realloc(ps.cur_row, size_t(want)));
    if (!cur) return false;
    ps.cur_row = cur;
    uint8_t* prev = static_cast<uint8_t*>(std::realloc(ps.prev_row, size_t(want)));
    if (!prev) return false;
    ps.prev_row = prev;
    std::memset(prev + ps.row_capacity, 0, size_t(want) - ps.row_capacity);
    ps.row_capacity = uint32_t(want);
    return true;
}

// Keeps a zTXt's inflated text in temp file 0, up to the limit; inflating
// stops once the limit is reached.
void keep_text(png_state& ps, const uint8_t* p, uint32_t count) {
    const size_t room = kMaxTextBytes - ps.temp_len[0];
    const size_t n = count < room ? count : room;
    if (n != 0 && write_tempfile(ps, p, n, 0) != 0) ps.stage_error = kPngNoMemory;
    if (n < count || ps.stage_error) ps.stop_inflate = 1;
}

}  // namespace

// ---------------------------------------------------------------- rows

uint32_t new_line_size(const png_record* record, uint32_t first_column, uint32_t column_step) {
    if (first_column >= record->width) return 0;
    uint32_t n = (record->width - first_column - 1) / column_step + 1;
    if (record->bit_depth >= 8) return n * uint32_t(record->channels) * uint32_t(record->bit_depth / 8);
    return uint32_t((uint64_t(n - 1) * uint32_t(record->bit_depth)) / 8 + 1);
}

void unfilter(png_state& ps) {
    uint8_t* c = row_target(ps);
    unfilter_row(ps.filter, ps.pixel_bytes, c, c, row_above(ps, c), ps.row_bytes);
}

namespace {

// The current row is reconstructed: stages it and moves on to the next.
void next_row(png_state& ps) {
    stage_row(ps);
    ps.filter = 255;
    ps.row_pos = 0;
    if (!in_place(ps)) {
        uint8_t* t = ps.cur_row;
        ps.cur_row = ps.prev_row;
        ps.prev_row = t;
    }
    const png_record* info = ps.info;
    if (!info->interlace) {
        if (++ps.row >= info->height) ps.rows_done = 1;
        return;
    }
    ps.row += row_increment[ps.pass];
    if (ps.row >= info->height) next_pass(ps);
}


// The current row's data has all come: reconstructs it at its target from
// `src` (null: from the target, where its filtered bytes were gathered),
// stages it and moves on to the next row.
void finish_row(png_state& ps, const uint8_t* src) {
    // A pass's first row is filtered against zeros: prev_row, which in place
    // is never written, grows to the row once the row's data has come.
    if (in_place(ps) && ps.temp_pos[ps.pass] == 0 && ps.row_bytes > ps.row_capacity &&
        !grow_rows(ps, ps.row_bytes)) {
        staging_failed(ps);
        return;
    }
    if (src) {
        uint8_t* c = row_target(ps);
        unfilter_row(ps.filter, ps.pixel_bytes, c, src, row_above(ps, c), ps.row_bytes);
    } else {
        unfilter(ps);
    }
    next_row(ps);
}

// Tries to reconstruct the current row and the next one at once from the
// window at `p` (the current row's filtered bytes, then the next row's
// filter byte and bytes); true when done. Only two rows of a picture that
// is not interlaced, both within the window, reconstructed in place and not
// the first of their pass, whose filters have a pair kernel.
bool finish_two_rows(png_state& ps, const uint8_t* p, uint32_t count) {
    const uint32_t n = ps.row_bytes;
    if (ps.info->interlace || !in_place(ps) || ps.temp_pos[0] == 0 || ps.row + 1 >= ps.info->height ||
        count < 2 * uint64_t(n) + 1 || p[n] > 4 || !grow_stage(ps, ps.temp_pos[0] + 2 * size_t(n)))
        return false;
    uint8_t* c = row_target(ps);
    if (!unfilter_two_rows(ps.filter, p[n], ps.pixel_bytes, c, p, row_above(ps, c), c + n, p + n + 1, n))
        return false;
    ps.row_pos = n;
    next_row(ps);
    ps.filter = p[n];
    ps.row_pos = n;
    next_row(ps);
    return true;
}

}  // namespace

void write_byte(png_state& ps, uint32_t count) {
    ps.row_pos += count;
    if (ps.row_pos >= ps.row_bytes) finish_row(ps, nullptr);
}

namespace {

// Bytes of the image's rows in the inflated stream, filter bytes included.
uint64_t image_data_size(const png_state& ps) {
    const png_record* info = ps.info;
    uint64_t total = 0;
    for (int p = 0; p < (info->interlace ? 7 : 1); p++) {
        const uint32_t bytes = info->interlace ? new_line_size(info, starting_col[p], col_increment[p]) : ps.row_full;
        if (bytes != 0) total += uint64_t(pass_rows(info, p)) * (bytes + 1);
    }
    return total;
}

}  // namespace

uint64_t output_wanted(const png_state& ps) {
    const uint64_t done = ps.inflated_total + ps.window_pos;
    if (ps.text_stream) return kMaxTextBytes > done ? kMaxTextBytes - done : 0;
    const uint64_t total = image_data_size(ps);
    return total > done ? total - done : 0;
}

// A match reaching farther back than the declared window, as zlib judges
// it when libpng drives it: zlib keeps only the declared window of earlier
// output, but a match may also reach any byte written by the same inflate
// call, and libpng makes one call per row (from its filter byte) and, for a
// text, one per 1024 bytes. So the match of `len` bytes at stream offset
// `at` is allowed when its distance reaches no farther than the call's
// start plus the declared window, and it ends within the call. (libpng also
// starts a call each time it refills zlib's input, every 8 KB of a chunk;
// those calls are not followed, so a far match across one is allowed here.)
bool far_match_allowed(const png_state& ps, uint64_t at, uint32_t dist, uint32_t len) {
    uint64_t start = at, next = at;
    if (ps.text_stream) {
        start = at - at % 1024;
        next = start + 1024;
    } else {
        const png_record* info = ps.info;
        uint64_t base = 0;
        for (int p = 0; p < (info->interlace ? 7 : 1); p++) {
            const uint32_t bytes = info->interlace ? new_line_size(info, starting_col[p], col_increment[p]) : ps.row_full;
            if (bytes == 0) continue;
            const uint64_t line = uint64_t(bytes) + 1, size = uint64_t(pass_rows(info, p)) * line;
            if (at < base + size) {
                start = base + (at - base) / line * line;
                next = start + line;
                break;
            }
            base += size;
        }
    }
    const uint64_t kept = start < ps.window_size ? start : ps.window_size;
    return dist <= at - start + kept && at + len <= next;
}

void flush_window(png_state& ps, uint32_t count) {
    if (count == 0) return;
    const uint8_t* p = ps.window;
    adler_update(ps, p, count);
    ps.inflated_total += count;
    if (ps.text_stream) {
        keep_text(ps, p, count);
        return;
    }
    while (count != 0 && !ps.rows_done && !ps.stop_inflate) {
        if (ps.filter == 255) {
            int f = *p++;
            count--;
            if (f > 4) {
                print_warning(ps, kPngWarnBadFilter);
                f = 0;
            }
            ps.filter = f;
            continue;
        }
        uint32_t n = ps.row_bytes - ps.row_pos;
        if (n > count) n = count;
        const bool room = in_place(ps) ? grow_stage(ps, ps.temp_pos[ps.pass] + ps.row_pos + n)
                                       : ps.row_pos + n <= ps.row_capacity || grow_rows(ps, ps.row_pos + n);
        if (!room) {
            staging_failed(ps);
            return;
        }
        if (ps.row_pos == 0 && n == ps.row_bytes && finish_two_rows(ps, p, count)) {
            n = 2 * n + 1;  // two rows and the second's filter byte
        } else if (ps.row_pos == 0 && n == ps.row_bytes) {
            // The whole row is in the window: reconstructed from there where it lands.
            ps.row_pos = n;
            finish_row(ps, p);
        } else {
            std::memcpy(row_target(ps) + ps.row_pos, p, n);
            write_byte(ps, n);
        }
        p += n;
        count -= n;
    }
    // Output beyond the last row: the picture is complete and the rest of
    // the stream is not inflated.
    if (count != 0) ps.stop_inflate = 1;
}

// Called once every row is staged, so each pass file holds its whole pass.
int repack_tempfiles(png_state& ps) {
    png_record* info = ps.info;
    const uint32_t P = sample_bytes(info);
    const size_t size = size_t(info->width) * P * info->height;
    if (size == 0) return 0;
    for (int p = 0; p < (info->interlace ? 7 : 1); p++)
        if (ps.temp_len[p] != pass_size(info, p)) return kPngCutShort;
    if (!info->interlace) {
        // Temp file 0 holds exactly the image: it becomes the image instead of
        // being copied, which saves a pass over the data and half the memory.
        std::free(info->image);
        info->image = ps.temp_buf[0];
        ps.temp_buf[0] = nullptr;
        ps.temp_pos[0] = ps.temp_len[0] = ps.temp_max[0] = 0;
        return 0;
    }
    uint8_t* image = static_cast<uint8_t*>(std::malloc(size));
    if (!image) return kPngNoMemory;
    for (int p = 0; p < 7; p++) open_tempfile(ps, p);
    assemble_interlaced(ps, info, image, P, info->height);
    std::free(info->image);
    info->image = image;
    return 0;
}

// ---------------------------------------------------------------- zlib

int zlib_start(png_state& ps) {
    ps.input_ended = 0;
    ps.pump_error = 0;
    ps.stop_inflate = 0;
    int first = next_byte(ps);
    int second = next_byte(ps);
    if (ps.input_ended) return kPngCutShort;
    ps.zlib_header = uint16_t(first << 8 | second);
    ps.adler_a = 1;
    ps.adler_b = 0;
    const uint32_t cinfo = ps.zlib_header >> 12;
    ps.window_size = cinfo <= 7 ? 1u << (cinfo + 8) : 0;
    if (cinfo > 7 || ps.zlib_header % 31 != 0 || ((ps.zlib_header >> 8) & 15) != 8 ||
        (ps.zlib_header & 0x20) != 0)
        return kPngBadZlibHeader;
    // The window comes after a copy of the one before it, so that the
    // history of every byte lies right behind it: matches are copied without
    // wrapping, and bytes past the write position are free to overwrite. It
    // holds the largest window whatever the header declares: a small window
    // only limits distances, and output is handed on in large pieces.
    uint8_t* both = static_cast<uint8_t*>(std::malloc(size_t(2) * kWindowSpan));
    if (!both) return kPngNoMemory;
    ps.window = both + kWindowSpan;
    ps.inflated_total = 0;
    ps.data_end = ~uint64_t(0);
    ps.bit_buf = 0;
    ps.bit_count = 0;
    return 0;
}

void zlib_end(png_state& ps) {
    if (!ps.window) return;
    std::free(ps.window - kWindowSpan);
    ps.window = nullptr;
    const bool stopped = ps.stop_inflate;
    // Whole bytes the bit reader fetched ahead are the trailer's first bytes.
    ps.bit_buf >>= ps.bit_count & 7;
    ps.bit_count &= ~7u;
    auto take = [&ps] {
        if (ps.bit_count >= 8) {
            int b = int(ps.bit_buf & 0xFF);
            ps.bit_buf >>= 8;
            ps.bit_count -= 8;
            return b;
        }
        return next_byte(ps);
    };
    // A stream left before its end has no trailer where the reader stands.
    if (!stopped) {
        uint32_t b = uint32_t(take()) << 8;
        b |= uint32_t(take());
        uint32_t a = uint32_t(take()) << 8;
        a |= uint32_t(take());
        if (b != ps.adler_b || a != ps.adler_a || ps.input_ended) print_warning(ps, kPngWarnAdler);
    }
    ps.bit_buf = 0;
    ps.bit_count = 0;
}

namespace {

// The compressed data has run out: nothing more is read for this stream.
// Gives the pump's made-up byte that says why.
int end_input(png_state& ps, int error, int made_up) {
    ps.input_ended = 1;
    if (error) ps.pump_error = error;
    return made_up;
}

}  // namespace

int fill_buf(png_state& ps) {
    if (ps.input_ended) return kPumpShortRead;
    while (ps.chunk_left == 0) {
        // A text's stream ends with its chunk; image data goes on in the next
        // IDAT (empty ones are stepped over). Any other chunk ends it, and is
        // left for the chunk loop to handle.
        if (ps.text_stream) return end_input(ps, kPngOk, kPumpTextEnd);
        if (verify_chunk_crc(ps) != 0) return end_input(ps, kPngCutShort, kPumpShortRead);
        if (int r = get_chunk_header(ps)) return end_input(ps, r, uint8_t(r));
        if (ps.chunk_type != IDAT) {
            ps.pending_header = 1;
            return end_input(ps, kPngOk, kPumpOtherChunk);
        }
        ps.data_known += ps.chunk_left;
    }
    if (get_chunk_data(ps, ps.chunk_left) == 0) return end_input(ps, kPngCutShort, kPumpShortRead);
    ps.buf_count--;
    return *ps.cursor++;
}

namespace {

// The result of an image data stream that PNG_inflate ended with `inflated`.
int image_data_result(png_state& ps, int inflated) {
    if (ps.stage_error) return ps.stage_error;
    if (ps.pump_error) return ps.pump_error;
    // Data that ends before the deflate data or the rows do is cut short.
    if (inflated != 0) return ps.input_ended ? kPngCutShort : inflated;
    return ps.rows_done ? 0 : kPngCutShort;
}

}  // namespace

int decode_IDAT(png_state& ps) {
    png_record* info = ps.info;
    if (info->has_palette && info->palette_count == 0) {
        print_warning(ps, kPngWarnNoPalette);
        info->is_colour = 0;
        info->has_palette = 0;
    }
    ps.have_idat = 1;
    ps.pixel_bytes = uint32_t(info->channels) * (info->bit_depth == 16 ? 2 : 1);
    ps.row_full = new_line_size(info, 0, 1);
    ps.row_capacity = ps.row_full < kRowStart ? (ps.row_full ? ps.row_full : 1) : kRowStart;
    ps.prev_row = static_cast<uint8_t*>(std::calloc(ps.row_capacity, 1));
    ps.cur_row = static_cast<uint8_t*>(std::calloc(ps.row_capacity, 1));
    int result = 0;
    if (!ps.prev_row || !ps.cur_row) {
        result = kPngNoMemory;
    } else {
        ps.row_pos = 0;
        ps.pass = 0;
        ps.row = 0;
        ps.filter = 255;
        ps.buf_count = 0;
        ps.cursor = ps.buf;
        ps.rows_done = info->width == 0 || info->height == 0;
        ps.stage_error = 0;
        ps.data_known = ps.chunk_left;  // the first IDAT's length
        result = zlib_start(ps);
        if (result == 0) {
            ps.data_end = image_data_size(ps);
            const int files = info->interlace ? 7 : 1;
            // Each pass's file is made as large as the data allows.
            for (int p = 0; p < files && result == 0; p++)
                if (create_tempfile_sized(ps, p, stage_allowance(ps, p)) != 0)
                    result = kPngNoMemory;
            ps.row_bytes = info->interlace ? new_line_size(info, 0, 8) : ps.row_full;
        }
        if (result == 0) {
            const int inflated = PNG_inflate(ps);
            zlib_end(ps);
            result = image_data_result(ps, inflated);
        }
        if (result == 0) result = repack_tempfiles(ps);
    }
    std::free(ps.prev_row);
    std::free(ps.cur_row);
    ps.prev_row = ps.cur_row = nullptr;
    zlib_end(ps);
    return result;
}

}  // namespace pngdec

void remove_all_tempfiles(PngDecoder* decoder) {
    using namespace pngdec;
    if (!decoder) return;
    png_state& ps = *decoder;
    for (int slot = 0; slot < kTempSlots; slot++) {
        std::free(ps.temp_buf[slot]);
        ps.temp_buf[slot] = nullptr;
        ps.temp_pos[slot] = ps.temp_len[slot] = ps.temp_max[slot] = 0;
    }
}

void remove_all_tempfiles() { remove_all_tempfiles(&pngdec::thread_decoder()); }
