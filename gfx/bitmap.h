// 8-bit palette-index bitmaps backed by console surfaces.
#pragma once

#include <cstdint>

struct DatArchive;
struct VideoBitmap;
struct GfxLoadResult;

struct GfxBitmap {
    int32_t width;   // also the row stride
    int32_t height;
    uint8_t* pixels;
    VideoBitmap* bitmap;
    // The canvas count this bitmap's pixels are held in (a scene's, see
    // base/limits.h), or null; gfx_Done takes them off it.
    int64_t* tally = nullptr;
};

GfxBitmap* gfx_Init(int width, int height);
int gfx_Done(GfxBitmap* bmp);
// The picture of the entry `name` of `dat`, or null; `why` (may be null)
// tells a missing or undecodable entry from one over the picture limit or a
// want of memory.
GfxBitmap* gfx_Load(const DatArchive& dat, const char* name, GfxLoadResult* why = nullptr);
int gfx_Resize(GfxBitmap* src, GfxBitmap* dst);
int gfx_Blit(GfxBitmap* src, GfxBitmap* dst, int sx, int sy, int dx, int dy, int w, int h);
