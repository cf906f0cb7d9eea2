// PNG files for the tools: the display palette and pictures written whole
// under their names, over the one writer in formats/png_writer.
#pragma once

#include <cstdint>
#include <string>

#include "libraries/files/output_file.h"

namespace tool {

// The display colours the video layer builds from a 6-bit palette table and a
// shade: each channel clamp(value + shade, 0, 63) * 4.
void build_display_palette(const uint8_t table[768], int shade, uint8_t rgb[256][3]);

// An 8-bit picture of `width` x `height` bytes, rows packed. With `rgb` null
// it is written as grey levels, otherwise as palette indices into `rgb`.
bool write_png_8bit(const std::string& path, int width, int height, const uint8_t* pixels,
                    const uint8_t (*rgb)[3], std::string& error);

// A picture of 8-bit red, green, blue triples, rows packed.
bool write_png_rgb(const std::string& path, int width, int height, const uint8_t* pixels, std::string& error);
// The same into an output already open, which the caller commits.
bool write_png_rgb(files::OutputFile& out, int width, int height, const uint8_t* pixels, std::string& error);

}  // namespace tool
