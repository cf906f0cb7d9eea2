#include "kit/text_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/glyphs_6x10.h"

namespace {

using Lines = std::vector<std::string>;

struct WrapCase {
    const char* name;
    const char* text;
    int columns;
    Lines expected;
};

TEST(WrapText, BreaksAtBlanksNewlinesAndLongWords) {
    const WrapCase cases[] = {
        {"fits", "abc def", 10, {"abc def"}},
        {"at the last blank", "abc def ghi", 8, {"abc def", "ghi"}},
        {"blank right at the edge", "abcd efgh", 4, {"abcd", "efgh"}},
        {"long word is cut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"newlines kept, empty lines too", "a\n\nb", 10, {"a", "", "b"}},
        {"trailing newline adds nothing", "a\n", 10, {"a"}},
        {"unprintable bytes and tabs", "a\tb\x01\xff", 10, {"a b??"}},
        {"empty text", "", 10, {""}},
        {"columns below one act as one", "ab", 0, {"a", "b"}},
    };
    for (const WrapCase& c : cases) EXPECT_EQ(kit::wrap_text(c.text, c.columns), c.expected) << c.name;
}

// A picture of `w` × `h` filled with 1, with a text box drawn on it.
std::vector<uint32_t> drawn(int w, int h, const Lines& lines, int top) {
    std::vector<uint32_t> px(size_t(w) * h, 1);
    kit::draw_text_box(px.data(), w, h, lines.data(), lines.size(), top, 7, 0);
    return px;
}

TEST(DrawTextBox, GlyphsOnPaperInsideAMarginOfOneCell) {
    const int w = 40, h = 30;
    const auto px = drawn(w, h, {"A"}, 0);
    // Box: (1 + 2) glyph widths by (1 + 1) glyph heights from the top left.
    const int box_w = 3 * kit::kGlyphWidth, box_h = 2 * kit::kGlyphHeight;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = px[size_t(y) * w + x];
            const int gx = x - kit::kGlyphWidth, gy = y - kit::kGlyphHeight / 2;
            const bool in_glyph = gx >= 0 && gx < kit::kGlyphWidth && gy >= 0 && gy < kit::kGlyphHeight;
            const bool ink = in_glyph && (kit::kGlyphRows['A' - 32][gy] & (0x80 >> gx));
            const uint32_t want = ink ? 7u : (x < box_w && y < box_h ? 0u : 1u);
            ASSERT_EQ(p, want) << "at " << x << "," << y;
        }
}

TEST(DrawTextBox, NegativeTopEndsAtTheBottomEdge) {
    const int w = 30, h = 40;
    const auto px = drawn(w, h, {"x"}, -1);
    EXPECT_EQ(px[size_t(h - 1) * w], 0u);                              // last row is paper
    EXPECT_EQ(px[size_t(h - 2 * kit::kGlyphHeight) * w], 0u);          // box's first row
    EXPECT_EQ(px[size_t(h - 2 * kit::kGlyphHeight - 1) * w], 1u);      // above the box
}

TEST(DrawTextBox, ClipsToThePicture) {
    // Text far wider and taller than the picture, boxes off every edge: only
    // the picture's own pixels change (ASan sees any write outside).
    const Lines many(50, std::string(200, 'W'));
    for (int top : {-1, 0, 3, 1000, -1000}) {
        const auto px = drawn(7, 5, many, top);
        EXPECT_EQ(px.size(), 35u);
    }
    const auto tiny = drawn(1, 1, {"W"}, 0);
    EXPECT_EQ(tiny[0], 0u);
}

}  // namespace
