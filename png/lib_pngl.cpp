// PNG chunk reader: signature, chunk loop, ancillary chunks, text chunks,
// the extra-chunk file and the final check.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "png/png_internal.h"

namespace pngdec {

const char* const keyword_table[5] = {"Author", "Copyright", "Software", "Source", "Title"};
uint32_t crc_table[256];

namespace {

// Slices 1..7 of the CRC table let update_crc take eight bytes per step.
uint32_t crc_slices[7][256];

const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const char kExtraName[] = "pngextra.tmp";

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads exactly `n` (<= kBufSize) bytes of chunk data into buf; -4 when short.
int read_fixed(png_state& ps, uint32_t n) { return get_chunk_data(ps, n) == n ? 0 : kPngCutShort; }

// A decimal number at `s` (blanks skipped); 0 when none starts there.
double parse_number(const char* s, const char* end) {
    while (s < end && (*s == ' ' || *s == '\t')) s++;
    if (s < end && *s == '+') s++;
    double v = 0;
    if (std::from_chars(s, end, v, std::chars_format::general).ec != std::errc()) return 0;
    return v;
}

// Grows `*text` (holding `*len` bytes, `*cap` capacity) to take `n` more.
bool append_bytes(uint8_t** text, size_t* len, size_t* cap, const uint8_t* src, size_t n) {
    if (*len + n > *cap) {
        size_t want = *cap ? *cap : 256;
        while (want < *len + n) want *= 2;
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(*text, want));
        if (!grown) return false;
        *text = grown;
        *cap = want;
    }
    if (n) std::memcpy(*text + *len, src, n);
    *len += n;
    return true;
}

}  // namespace

void print_warning(png_state& ps, int code) {
    if (code < 0 && code > -32) ps.warning_count[-code]++;
}

void build_crc_table() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = crc_table[n];
        for (int s = 0; s < 7; s++) {
            c = crc_table[c & 0xFF] ^ (c >> 8);
            crc_slices[s][n] = c;
        }
    }
}

uint32_t update_crc(uint32_t crc, const uint8_t* bytes, size_t count) {
    // Built once, by whichever thread gets here first.
    static const bool built = (build_crc_table(), true);
    (void)built;
    uint32_t c = crc;
    while (count >= 8) {
        uint32_t lo = c ^ (uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                           uint32_t(bytes[3]) << 24);
        c = crc_slices[6][lo & 0xFF] ^ crc_slices[5][(lo >> 8) & 0xFF] ^
            crc_slices[4][(lo >> 16) & 0xFF] ^ crc_slices[3][lo >> 24] ^
            crc_slices[2][bytes[4]] ^ crc_slices[1][bytes[5]] ^ crc_slices[0][bytes[6]] ^
            crc_table[bytes[7]];
        bytes += 8;
        count -= 8;
    }
    while (count--) c = crc_table[(c ^ *bytes++) & 0xFF] ^ (c >> 8);
    return c;
}

int get_chunk_header(png_state& ps) {
    uint8_t h[8];
    if (std::fread(h, 1, 8, ps.file) != 8) return kPngCutShort;
    ps.chunk_left = be32(h);
    ps.chunk_type = be32(h + 4);
    ps.buf_count = 0;
    for (int i = 4; i < 8; i++)
        if (!is_letter(h[i])) return kPngBadFormat;
    ps.crc = update_crc(0xFFFFFFFFu, h + 4, 4);
    return 0;
}

uint32_t get_chunk_data(png_state& ps, uint32_t n) {
    uint32_t want = n < kBufSize ? n : kBufSize;
    uint32_t got = want ? uint32_t(std::fread(ps.buf, 1, want, ps.file)) : 0;
    ps.buf_count = int32_t(got);
    ps.cursor = ps.buf;
    ps.chunk_left -= got;
    // The stored CRC is read past, never compared, so the image data (nearly
    // all of a file) is not summed; every other chunk's CRC is kept.
    if (ps.chunk_type != IDAT) ps.crc = update_crc(ps.crc, ps.buf, got);
    return got;
}

int skip_chunk_data(png_state& ps) {
    while (get_chunk_data(ps, ps.chunk_left) != 0) {
    }
    return 0;
}

int verify_chunk_crc(png_state& ps) {
    uint8_t c[4];
    return std::fread(c, 1, 4, ps.file) == 4 ? 0 : kPngCutShort;
}

