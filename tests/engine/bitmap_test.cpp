/*
 * Checks bitmap creation, scaling and clipped copying by comparing single pixels with values
 * worked out from their coordinates. Bmp supplies numbered or blank bitmaps, and the blit table
 * states for each case which destination rectangle must change and where its pixels come from.
 */
#include <vector>

#include <gtest/gtest.h>

#include "base/platform.h"
#include "gfx/bitmap.h"
#include "tests/support/fake_platform.h"

namespace {

// Owns its bitmap from gfx_Init to gfx_Done. A non-zero first numbers the pixels row by row, so a
// 2x2 bitmap from 1 holds 1, 2, 3, 4.
struct Bmp {
    GfxBitmap* b;
    Bmp(int w, int h, int first = 0) : b(gfx_Init(w, h)) {
        for (int i = 0; i < w * h; ++i) b->pixels[i] = uint8_t(first ? first + i : 0);
    }
    ~Bmp() { gfx_Done(b); }
    uint8_t at(int x, int y) const { return b->pixels[y * b->width + x]; }
};

TEST(Bitmap, InitClearsAndRejectsImpossibleSizes) {
    Bmp a(4, 3);
    EXPECT_EQ(a.b->width, 4);
    EXPECT_EQ(a.b->height, 3);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(a.b->pixels[i], 0);
    EXPECT_EQ(a.b->pixels, a.b->bitmap->pixels);
    // The last pair has an area of 2^40, which wraps to 0 in 32 bits, so a check on the wrapped
    // product would not see how large it is.
    for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 5}, {5, 0}, {-1, 4}, {1 << 20, 1 << 20}})
        EXPECT_EQ(gfx_Init(w, h), nullptr) << w << "x" << h;
}

TEST(Bitmap, ResizeSamplesTowardTheTopLeft) {
    Bmp src(2, 2, 1), big(4, 4);
    gfx_Resize(src.b, big.b);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(big.at(x, y), src.at(x / 2, y / 2));

    Bmp one(1, 1, 9), any(5, 3);
    gfx_Resize(one.b, any.b);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(any.b->pixels[i], 9);

    Bmp large(640, 480), half(320, 240);
    // The row term keeps sampled rows apart: 640 * 7 is 128 modulo 256, so without it rows two
    // apart would be equal.
    for (int i = 0; i < 640 * 480; ++i) large.b->pixels[i] = uint8_t(i * 7 + i / 640);
    gfx_Resize(large.b, half.b);
    for (int y = 0; y < 240; y += 17)
        for (int x = 0; x < 320; x += 13) EXPECT_EQ(half.at(x, y), large.at(2 * x, 2 * y));
}

struct BlitCase {
    const char* name;
    int sw, dw;  // square sides
    int sx, sy, dx, dy, w, h;
    int result;
    // Destination pixels expected to come from the source: (dx, dy) -> (sx, sy),
    // described as a rectangle in the destination and its source offset.
    int rx0, ry0, rx1, ry1, ox, oy;
};

TEST(Bitmap, BlitClipsLikeTheWindowExpects) {
    // For a negative destination corner of (-2, -1), the 8x8 block loses two columns and one row,
    // leaving 6 by 7 pixels read from source (2, 1) on. A start exactly on the edge, dx = 8, still
    // returns 1 though nothing is copied, while dx = 9 returns 0.
    const BlitCase cases[] = {
        {"inside", 8, 8, 1, 1, 2, 3, 3, 2, 1, 2, 3, 5, 5, -1, -2},
        {"negative source corner keeps the size", 16, 8, -3, 0, 0, 0, 8, 8, 1, 3, 0, 8, 8, -3, 0},
        {"negative destination corner", 8, 8, 0, 0, -2, -1, 8, 8, 1, 0, 0, 6, 7, 2, 1},
        {"clamped at right and bottom", 8, 8, 0, 0, 5, 6, 8, 8, 1, 5, 6, 8, 8, -5, -6},
        {"at the destination edge", 8, 8, 0, 0, 8, 0, 4, 4, 1, 0, 0, 0, 0, 0, 0},
        {"past the destination edge", 8, 8, 0, 0, 9, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0},
        {"source pushed past its edge", 8, 8, 0, 0, -2000, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0},
        {"empty block", 8, 8, 0, 0, 0, 0, 0, -3, 1, 0, 0, 0, 0, 0, 0},
        {"huge size", 8, 8, 0, 0, 0, 0, 2147483647, 2147483647, 1, 0, 0, 8, 8, 0, 0},
        {"extreme corners", 8, 8, -2147483647, 0, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bmp src(c.sw, c.sw, 1), dst(c.dw, c.dw);
        for (int i = 0; i < c.dw * c.dw; ++i) dst.b->pixels[i] = 0;
        EXPECT_EQ(gfx_Blit(src.b, dst.b, c.sx, c.sy, c.dx, c.dy, c.w, c.h), c.result);
        for (int y = 0; y < c.dw; ++y)
            for (int x = 0; x < c.dw; ++x) {
                // The right and bottom bounds are exclusive, so an all-zero rectangle expects no
                // copied pixel.
                const bool copied = x >= c.rx0 && x < c.rx1 && y >= c.ry0 && y < c.ry1;
                EXPECT_EQ(dst.at(x, y), copied ? src.at(x + c.ox, y + c.oy) : 0) << x << "," << y;
            }
    }
}

TEST(Bitmap, BlitWithNegativeSourceColumnShiftsTheCopyRight) {
    // sx = -10, dx = 0, w = DW: columns 10.. receive source columns 0..
    Bmp src(40, 4, 1), dst(32, 4);
    EXPECT_EQ(gfx_Blit(src.b, dst.b, -10, 0, 0, 0, 32, 4), 1);
    // Columns 10 to 31 take source columns 0 to 21; the source row starts at 41, so copied pixels
    // differ from the blank ones.
    for (int x = 0; x < 32; ++x) EXPECT_EQ(dst.at(x, 1), x < 10 ? 0 : src.at(x - 10, 1));
}

}  // namespace
