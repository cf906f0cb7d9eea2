// PNG image rows: the inflated bytes taken row by row, each row
// reconstructed (its filter undone), small samples widened to bytes and the
// row staged in its pass's temp file; and what the rows still want of the
// stream.
#include <cstdlib>
#include <cstring>

#include "png/png_internal.h"

namespace pngdec {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

void take_row_bytes(png_state& ps, const uint8_t* p, uint32_t count) {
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

}  // namespace pngdec