int decode_IHDR(png_state& ps) {
    // A second header would change the layout under data already decoded.
    if (ps.have_ihdr) return kPngBadFormat;
    if (ps.chunk_left < 13) return kPngBadFormat;
    if (int r = read_fixed(ps, 13)) return r;
    png_record* info = ps.info;
    const uint8_t* b = ps.buf;
    info->width = be32(b);
    info->height = be32(b + 4);
    if (b[10] != 0 || b[11] != 0) return kPngBadFormat;
    info->interlace = b[12];
    if (b[12] > 1) return kPngBadFormat;
    int colour = b[9];
    info->is_colour = (colour >> 1) & 1;
    info->has_palette = colour & 1;
    info->has_alpha = (colour >> 2) & 1;
    info->channels = (info->is_colour && !info->has_palette ? 3 : 1) + info->has_alpha;
    info->bit_depth = b[8];
    int d = b[8];
    if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16) return kPngBadFormat;
    // Below 8 bits a pixel is one sample: any colour type whose bits name
    // more (colour without a palette, or alpha) cannot be laid out in rows.
    if (d < 8 && info->channels != 1) return kPngBadFormat;
    // The image and its staging must fit in memory: refuse absurd sizes up front.
    uint64_t pixel = uint64_t(info->channels) * (d == 16 ? 2 : 1);
    uint64_t row = uint64_t(info->width) * pixel;
    if (row > kMaxImageBytes || row * info->height > kMaxImageBytes) return kPngNoMemory;
    ps.have_ihdr = 1;
    return 0;
}

int decode_gAMA(png_state& ps) {
    if (ps.chunk_left < 4) return kPngBadFormat;
    if (int r = read_fixed(ps, 4)) return r;
    ps.info->gamma = be32(ps.buf) * 0.00001;
    return 0;
}

int decode_PLTE(png_state& ps) {
    png_record* info = ps.info;
    if (info->palette_count != 0) return skip_chunk_data(ps);
    uint32_t entries = ps.chunk_left / 3;
    if (entries > 256) entries = 256;
    if (entries == 0) return kPngBadFormat;
    if (int r = read_fixed(ps, entries * 3)) return r;
    std::memcpy(info->palette, ps.buf, entries * 3);
    info->palette_count = int(entries);
    return 0;
}

int decode_tRNS(png_state& ps) {
    png_record* info = ps.info;
    info->has_trns = 1;
    if (info->has_palette) {
        uint32_t n = get_chunk_data(ps, ps.chunk_left);
        uint32_t kept = n < 256 ? n : 256;
        std::memcpy(info->trns_alpha, ps.buf, kept);
        for (int i = int(kept); i < info->palette_count; i++) info->trns_alpha[i] = 255;
        return 0;
    }
    if (info->is_colour) {
        if (ps.chunk_left < 6) return kPngBadFormat;
        if (int r = read_fixed(ps, 6)) return r;
        for (int i = 0; i < 3; i++) info->trns_value[i] = be16(ps.buf + 2 * i);
        return 0;
    }
    if (ps.chunk_left < 2) return kPngBadFormat;
    if (int r = read_fixed(ps, 2)) return r;
    info->trns_value[0] = be16(ps.buf);
    return 0;
}

int decode_cHRM(png_state& ps) {
    if (ps.chunk_left < 32) return kPngBadFormat;
    if (int r = read_fixed(ps, 32)) return r;
    for (int i = 0; i < 8; i++) ps.info->chroma[i] = be32(ps.buf + 4 * i);
    return 0;
}

int decode_pHYs(png_state& ps) {
    if (ps.chunk_left < 9) return kPngBadFormat;
    if (int r = read_fixed(ps, 9)) return r;
    ps.info->phys_x = be32(ps.buf);
    ps.info->phys_y = be32(ps.buf + 4);
    ps.info->phys_unit = ps.buf[8];
    return 0;
}

int decode_oFFs(png_state& ps) {
    if (ps.chunk_left < 9) return kPngBadFormat;
    if (int r = read_fixed(ps, 9)) return r;
    ps.info->offset_x = int32_t(be32(ps.buf));
    ps.info->offset_y = int32_t(be32(ps.buf + 4));
    ps.info->offset_unit = ps.buf[8];
    return 0;
}

int decode_sCAL(png_state& ps) {
    uint32_t n = get_chunk_data(ps, ps.chunk_left);
    if (n == kBufSize) n--;
    ps.buf[n] = 0;
    if (n == 0) return 0;
    const char* text = reinterpret_cast<const char*>(ps.buf);
    const char* end = text + n;
    ps.info->scale_unit = ps.buf[0];
    ps.info->scale_width = parse_number(text + 1, end);
    const char* nul = static_cast<const char*>(std::memchr(text + 1, 0, size_t(end - text - 1)));
    if (nul) ps.info->scale_height = parse_number(nul + 1, end);
    return 0;
}

