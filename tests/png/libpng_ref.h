// libpng as the reference decoder and as the encoder of test and benchmark
// pictures, working on byte vectors in memory.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace pngtest {

using Bytes = std::vector<uint8_t>;

// libpng's samples in our layout: low-depth samples one byte each, widened to
// 0..255; 16-bit big-endian; palettes and transparency left alone. CRC errors
// are ignored, as our decoder does, unless `check_crcs` is set.
inline bool libpng_decode(const Bytes& data, Bytes& pixels, uint32_t& w, uint32_t& h, int& channels,
                          int& depth, bool check_crcs = false) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct Reader {
        const Bytes* data;
        size_t pos;
    } reader{&data, 0};
    // Made before the jump point: an error in the image data jumps back over
    // everything made after it, which would never be freed.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (r->pos + n > r->data->size()) png_error(p, "short");
        std::memcpy(out, r->data->data() + r->pos, n);
        r->pos += n;
    });
    if (!check_crcs) png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(png, info);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    depth = png_get_bit_depth(png, info);
    channels = png_get_channels(png, info);
    if (depth < 8) png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t row = png_get_rowbytes(png, info);
    pixels.assign(row * h, 0);
    rows.resize(h);
    for (uint32_t y = 0; y < h; y++) rows[y] = pixels.data() + y * row;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if (depth < 8) {
        int maxv = (1 << depth) - 1;
        for (auto& v : pixels) v = uint8_t(v * 255 / maxv);
    }
    return true;
}

// libpng's own choice of row filters: none for palette and low-depth
// images, an adaptive mix for the rest.
constexpr int kLibpngDefaultFilters = -1;

// An image encoded by libpng (8-bit rows given whole), optionally interlaced.
inline Bytes libpng_encode(uint32_t w, uint32_t h, int depth, int colour, const Bytes& pixels,
                           bool interlace, int filters = PNG_ALL_FILTERS, int level = Z_DEFAULT_COMPRESSION) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, depth, colour, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        png_color pal[256];
        for (int i = 0; i < 256; i++) pal[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
        png_set_PLTE(png, info, pal, 1 << (depth < 8 ? depth : 8));
    }
    if (filters != kLibpngDefaultFilters) png_set_filter(png, 0, filters);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    size_t row = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(h);
    for (uint32_t y = 0; y < h; y++) rows[y] = const_cast<uint8_t*>(pixels.data()) + y * row;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace pngtest
