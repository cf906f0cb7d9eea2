/*
 * Turns pictures into PNG bytes in memory and checks entry names before the archive is serialised.
 * libpng hands its output in pieces to a write callback, which appends them to the caller's
 * vector. Its errors come back as false and become exceptions only after its structures are freed.
 */
#include <png.h>

#include <csetjmp>
#include <stdexcept>

#include "production/generator/assets.h"

namespace gen {

namespace {

void on_write(png_structp png, png_bytep data, png_size_t len) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + len);
}
void on_flush(png_structp) {}
void on_warning(png_structp, png_const_charp) {}

// Plain C style, since libpng reports errors by longjmp: nothing here has a
// destructor that a jump could skip.
bool encode(const Picture& p, std::vector<uint8_t>* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, on_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // A libpng error further down jumps back here with a nonzero value. Both pointers were set
    // before setjmp, so they still hold and can be freed.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, out, on_write, on_flush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(p.w), png_uint_32(p.h), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding, one byte per pixel, so row y starts at y * w.
    for (int y = 0; y < p.h; ++y) png_write_row(png, p.px.data() + size_t(y) * p.w);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<uint8_t> encode_png(const Picture& p) {
    std::vector<uint8_t> out;
    if (!encode(p, &out)) throw std::runtime_error("png: cannot encode picture");
    return out;
}

std::vector<uint8_t> write_archive(const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        if (e.name.empty() || e.name.size() > 15) throw std::invalid_argument("archive: bad entry name '" + e.name + "'");
        for (char c : e.name)
            if (c >= 'A' && c <= 'Z') throw std::invalid_argument("archive: entry name in upper case '" + e.name + "'");
    }
    return archive_write(entries);
}

}  // namespace gen
