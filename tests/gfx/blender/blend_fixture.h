// Helpers for the blender tests: animations assembled in memory, bitmaps that
// free themselves, and a plain transcription of the renderer to compare the
// fast one with.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/blender.h"

namespace blendtest {

struct Bitmap {
    GfxBitmap* b;
    Bitmap(int w, int h, uint8_t fill = 0) : b(gfx_Init(w, h)) {
        for (int i = 0; i < w * h; ++i) b->pixels[i] = fill;
    }
    ~Bitmap() { gfx_Done(b); }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    uint8_t at(int x, int y) const { return b->pixels[y * b->width + x]; }
    std::vector<uint8_t> bytes() const { return {b->pixels, b->pixels + b->width * b->height}; }
};

// An animation of K keys with one square layer per picture (values given row
// by row), every track 0, the table n -> n so that a written pixel tells its
// four samples.
struct Anim {
    BlendAnimation* a;
    Anim(int keys, const std::vector<std::vector<uint8_t>>& pictures) : a(bl_NewAnimation(keys, int(pictures.size()))) {
        for (size_t i = 0; i < pictures.size(); ++i) {
            int side = 1;
            while (size_t(side) * size_t(side) < pictures[i].size()) ++side;
            BlendPicture* p = bl_NewPicture(side, side);
            for (size_t j = 0; j < pictures[i].size(); ++j) p->pixels[j] = pictures[i][j];
            a->layers[i + 1]->picture = p;
        }
        for (int n = 0; n < 256; ++n) a->table[n] = uint8_t(n);
    }
    ~Anim() { done_Blender(a); }
    Anim(const Anim&) = delete;
    Anim& operator=(const Anim&) = delete;
    BlendLayer* layer(int slot) const { return a->layers[slot]; }
};

// A W x W picture of one value.
inline std::vector<uint8_t> solid(int side, uint8_t value) { return std::vector<uint8_t>(size_t(side) * side, value); }

// The four samples a table index n -> n output pixel was made from.
struct Samples {
    int s0, s1, s2, s3;
    bool operator==(const Samples&) const = default;
};
inline Samples decode(uint8_t n) { return {n & 3, (n >> 2) & 3, (n >> 4) & 3, (n >> 6) & 3}; }

// The renderer written out step by step, one sample at a time, with the same
// placement; nothing clever.
inline void reference_rotate(const BlendPicture* pic, const uint8_t* table, float angle, int px, int py,
                             GfxBitmap* dst) {
    const BlendPlacement p = bl_Place(pic->width, angle, px, py);
    const int W = pic->width;
    int64_t X0 = p.x0, Y0 = p.y0, NW = p.nw, NH = p.nh, U = p.u0, V = p.v0;
    while (X0 < 0) X0 += 1, NW -= 1, U += p.ux, V += p.vx;
    while (Y0 < 0) Y0 += 1, NH -= 1, U += p.uy, V += p.vy;
    while (X0 + NW > 2 * int64_t(dst->width)) NW -= 1;
    while (Y0 + NH > 2 * int64_t(dst->height)) NH -= 1;
    if (NW < 1 || NH < 1) return;
    auto sample = [&](int64_t u, int64_t v) -> int {
        const int64_t c = u >> 16, r = v >> 16;
        return (c >= 0 && c < W && r >= 0 && r < W) ? pic->pixels[r * W + c] : 0;
    };
    const int opaque = pic->pixels[0];
    for (int64_t row = 0; row < NH / 2; ++row) {
        int64_t u = U, v = V;
        for (int64_t col = 0; col < NW / 2; ++col) {
            const int s0 = sample(u, v), s1 = sample(u + p.uy, v + p.vy), s2 = sample(u + p.ux, v + p.vx),
                      s3 = sample(u + p.ux + p.uy, v + p.vx + p.vy);
            if (opaque || s0 || s1 || s2 || s3)
                dst->pixels[(Y0 / 2 + row) * dst->width + X0 / 2 + col] = table[s0 + 4 * s1 + 16 * s2 + 64 * s3];
            u += 2 * p.ux, v += 2 * p.vx;
        }
        U += 2 * p.uy, V += 2 * p.vy;
    }
}

}  // namespace blendtest
