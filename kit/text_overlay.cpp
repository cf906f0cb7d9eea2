/*
 * Draws monospaced text into a buffer of 32-bit pixels by overwriting them. wrap_text cuts a
 * string into lines; draw_text_box fills a background and hands lines to draw_text, which steps
 * one cell per character through draw_glyph. Wrapping and drawing share printable, so both count
 * one byte as one cell.
 */
#include "kit/text_overlay.h"

#include <algorithm>

#include "kit/glyphs_6x10.h"

namespace kit {

namespace {

// Keeps the result within 32 to 126, so that draw_glyph may index kGlyphRows with it minus 32.
char printable(char c) {
    if (c == '\t') return ' ';
    return (c >= 32 && c <= 126) ? c : '?';
}

void draw_glyph(uint32_t* pixels, int width, int height, int x, int y, char c, uint32_t ink, int scale) {
    const uint8_t* rows = kGlyphRows[printable(c) - 32];
    // Walks the enlarged glyph and divides back to the font's bit: at scale 2, target rows 4 and 5
    // both read font row 2.
    for (int r = 0; r < kGlyphHeight * scale; ++r) {
        const int py = y + r;
        if (py < 0 || py >= height) continue;
        const uint8_t bits = rows[r / scale];
        for (int b = 0; b < kGlyphWidth * scale; ++b) {
            const int px = x + b;
            if (px >= 0 && px < width && (bits & (0x80 >> (b / scale)))) pixels[size_t(py) * width + px] = ink;
        }
    }
}

}  // namespace

void draw_text(uint32_t* pixels, int width, int height, int x, int y, std::string_view text, uint32_t ink,
               int scale) {
    scale = std::max(scale, 1);
    for (char c : text) {
        if (x >= width) break;
        draw_glyph(pixels, width, height, x, y, c, ink, scale);
        x += kGlyphWidth * scale;
    }
}

std::vector<std::string> wrap_text(std::string_view text, int columns) {
    columns = std::max(columns, 1);
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i <= text.size()) {
        // The end of the text closes a line as '\n' does, so empty text gives one empty line.
        if (i == text.size() || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            ++i;
            if (i > text.size()) break;
            continue;
        }
        line.push_back(printable(text[i]));
        ++i;
        // Tested one character late, so a blank right after a full line still counts: with 5
        // columns, "hello world" breaks into "hello" and "world".
        if (int(line.size()) > columns) {
            // Break at the last blank inside the line, else cut the word.
            const size_t blank = line.rfind(' ', size_t(columns));
            if (blank != std::string::npos && blank > 0) {
                lines.push_back(line.substr(0, blank));
                line.erase(0, blank + 1);
            } else {
                lines.push_back(line.substr(0, size_t(columns)));
                line.erase(0, size_t(columns));
            }
        }
    }
    while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    return lines;
}

void draw_text_box(uint32_t* pixels, int width, int height, const std::string* lines, size_t count, int top,
                   uint32_t ink, uint32_t paper) {
    if (count == 0 || width <= 0 || height <= 0) return;
    size_t longest = 0;
    for (size_t i = 0; i < count; ++i) longest = std::max(longest, lines[i].size());
    const int box_w = std::min<long long>(width, (static_cast<long long>(longest) + 2) * kGlyphWidth);
    const int box_h = std::min<long long>(height, (static_cast<long long>(count) + 1) * kGlyphHeight);
    // A top of -1 puts the box's last row on the picture's last row.
    const int y0 = top >= 0 ? top : height + top - box_h + 1;
    for (int y = std::max(y0, 0); y < std::min(y0 + box_h, height); ++y)
        std::fill_n(pixels + size_t(y) * width, box_w, paper);
    int y = y0 + kGlyphHeight / 2;
    for (size_t i = 0; i < count; ++i) {
        draw_text(pixels, width, height, kGlyphWidth, y, lines[i], ink);
        y += kGlyphHeight;
        if (y >= height) break;
    }
}

}  // namespace kit
