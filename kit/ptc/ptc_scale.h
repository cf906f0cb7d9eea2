// Copies a picture of 8-bit indices onto a frame of another size, nearest
// neighbour: frame pixel (x, y) takes source pixel (x * sw / dw, y * sh / dh),
// the same choice as the Linux console kit, so both programs show the same
// pixels for the same surface.
#pragma once

#include <cstdint>

namespace ptc {

void scale_copy(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh, int dst_stride);

}  // namespace ptc
