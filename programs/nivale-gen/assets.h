// The archive's contents, made from code: pictures, palettes, the blender
// animations and their colour table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/archive_format.h"

namespace gen {

// An archive entry; its name lower case, at most 15 characters.
using Entry = ArchiveItem;

// One-channel 8-bit picture.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    Picture(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_) {}
    uint8_t& at(int x, int y) { return px[size_t(y) * w + x]; }
    uint8_t get(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : px[size_t(y) * w + x]; }
};

// A grey PNG of the picture (libpng, maximum compression).
std::vector<uint8_t> encode_png(const Picture& p);

// Every entry of the archive, in directory order.
std::vector<Entry> make_assets();

// The archive file. Throws std::invalid_argument for a name that does not fit.
std::vector<uint8_t> write_archive(const std::vector<Entry>& entries);

// Draws text in the built-in 5 x 7 font, each font pixel a scale x scale
// block, with `value` into `p` at (x, y). Unknown characters draw as blanks.
void draw_text(Picture& p, const std::string& text, int x, int y, int scale, uint8_t value);
int text_width(const std::string& text, int scale);

}  // namespace gen
