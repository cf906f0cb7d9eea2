// The engine's limits on what one scene may hold, in one place. Each bounds
// the memory a show can take, whatever its script and archive say, so that a
// player, a tool or the page refuses a production with a message naming the
// limit instead of running out of memory part-way:
//
// - Plug-in instances per scene. A ':' line builds a new instance for every
//   line that names it, so a script of a few lines can ask for 2^n instances;
//   the count is taken from the statement graph before anything is built.
// - Canvas pixels per scene: the sum of the bitmaps the plug-ins of one scene
//   hold at a time (layers, mixers, windows, textures' copies), one byte a
//   pixel. The sum, not the largest bitmap, because the instances multiply
//   the bitmaps; a screen whose own size is over it is refused when it is
//   built, before anything is asked of its input.
// - Picture pixels: the largest picture the engine decodes (width × height,
//   read from the PNG's header before decoding). The PNG decoder's own limit
//   (png/png_internal.h, kMaxImageBytes: 1 GiB of decoded samples) is far
//   above it; this one keeps a picture, its decoded samples and its bitmap
//   inside the canvas a scene may have.
//
// Together: a scene holds at most kCanvasPixelsPerScene bytes of bitmaps,
// plus its loaded pictures (each at most kPicturePixels, one per texture
// instance), plus kPlugInsPerScene small objects.
#pragma once

#include <cstdint>
#include <string>

namespace limits {

// A production's scene uses some tens of plug-ins; a thousand times that is
// still a scene, 2^18 is a mistake.
constexpr uint64_t kPlugInsPerScene = 16384;
// 128 Mi pixels: sixteen bitmaps of 3840 × 2160 (the bundled show at that
// size holds nine in its fullest scene), or two hundred of 800 × 800; the
// page's memory and a player's both hold seven such scenes.
constexpr int64_t kCanvasPixelsPerScene = int64_t(1) << 27;
// 32 Mi pixels: a picture of 7680 × 4320 fits, with room for its bitmap in
// the scene's canvas.
constexpr int64_t kPicturePixels = int64_t(1) << 25;
// Largest side of any bitmap: far beyond any display, well inside 32-bit
// index arithmetic.
constexpr int kBitmapSide = 1 << 15;

// "16777216" as "16777216 (4096 x 4096)" when it is a power-of-two square, for messages.
std::string pixels_text(int64_t pixels);

}  // namespace limits
