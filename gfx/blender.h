// Layered "blender" animations: flat four-level layers, each moved and turned
// along its own key-framed track, drawn anti-aliased (2 x 2 samples per output
// pixel through a 256-entry colour table) over another stream's picture.
#pragma once

#include <cstdint>

#include "formats/animation_format.h"

struct DatArchive;

struct GfxBitmap;

// A layer picture: square once loaded, values 0-3. One allocation holds the
// record, the row table and the pixels; the transposed copy is a second one.
struct BlendPicture {
    int32_t width;
    int32_t height;
    uint8_t* pixels;   // width x height bytes, rows packed
    uint8_t** rows;    // height pointers, rows[r] = pixels + r * width
    uint8_t* columns;  // square pictures turned by a quarter turn: the pixels transposed,
                       // columns[c * width + r] = rows[r][c], made on the first such draw
                       // (so the pixels stay as they are once drawn); null before
};

struct BlendLayer {
    int32_t order;           // layers are drawn in ascending order of this key
    BlendPicture* picture;   // square
    BlendPicture* scratch;   // used only while loading
    float* x;                // K + 1 values each (x[K] repeats key 0)
    float* y;
    float* angle;
    float* xstep;            // K steps each: key k to k + 1, and K - 1 back to 0
    float* ystep;
    float* anglestep;
};

struct BlendAnimation {
    BlendLayer** layers;  // slots 1 ... L hold the layers; slot 0 stays empty
    int32_t keys;         // K, at least 1
    int32_t slots;        // L + 1
    uint8_t* table;       // 256 palette indices, by s0 + 4 s1 + 16 s2 + 64 s3
};

// Largest side of a layer picture; keeps every 16.16 picture coordinate of the
// renderer inside 32-bit arithmetic.
constexpr int kBlendMaxSide = kAnimationMaxPictureSide;
// Layers in one animation, and keys per track, beyond which a file is refused.
constexpr int kBlendMaxLayers = kAnimationMaxLayers;
constexpr int kBlendMaxKeys = kAnimationMaxKeys;

// Loads the animation entry `name` of `dat` with its ".tab" colour table
// and "<picture>.png" layers. Null (with nothing left allocated) when any part
// is missing, short or malformed.
BlendAnimation* init_Blender(const DatArchive& dat, const char* name);
// Draws every layer at time line `position` (clamped to 0 ... K) onto `dst`,
// shifted by (x, y) output pixels; returns `dst`.
GfxBitmap* run_Blender(BlendAnimation* anim, int x, int y, float position, GfxBitmap* dst);
void done_Blender(BlendAnimation* anim);

// Loads one single-channel PNG entry as it is (values masked to 0-3).
BlendPicture* bl_Load(const DatArchive& dat, const char* name);
// Draws the layer in `slot` with its top-left corner at sample (px, py) before
// turning, turned clockwise by `angle` (256 = a full turn) about its centre.
void bl_Rotate(BlendAnimation* anim, int slot, float angle, int px, int py, GfxBitmap* dst);

// Where bl_Rotate puts a layer of side `side`, before clipping: how far the
// turned square's box reaches beyond the square (ex, ey), the 16.16 picture
// steps per sample to the right (ux, vx) and down (uy, vy), the box in samples
// (x0, y0, nw, nh) and the picture coordinates (u0, v0) of its top-left
// sample. An angle that is not finite gives an empty box.
struct BlendPlacement {
    int ex, ey;
    int32_t ux, vx, uy, vy;
    int64_t x0, y0, nw, nh;
    int64_t u0, v0;
};
BlendPlacement bl_Place(int side, float angle, int px, int py);

// Building blocks of init_Blender, also used to assemble animations in memory.
// A zero-filled picture; null for sides outside 1 ... kBlendMaxSide.
BlendPicture* bl_NewPicture(int width, int height);
void bl_FreePicture(BlendPicture* picture);
// The picture centred on a zero-filled square of side max(width, height).
BlendPicture* bl_Square(const BlendPicture* picture);
// An animation of `keys` keys and `layer_count` layers, every layer with zeroed
// tracks and no picture, the table zeroed; null for counts out of range.
BlendAnimation* bl_NewAnimation(int keys, int layer_count);
// Fills the steps from the tracks and sets value[K] to key 0's value.
void bl_Steps(BlendAnimation* anim);
// Stable sort of slots 1 ... L by order key.
void bl_Sort(BlendAnimation* anim);
