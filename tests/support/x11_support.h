// Test productions written on the fly: archives, palettes, PNG pictures,
// generated modules and scene scripts, in a private temporary directory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace x11test {

using Bytes = std::vector<uint8_t>;

// An archive: entry count, 20-byte directory entries (offset, 16-byte name),
// then the entries' data in order.
Bytes archive_bytes(const std::vector<std::pair<std::string, Bytes>>& entries);

// A 768-byte palette of 6-bit colours; entries not listed are black.
struct Colour {
    int index, r, g, b;
};
Bytes palette_bytes(const std::vector<Colour>& colours);

// A palette-type PNG (8-bit indices, 256 palette entries) and an RGB PNG.
Bytes indexed_png(int width, int height, const Bytes& indices);
Bytes rgb_png(int width, int height, const Bytes& rgb);

// A FastTracker 2 module of empty patterns: `orders` order positions,
// order i playing pattern i % patterns, each of `rows` rows.
struct Song {
    int orders = 16;
    int patterns = 2;
    int rows = 64;
    int speed = 6;   // ticks per row
    int bpm = 125;   // a tick lasts 2.5 / bpm seconds
};
Bytes xm_bytes(const Song& song);

// Scene script text with CR LF line ends.
std::string script_text(const std::vector<std::string>& lines);

void write_file(const std::string& path, const Bytes& bytes);
void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);

// A fresh directory under /tmp, removed by remove_tree.
std::string make_temp_dir();
void remove_tree(const std::string& dir);

}  // namespace x11test