int decode_text(png_state& ps) {
    uint32_t n = get_chunk_data(ps, ps.chunk_left);
    uint32_t span = n < 80 ? n : 80;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(ps.buf, 0, span));
    int slot = -1;
    if (nul) {
        size_t key_len = size_t(nul - ps.buf);
        for (int i = 0; i < 5; i++)
            if (std::strlen(keyword_table[i]) == key_len &&
                std::memcmp(keyword_table[i], ps.buf, key_len) == 0)
                slot = i;
    }
    if (slot < 0) return copy_unknown_chunk_data(ps);
    uint32_t start = uint32_t(nul - ps.buf) + 1;
    png_record* info = ps.info;

    uint8_t* text = nullptr;
    size_t len = 0, cap = 0;
    bool ok = true;
    if (ps.chunk_type == tEXt) {
        ok = append_bytes(&text, &len, &cap, ps.buf + start, n - start);
        while (ok && ps.chunk_left != 0) {
            uint32_t got = get_chunk_data(ps, ps.chunk_left);
            if (got == 0) break;
            ok = append_bytes(&text, &len, &cap, ps.buf, got);
        }
    } else {
        // A zTXt without its compression-method byte is too short to decode.
        if (start >= n) return kPngBadFormat;
        if (ps.buf[start] != 0) return kPngBadFormat;
        ps.cursor = ps.buf + start + 1;
        ps.buf_count = int32_t(n - start - 1);
        if (create_tempfile(ps, 0) != 0) return kPngNoMemory;
        ps.text_stream = 1;
        if (zlib_start(ps) == 0) PNG_inflate(ps);
        zlib_end(ps);
        ps.text_stream = 0;
        ok = append_bytes(&text, &len, &cap, ps.temp_buf[0], ps.temp_len[0]);
    }
    uint8_t nul_byte = 0;
    if (!ok || !append_bytes(&text, &len, &cap, &nul_byte, 1)) {
        std::free(text);
        return kPngNoMemory;
    }
    std::free(info->text[slot]);
    info->text[slot] = reinterpret_cast<char*>(text);
    return 0;
}

namespace {

// Opens the side file without a platform's opener: nothing but a regular
// file, or no file yet, is opened, so a symbolic link planted there (to a
// file or to nowhere) or a FIFO fails like an unwritable file.
FILE* open_side_file_portable(const char* name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(name, ec).type();
    if (type != fs::file_type::not_found && type != fs::file_type::regular) return nullptr;
    return std::fopen(name, "ab");
}

// Appends `n` bytes to the side file `name` in a single write, so that
// decodes running at once in one directory never mix their chunks.
bool append_whole(const png_state& ps, const char* name, const uint8_t* bytes, size_t n) {
    FILE* f = ps.side_file_open ? ps.side_file_open(name) : open_side_file_portable(name);
    if (!f) return false;
    std::setvbuf(f, nullptr, _IONBF, 0);  // unbuffered: fwrite hands the block to one write
    bool written = std::fwrite(bytes, 1, n, f) == n;
    if (std::fclose(f) != 0) written = false;
    return written;
}

}  // namespace

int copy_unknown_chunk_data(png_state& ps) {
    png_record* info = ps.info;
    if (!info->extra_file) {
        info->extra_file = static_cast<char*>(std::malloc(sizeof kExtraName));
        if (!info->extra_file) return kPngNoMemory;
        std::memcpy(info->extra_file, kExtraName, sizeof kExtraName);
    }
    // The whole chunk (length, type, data, CRC) is gathered first: it leaves
    // in one write, and one whose data runs past the end of the stream is
    // not copied at all.
    uint8_t* out = nullptr;
    size_t len = 0, cap = 0;
    const uint8_t no_header[8] = {};
    bool ok = append_bytes(&out, &len, &cap, no_header, 8) &&
              append_bytes(&out, &len, &cap, ps.cursor, size_t(ps.buf_count));
    while (ok && ps.chunk_left != 0) {
        uint32_t got = get_chunk_data(ps, ps.chunk_left);
        if (got == 0) break;
        ok = append_bytes(&out, &len, &cap, ps.buf, got);
    }
    ps.buf_count = 0;
    if (ok && ps.chunk_left != 0) {
        std::free(out);
        return kPngCutShort;
    }
    uint8_t tail[4];
    if (ok) {
        put_be32(out, uint32_t(len - 8));
        put_be32(out + 4, ps.chunk_type);
        put_be32(tail, ~update_crc(0xFFFFFFFFu, out + 4, len - 4));
        ok = append_bytes(&out, &len, &cap, tail, 4);
    }
    if (!ok) {
        std::free(out);
        return kPngNoMemory;
    }
    // A side file that cannot be written costs the chunk, not the picture.
    if (!ps.side_file_off && !append_whole(ps, info->extra_file, out, len)) print_warning(ps, kPngWarnSideFile);
    std::free(out);
    return 0;
}

