// The PNG decoder's internals, shared by its source units: the chunk reader
// (lib_pngl), the image data's zlib stream (lib_pngz), the rows (png_rows),
// the temp files (png_tempfiles), Adam7 (png_adam7), the inflater (lib_pngi)
// and the row filters (lib_pngf). Every function works on the decoder
// context `ps` it is handed, so each context decodes its own datastream
// independently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "png/png.h"

namespace pngdec {

constexpr uint32_t kBufSize = 8192;             // chunk data is read in pieces of this size
constexpr size_t kTempSize = 409600;            // first capacity of a temp file
constexpr int kTempSlots = 8;
constexpr uint64_t kMaxImageBytes = 1ull << 30; // largest image (and temp file) we accept
constexpr uint32_t kWindowSpan = 32768;  // output the inflater holds, whatever the declared window
constexpr size_t kMaxTextBytes = size_t(4) << 20; // inflated text kept per zTXt chunk; the rest is dropped
constexpr uint32_t kRowStart = 65536;           // first capacity of the row buffers
// A pass's temp file is given at once the size its rows will take, up to the
// larger of kStageAtOnce and what the image data announced so far can
// inflate to (deflate gives at most kDeflateRatio bytes per input byte); a
// file grown by steps costs a copy and fresh pages at every step.
constexpr size_t kStageAtOnce = size_t(16) << 20;
constexpr uint64_t kDeflateRatio = 1032;

// What the input pump gives once the compressed data has run out: a made-up
// byte that tells why. It comes with input_ended set and is never taken as
// data; a failed chunk header gives its result's low byte (252 or 250).
constexpr int kPumpOtherChunk = 245;  // a chunk other than IDAT follows the image data
constexpr int kPumpTextEnd = 250;     // a zTXt's chunk has ended (also a chunk type that is not letters)
constexpr int kPumpShortRead = 252;   // the stream ended, or nothing more is read for this stream

constexpr uint32_t chunk_id(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
constexpr uint32_t IHDR = chunk_id("IHDR"), PLTE = chunk_id("PLTE"), IDAT = chunk_id("IDAT"),
                   IEND = chunk_id("IEND"), gAMA = chunk_id("gAMA"), cHRM = chunk_id("cHRM"),
                   tRNS = chunk_id("tRNS"), pHYs = chunk_id("pHYs"), oFFs = chunk_id("oFFs"),
                   sCAL = chunk_id("sCAL"), tEXt = chunk_id("tEXt"), zTXt = chunk_id("zTXt"),
                   sBIT = chunk_id("sBIT"), bKGD = chunk_id("bKGD"), hIST = chunk_id("hIST"),
                   tIME = chunk_id("tIME");

struct png_state {
    FILE* file;
    png_record* info;
    uint8_t* buf;             // chunk buffer, kBufSize bytes
    uint8_t* cursor;          // next unconsumed byte of buf
    uint32_t crc;             // running CRC of the current chunk
    uint32_t chunk_left;      // data bytes of the current chunk not yet read
    uint64_t inflated_total;  // bytes produced by the current zlib stream
    uint32_t chunk_type;
    int32_t buf_count;        // unconsumed bytes left in buf
    uint32_t window_size;     // the window the zlib header declares: the farthest a distance may reach
    uint8_t* window;          // kWindowSpan bytes, after a copy of the window before it
    uint16_t zlib_header;
    uint32_t adler_a, adler_b;
    uint8_t* prev_row;
    uint8_t* cur_row;
    uint32_t pixel_bytes;
    uint32_t row_bytes;
    uint32_t row_pos;
    int pass;
    uint32_t row;
    uint32_t column;
    int filter;               // 255 while the next byte is a row's filter type
    int have_idat;
    // Beyond the classic fields:
    int have_ihdr;
    uint64_t bit_buf;         // the inflater's bit reader, kept so zlib_end can take back whole bytes
    uint32_t bit_count;
    uint32_t window_pos;      // next byte of the window to write
    uint64_t data_end;        // bytes the image's rows take in the stream, filter bytes included (a text: no end)
    int text_stream;          // the zlib stream being inflated is a zTXt's text
    int input_ended;          // the stream's compressed data has run out; the pump gives nothing more
    int pump_error;           // the pump met a damaged or cut chunk structure (-4, -6)
    int pending_header;       // the pump has read the header of the chunk after the image data
    int stop_inflate;         // nothing more of this stream is wanted (picture complete, text full)
    int rows_done;            // every row of the image is staged
    int stage_error;          // staging decoded data failed for want of memory (-3)
    uint32_t row_full;        // bytes of the widest row
    uint32_t row_capacity;    // bytes allocated to each of prev_row and cur_row
    uint64_t data_known;      // image data announced so far: the lengths of the IDAT chunks met
    // Temp files: in-memory slots 0..7, which outlive read_PNG until
    // remove_all_tempfiles.
    uint8_t* temp_buf[kTempSlots];
    size_t temp_pos[kTempSlots];      // read and write position
    size_t temp_len[kTempSlots];      // bytes written: the highest position reached
    size_t temp_max[kTempSlots];      // capacity
    // How often each warning code (-1 to -31, indexed by -code) was raised by
    // the current read_PNG call; print_warning records here and prints nothing.
    // Codes: -5 a chunk could not be kept aside in "pngextra.tmp"; -14 the
    // zlib stream's Adler-32 is wrong or missing; -20 a palette image without
    // PLTE, decoded as greyscale; -23 a filter type above 4, taken as 0.
    int warning_count[32];
    // Side-file settings, kept from one read_PNG to the next.
    PngSideFileOpener side_file_open;  // null: the portable check before fopen
    bool side_file_off;                // chunks kept aside are dropped, no file written
};

extern const char* const keyword_table[5];
extern uint32_t crc_table[256];

// Adam7 tables, passes 0 to 6 (png_adam7).
extern const uint32_t starting_row[7], starting_col[7], row_increment[7], col_increment[7];
extern const uint8_t interlace_pattern[64];

// The passes' sizes (one pass, the whole picture, when not interlaced).
// Bytes of one pixel once decoded (16-bit samples take two).
inline uint32_t sample_bytes(const png_record* info) {
    return uint32_t(info->channels) * (info->bit_depth == 16 ? 2 : 1);
}

// Pixels in a row of `pass` (the whole width when not interlaced).
inline uint32_t pass_pixels(const png_record* info, int pass) {
    if (!info->interlace) return info->width;
    if (starting_col[pass] >= info->width) return 0;
    return (info->width - starting_col[pass] - 1) / col_increment[pass] + 1;
}

inline uint32_t pass_rows(const png_record* info, int pass) {
    if (!info->interlace) return info->height;
    if (starting_row[pass] >= info->height) return 0;
    return (info->height - starting_row[pass] - 1) / row_increment[pass] + 1;
}

// Bytes temp file `pass` holds once every row of that pass is staged.
inline size_t pass_size(const png_record* info, int pass) {
    return size_t(pass_rows(info, pass)) * pass_pixels(info, pass) * sample_bytes(info);
}

// The decoder context of the calling thread, which the two-argument read_PNG
// and the argument-less remove_all_tempfiles use.
png_state& thread_decoder();

// Temp files (png_tempfiles): the context's in-memory slots 0..7.
int create_tempfile(png_state& ps, int slot);
int create_tempfile_sized(png_state& ps, int slot, size_t capacity);
int open_tempfile(png_state& ps, int slot);
int write_tempfile(png_state& ps, const uint8_t* bytes, size_t count, int slot);
size_t read_tempfile(png_state& ps, uint8_t* dest, size_t count, int slot);
int reserve_tempfile(png_state& ps, int slot, size_t capacity);

// Chunk reader (lib_pngl).
int get_chunk_header(png_state& ps);
uint32_t get_chunk_data(png_state& ps, uint32_t n);
int skip_chunk_data(png_state& ps);
int verify_chunk_crc(png_state& ps);
int decode_chunk(png_state& ps);
int decode_IHDR(png_state& ps);
int decode_gAMA(png_state& ps);
int decode_PLTE(png_state& ps);
int decode_tRNS(png_state& ps);
int decode_cHRM(png_state& ps);
int decode_pHYs(png_state& ps);
int decode_oFFs(png_state& ps);
int decode_sCAL(png_state& ps);
int decode_text(png_state& ps);
int copy_unknown_chunk_data(png_state& ps);
int validate_image(png_state& ps);
uint32_t update_crc(uint32_t crc, const uint8_t* bytes, size_t count);
void build_crc_table();
void print_warning(png_state& ps, int code);

// Image data's zlib stream (lib_pngz).
int decode_IDAT(png_state& ps);
int zlib_start(png_state& ps);
void zlib_end(png_state& ps);
int fill_buf(png_state& ps);
// Hands on the window's first `count` inflated bytes: to the checksum, then
// to the rows, or to the text being kept.
void flush_window(png_state& ps, uint32_t count);

// Image rows (png_rows).
uint32_t new_line_size(const png_record* record, uint32_t first_column, uint32_t column_step);
// Takes `count` inflated bytes of the image's rows at `p`: filter bytes,
// rows reconstructed and staged as they complete; stops the stream past the
// last row or when staging fails.
void take_row_bytes(png_state& ps, const uint8_t* p, uint32_t count);
// Bytes of the image's rows in the inflated stream, filter bytes included.
uint64_t image_data_size(const png_state& ps);
size_t stage_allowance(const png_state& ps, int pass);
// Inflated bytes the reader of the current stream can still take: what the
// picture's rows still want (filter bytes included), or, for a text, the
// room left for it.
uint64_t output_wanted(const png_state& ps);
bool far_match_allowed(const png_state& ps, uint64_t at, uint32_t dist, uint32_t len);
void unfilter(png_state& ps);
// Row filters (lib_pngf): reconstructs a row of `n` bytes with pixels of
// `pixel_bytes` into `dst` from its filtered bytes `src` (which may be `dst`)
// and the row above, `prev`.
void unfilter_row(int filter, uint32_t pixel_bytes, uint8_t* dst, const uint8_t* src, const uint8_t* prev,
                  uint32_t n);
// Two consecutive rows at once, the chains of Average and Paeth rows running
// side by side: `d1` from `s1` against `prev`, then `d2` from `s2` against
// `d1`; the sources are not the rows. False when there is no such kernel
// (other filters, pixel sizes or processors): nothing is done.
bool unfilter_two_rows(int filter1, int filter2, uint32_t pixel_bytes, uint8_t* d1, const uint8_t* s1,
                       const uint8_t* prev, uint8_t* d2, const uint8_t* s2, uint32_t n);
void write_byte(png_state& ps, uint32_t count);
// Adam7 (png_adam7): the picture from the passes' temp files.
int repack_tempfiles(png_state& ps);

// Next input byte of the zlib reader: from buf while it lasts, then the pump.
inline int next_byte(png_state& ps) {
    if (ps.buf_count > 0) {
        ps.buf_count--;
        return *ps.cursor++;
    }
    return fill_buf(ps);
}

// Inflater (lib_pngi).
int PNG_inflate(png_state& ps);
int inflate_block(png_state& ps, int* last);
int inflate_stored(png_state& ps);
int inflate_fixed(png_state& ps);
int inflate_dynamic(png_state& ps);
int inflate_codes_(png_state& ps, const uint32_t* tl, const uint32_t* td, unsigned bl, unsigned bd);
int huft_build(const uint8_t* lengths, unsigned n, int alphabet, unsigned root, uint32_t** table);
void huft_free(uint32_t* table);

}  // namespace pngdec
