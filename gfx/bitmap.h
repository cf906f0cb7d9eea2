// 8-bit palette-index bitmaps backed by console surfaces.
#pragma once

#include <cstdint>

struct DatArchive;
struct VideoBitmap;

struct GfxBitmap {
    int32_t width;   // also the row stride
    int32_t height;
    uint8_t* pixels;
    VideoBitmap* bitmap;
};

GfxBitmap* gfx_Init(int width, int height);
int gfx_Done(GfxBitmap* bmp);
// The picture of the entry `name` of `dat`, or null.
GfxBitmap* gfx_Load(const DatArchive& dat, const char* name);
int gfx_Resize(GfxBitmap* src, GfxBitmap* dst);
int gfx_Blit(GfxBitmap* src, GfxBitmap* dst, int sx, int sy, int dx, int dy, int w, int h);
