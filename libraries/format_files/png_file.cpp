/*
 * Scales colour tables to display RGB and writes pictures as PNG through an OutputFile. The
 * writers that take a path open the output, encode into it and commit it, so a failure on the way
 * discards the temporary file. The overload that takes an OutputFile only adds the picture's bytes
 * and leaves opening and committing to its caller.
 */
#include "libraries/format_files/png_file.h"

#include <cstdio>

#include "formats/png_writer.h"
#include "libraries/files/output_file.h"

namespace tool {

void build_display_palette(const uint8_t table[768], int shade, uint8_t rgb[256][3]) {
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            // The shade is added before clamping to 0-63: 60 with shade 10 becomes 63 and is
            // stored as 252, and 5 with shade -10 becomes 0.
            int level = int(table[i * 3 + c]) + shade;
            if (level < 0) level = 0;
            if (level > 63) level = 63;
            rgb[i][c] = uint8_t(level * 4);
        }
}

namespace {

// Writes rows into `out`, left open; `colour` and `rgb` describe them.
bool encode_png(files::OutputFile& out, int width, int height, const uint8_t* pixels, PngColour colour,
                const uint8_t (*rgb)[3], std::string& error) {
    const std::string& path = out.target();
    if (width <= 0 || height <= 0) {
        error = "cannot write an empty picture to '" + path + "'";
        return false;
    }
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colour = colour;
    picture.pixels = pixels;
    // The 256 triples lie next to each other, so a pointer to the first one serves for the whole
    // palette.
    picture.palette = rgb ? rgb[0] : nullptr;
    std::FILE* stream = out.stream();
    const PngSink to_file = [stream](const uint8_t* data, size_t size) {
        // A short write returns false to the PNG writer. Bytes still in the stream's buffer may
        // fail later, which shows only at commit.
        return std::fwrite(data, 1, size, stream) == size;
    };
    std::string message;
    switch (png_write_picture(picture, to_file, &message)) {
        case PngWriteStatus::kWritten: return true;
        case PngWriteStatus::kOutOfMemory: error = "out of memory writing '" + path + "'"; return false;
        case PngWriteStatus::kFailed: break;
    }
    error = "cannot write '" + path + "': " + message;
    return false;
}

// The same as a file of its own, written whole or not at all.
bool write_png(const std::string& path, int width, int height, const uint8_t* pixels, PngColour colour,
               const uint8_t (*rgb)[3], std::string& error) {
    // Tested before open, though encode_png tests it too, so that an empty picture creates no
    // temporary file and opens no device or FIFO.
    if (width <= 0 || height <= 0) {
        error = "cannot write an empty picture to '" + path + "'";
        return false;
    }
    files::OutputFile out;
    // commit is reached only after a complete encode; otherwise the destructor of `out` discards
    // what was written.
    return out.open(path, &error) && encode_png(out, width, height, pixels, colour, rgb, error) &&
           out.commit(&error);
}

}  // namespace

bool write_png_8bit(const std::string& path, int width, int height, const uint8_t* pixels,
                    const uint8_t (*rgb)[3], std::string& error) {
    // A null `rgb` selects grey, in which case the pixels are levels and not palette indices.
    return write_png(path, width, height, pixels, rgb ? PngColour::kPalette : PngColour::kGrey, rgb, error);
}

bool write_png_rgb(const std::string& path, int width, int height, const uint8_t* pixels, std::string& error) {
    return write_png(path, width, height, pixels, PngColour::kRgb, nullptr, error);
}

// `out` must already be open. After true the picture is not yet in place until the caller commits;
// after false part of it may have been written, so the caller should discard it.
bool write_png_rgb(files::OutputFile& out, int width, int height, const uint8_t* pixels, std::string& error) {
    return encode_png(out, width, height, pixels, PngColour::kRgb, nullptr, error);
}

}  // namespace tool
