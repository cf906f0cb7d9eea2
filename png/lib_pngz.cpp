// PNG image data: the zlib stream over the IDAT chunks (and a zTXt's text),
// its checksum, and the inflated output handed to the rows or kept as text.
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "png/png_internal.h"

namespace pngdec {

namespace {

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

// Keeps a zTXt's inflated text in temp file 0, up to the limit; inflating
// stops once the limit is reached.
void keep_text(png_state& ps, const uint8_t* p, uint32_t count) {
    const size_t room = kMaxTextBytes - ps.temp_len[0];
    const size_t n = count < room ? count : room;
    if (n != 0 && write_tempfile(ps, p, n, 0) != 0) ps.stage_error = kPngNoMemory;
    if (n < count || ps.stage_error) ps.stop_inflate = 1;
}

}  // namespace

void flush_window(png_state& ps, uint32_t count) {
    if (count == 0) return;
    const uint8_t* p = ps.window;
    adler_update(ps, p, count);
    ps.inflated_total += count;
    if (ps.text_stream) {
        keep_text(ps, p, count);
        return;
    }
    take_row_bytes(ps, p, count);
}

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
