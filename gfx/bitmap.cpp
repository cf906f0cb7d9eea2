/*
 * Makes 8-bit bitmaps on platform surfaces, fills them from archived pictures, and scales or
 * copies them. gfx_Load decodes an entry, has gfx_Init make a bitmap of its size and copies the
 * samples in. A GfxBitmap owns its VideoBitmap and borrows that surface's pixels, so gfx_Done must
 * release both together.
 */
#include "gfx/bitmap.h"

#include <cstdlib>
#include <cstring>

#include "base/limits.h"
#include "base/platform.h"
#include "gfx/png_entry.h"
#include "png/png.h"

namespace {

// Largest side and area a bitmap may have: the canvas a scene may hold.
constexpr int kMaxSide = limits::kBitmapSide;
constexpr int64_t kMaxArea = limits::kCanvasPixelsPerScene;

// A sample's most significant byte (16-bit samples are stored high byte first).
inline uint8_t sample(const uint8_t* image, size_t index, int bytes_per_sample) {
    return image[index * size_t(bytes_per_sample)];
}

// The bitmap must have the picture's size: the count comes from the record and is not checked
// against it.
void copy_samples(const png_record& rec, GfxBitmap* bmp) {
    const size_t count = size_t(rec.width) * rec.height;
    const int bps = rec.bit_depth == 16 ? 2 : 1;
    uint8_t* out = bmp->pixels;
    if (rec.channels == 1) {
        if (bps == 1) {
            std::memcpy(out, rec.image, count);
        } else {
            for (size_t i = 0; i < count; ++i) out[i] = sample(rec.image, i, bps);
        }
    } else if (rec.channels == 3) {
        for (size_t i = 0; i < count; ++i) {
            const unsigned r = sample(rec.image, i * 3, bps);
            const unsigned g = sample(rec.image, i * 3 + 1, bps);
            const unsigned b = sample(rec.image, i * 3 + 2, bps);
            // The weights add up to 1024, so the shift by 10 keeps the result in a byte: white
            // stays 255, pure red gives 78285 >> 10 = 76.
            out[i] = uint8_t((307 * r + 600 * g + 117 * b) >> 10);
        }
    }
    // Pictures with alpha (2 or 4 samples) stay all 0.
}

}  // namespace

GfxBitmap* gfx_Init(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || int64_t(width) * height > kMaxArea)
        return nullptr;
    VideoBitmap* vb = PTC_CreateBitmap(width, height);
    if (!vb) return nullptr;
    if (!vb->pixels) {
        PTC_DestroyBitmap(vb);
        return nullptr;
    }
    auto* bmp = new GfxBitmap;
    bmp->width = width;
    bmp->height = height;
    bmp->pixels = vb->pixels;
    bmp->bitmap = vb;
    return bmp;
}

int gfx_Done(GfxBitmap* bmp) {
    if (!bmp) return 1;
    // Uses the size as it is now, so width and height must not change once counted, and the
    // counter must still exist here.
    if (bmp->tally) *bmp->tally -= int64_t(bmp->width) * bmp->height;
    PTC_DestroyBitmap(bmp->bitmap);
    delete bmp;
    return 1;
}

GfxBitmap* gfx_Load(const DatArchive& dat, const char* name, GfxLoadResult* why) {
    GfxLoadResult local;
    GfxLoadResult& result = why ? *why : local;
    png_record* rec = gfx_DecodeEntry(dat, name, &result);
    if (!rec) return nullptr;
    // A side over kMaxSide is passed as 0, which gfx_Init refuses, so a value too big for int is
    // never converted.
    GfxBitmap* bmp = gfx_Init(int(rec->width > uint32_t(kMaxSide) ? 0 : rec->width),
                              int(rec->height > uint32_t(kMaxSide) ? 0 : rec->height));
    if (bmp) {
        copy_samples(*rec, bmp);
    } else {
        result.width = rec->width;
        result.height = rec->height;
        // Within the picture limit a bitmap fails only for want of memory.
        result.status = gfx_PictureFits(rec->width, rec->height) && rec->width > 0 && rec->height > 0
                            ? GfxLoadResult::Status::kNoMemory
                            : GfxLoadResult::Status::kTooLarge;
    }
    gfx_FreeEntry(rec);
    return bmp;
}

int gfx_Resize(GfxBitmap* src, GfxBitmap* dst) {
    // Nearest neighbour toward the top-left.
    const double xratio = double(src->width) / dst->width;
    const double yratio = double(src->height) / dst->height;
    for (int i = 0; i < dst->height; ++i) {
        const int sr = int(yratio * i);
        const uint8_t* srow = src->pixels + size_t(sr) * size_t(src->width);
        uint8_t* drow = dst->pixels + size_t(i) * size_t(dst->width);
        // Halving 320 columns to 160 gives a ratio of 2, so column 5 reads 10; doubling 2 to 4
        // reads 0, 0, 1, 1.
        for (int j = 0; j < dst->width; ++j) drow[j] = srow[int(xratio * j)];
    }
    return 1;
}

int gfx_Blit(GfxBitmap* src, GfxBitmap* dst, int sx, int sy, int dx, int dy, int w, int h) {
    const int src_w = src->width, src_h = src->height, dst_w = dst->width, dst_h = dst->height;
    if (sx > src_w || sy > src_h || dx > dst_w || dy > dst_h) return 0;
    // Shift negative corners; the block keeps its size here. 64-bit so that
    // extreme corners cannot overflow.
    int64_t x0 = sx, y0 = sy, x1 = dx, y1 = dy, bw = w, bh = h;
    // Moving one corner to 0 moves the other by the same amount: sx = -3, dx = 10 become 0 and 13.
    // The later pair only raises x0 and y0, so neither turns negative again.
    if (x0 < 0) x1 -= x0, x0 = 0;
    if (y0 < 0) y1 -= y0, y0 = 0;
    if (x1 < 0) x0 -= x1, x1 = 0;
    if (y1 < 0) y0 -= y1, y1 = 0;
    if (x0 + bw > src_w) bw = src_w - x0;
    if (y0 + bh > src_h) bh = src_h - y0;
    if (x1 + bw > dst_w) bw = dst_w - x1;
    if (y1 + bh > dst_h) bh = dst_h - y1;
    // The shifts can push a corner past an edge the first test allowed: dx = -400 on a 320-wide
    // source makes x0 400.
    if (x0 > src_w || y0 > src_h || x1 > dst_w || y1 > dst_h) return 0;
    // A block clipped to nothing, or given a negative size, still counts as done.
    if (bw <= 0 || bh <= 0) return 1;
    for (int64_t r = 0; r < bh; ++r)
        std::memmove(dst->pixels + size_t(y1 + r) * size_t(dst_w) + size_t(x1),
                     src->pixels + size_t(y0 + r) * size_t(src_w) + size_t(x0), size_t(bw));
    return 1;
}
