/*
 * Turns rows of 8-bit samples into PNG files through libpng, as grey, palette or RGB. The public
 * writers choose the colour type and row length and end in encode_png, which writes to an
 * OutputFile that is already open. Those given a path go through write_png, which also opens and
 * commits the file. A libpng error jumps back into encode_png and comes out as false with a
 * message.
 */
#include "tools/dat/png_out.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "tools/common/output_file.h"

namespace tool {

void build_display_palette(const uint8_t table[768], int shade, uint8_t rgb[256][3]) {
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            // The shade is added on the 6-bit scale and clamped before scaling by 4. Level 60 with
            // shade 10 becomes 63 and then 252, the brightest value this gives; level 5 with shade
            // -10 becomes 0.
            int level = int(table[i * 3 + c]) + shade;
            if (level < 0) level = 0;
            if (level > 63) level = 63;
            rgb[i][c] = uint8_t(level * 4);
        }
}

namespace {

struct ErrorBox {
    char text[256] = "";
};

// libpng requires that an error handler does not return, so this jumps to the setjmp in
// encode_png. The message is copied into the box first, for use after the jump.
void on_error(png_structp png, png_const_charp msg) {
    auto* box = static_cast<ErrorBox*>(png_get_error_ptr(png));
    std::snprintf(box->text, sizeof box->text, "%s", msg);
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings to stderr.
void on_warning(png_structp, png_const_charp) {}

// Writes rows of `row_bytes` each into `out`, left open; `color_type` and
// `rgb` describe them.
bool encode_png(files::OutputFile& out, int width, int height, const uint8_t* pixels, size_t row_bytes,
                int color_type, const uint8_t (*rgb)[3], std::string& error) {
    const std::string& path = out.target();
    if (width <= 0 || height <= 0) {
        error = "cannot write an empty picture to '" + path + "'";
        return false;
    }
    ErrorBox box;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &box, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory writing '" + path + "'";
        return false;
    }
    // Built before setjmp, because a longjmp does not run destructors of objects made after it.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[size_t(y)] = const_cast<png_bytep>(pixels + size_t(y) * row_bytes);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write '" + path + "': " + box.text;
        return false;
    }
    png_init_io(png, out.stream());
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (rgb) {
        png_color colours[256];
        for (int i = 0; i < 256; ++i) colours[i] = png_color{rgb[i][0], rgb[i][1], rgb[i][2]};
        // The palette has to be set before png_write_info, which writes it out ahead of the image
        // data.
        png_set_PLTE(png, info, colours, 256);
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The same as a file of its own, written whole or not at all.
bool write_png(const std::string& path, int width, int height, const uint8_t* pixels, size_t row_bytes,
               int color_type, const uint8_t (*rgb)[3], std::string& error) {
    // Checked before open, so an empty picture creates no temporary file.
    if (width <= 0 || height <= 0) {
        error = "cannot write an empty picture to '" + path + "'";
        return false;
    }
    files::OutputFile out;
    // The steps stop at the first failure, and out then removes its temporary file and leaves the
    // target as it was.
    return out.open(path, &error) && encode_png(out, width, height, pixels, row_bytes, color_type, rgb, error) &&
           out.commit(&error);
}

}  // namespace

bool write_png_8bit(const std::string& path, int width, int height, const uint8_t* pixels,
                    const uint8_t (*rgb)[3], std::string& error) {
    return write_png(path, width, height, pixels, size_t(width), rgb ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY,
                     rgb, error);
}

bool write_png_rgb(const std::string& path, int width, int height, const uint8_t* pixels, std::string& error) {
    return write_png(path, width, height, pixels, size_t(width) * 3, PNG_COLOR_TYPE_RGB, nullptr, error);
}

// Does not commit: the caller must do so, or the picture is dropped with out.
bool write_png_rgb(files::OutputFile& out, int width, int height, const uint8_t* pixels, std::string& error) {
    return encode_png(out, width, height, pixels, size_t(width) * 3, PNG_COLOR_TYPE_RGB, nullptr, error);
}

}  // namespace tool
