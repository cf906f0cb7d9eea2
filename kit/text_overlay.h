// Text drawn over a shown picture: the live player's error box and status
// line. Works on 0x00RRGGBB pixels after the palette, so the text stays
// readable whatever colours the show uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// Breaks text into lines of at most `columns` characters: at each '\n', and
// at the last blank before a line would overflow (a word longer than a line
// is cut). Tabs read as blanks; other unprintable bytes as '?'.
std::vector<std::string> wrap_text(std::string_view text, int columns);

// Draws one line of text with its top left corner at (x, y), clipped to the
// picture; each glyph pixel a square of `scale` pixels.
void draw_text(uint32_t* pixels, int width, int height, int x, int y, std::string_view text, uint32_t ink,
               int scale = 1);

// Draws `count` lines in a box of `paper` with `ink` glyphs, one glyph cell of
// margin, starting at pixel row `top` (a negative `top` counts from the
// bottom edge). Everything outside the picture is clipped.
void draw_text_box(uint32_t* pixels, int width, int height, const std::string* lines, size_t count, int top,
                   uint32_t ink, uint32_t paper);

}  // namespace kit