int decode_chunk(png_state& ps) {
    const uint32_t type = ps.chunk_type;
    png_record* info = ps.info;
    switch (type) {
        case IHDR: return decode_IHDR(ps);
        case PLTE: return info->has_palette ? decode_PLTE(ps) : skip_chunk_data(ps);
        case IDAT:
            // Image data needs its header; IDAT chunks met after the image was
            // decoded only carry the stream's tail and are passed over.
            if (!ps.have_ihdr) return kPngBadFormat;
            if (ps.have_idat) return skip_chunk_data(ps);
            return decode_IDAT(ps);
        case IEND: return 0;
        case gAMA: return decode_gAMA(ps);
        case cHRM: return decode_cHRM(ps);
        case tRNS: return decode_tRNS(ps);
        case pHYs: return decode_pHYs(ps);
        case oFFs: return decode_oFFs(ps);
        case sCAL: return decode_sCAL(ps);
        case tEXt:
        case zTXt: return decode_text(ps);
        case sBIT: return copy_unknown_chunk_data(ps);
        case bKGD:
        case hIST:
        case tIME: return skip_chunk_data(ps);
        default: return (type & 0x20) ? copy_unknown_chunk_data(ps) : skip_chunk_data(ps);
    }
}

int validate_image(png_state& ps) {
    const png_record* info = ps.info;
    if (info->width == 0 || info->height == 0) return kPngCheckFailed;
    if (info->channels < 1 || info->channels > 4) return kPngCheckFailed;
    if (info->has_palette && (info->palette_count < 1 || info->palette_count > 256)) return kPngCheckFailed;
    if (!info->image) return kPngCheckFailed;
    return 0;
}

namespace {

int read_chunks(png_state& ps) {
    uint8_t sig[8];
    if (std::fread(sig, 1, 8, ps.file) != 8) return kPngBadFormat;
    if (std::memcmp(sig, kSignature, 8) != 0) {
        uint8_t header[128];
        if (std::fread(header, 1, 128, ps.file) != 128) return kPngBadFormat;
        if (std::memcmp(header + 120, kSignature, 8) != 0) return kPngBadFormat;
    }
    for (;;) {
        // Image data that ended at another chunk leaves that chunk's header read.
        if (ps.pending_header) ps.pending_header = 0;
        else if (int r = get_chunk_header(ps)) return r;
        if (int r = decode_chunk(ps)) return r;
        if (ps.pending_header) continue;
        if (ps.chunk_left != 0) skip_chunk_data(ps);
        if (int r = verify_chunk_crc(ps)) return r;
        if (ps.chunk_type == IEND) return ps.have_idat ? validate_image(ps) : kPngNoImageData;
    }
}

}  // namespace

png_state& thread_decoder() {
    thread_local png_state decoder{};
    return decoder;
}

}  // namespace pngdec

using namespace pngdec;

PngDecoder* png_decoder_new() { return static_cast<PngDecoder*>(std::calloc(1, sizeof(PngDecoder))); }

void png_decoder_free(PngDecoder* decoder) {
    if (!decoder) return;
    remove_all_tempfiles(decoder);
    std::free(decoder);
}

int read_PNG(PngDecoder* decoder, FILE* stream, png_record* record) {
    if (!record) return kPngNoMemory;
    std::memset(record, 0, sizeof *record);
    if (!decoder) return kPngNoMemory;
    if (!stream) return kPngBadFormat;  // nothing to read: as an empty stream, no signature
    png_state& ps = *decoder;
    // A fresh parser state; the temp files stay until remove_all_tempfiles.
    png_state fresh{};
    std::memcpy(fresh.temp_buf, ps.temp_buf, sizeof fresh.temp_buf);
    std::memcpy(fresh.temp_pos, ps.temp_pos, sizeof fresh.temp_pos);
    std::memcpy(fresh.temp_len, ps.temp_len, sizeof fresh.temp_len);
    std::memcpy(fresh.temp_max, ps.temp_max, sizeof fresh.temp_max);
    fresh.side_file_open = ps.side_file_open;
    fresh.side_file_off = ps.side_file_off;
    ps = fresh;
    ps.file = stream;
    ps.info = record;
    ps.buf = static_cast<uint8_t*>(std::malloc(kBufSize));
    if (!ps.buf) return kPngNoMemory;
    ps.cursor = ps.buf;
    int result = read_chunks(ps);
    std::free(ps.buf);
    ps.buf = nullptr;
    ps.cursor = nullptr;
    return result;
}

int read_PNG(FILE* stream, png_record* record) { return read_PNG(&thread_decoder(), stream, record); }

PngDecoder* png_thread_decoder() { return &thread_decoder(); }

void png_set_side_file_opener(PngDecoder* decoder, PngSideFileOpener open) { decoder->side_file_open = open; }

void png_set_side_file_off(PngDecoder* decoder, bool off) { decoder->side_file_off = off; }
