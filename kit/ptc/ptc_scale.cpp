/*
 * Resizes an 8-bit picture row by row, choosing source pixels by rounded-down integer division, so
 * a 2-pixel row stretched to 4 reads columns 0, 0, 1, 1.
 */
#include "kit/ptc/ptc_scale.h"

#include <cstring>

namespace ptc {

void scale_copy(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh, int dst_stride) {
    for (int y = 0; y < dh; ++y) {
        // The product is taken in 64 bits so that y * sh cannot overflow an int. Source rows lie
        // sw bytes apart, output rows dst_stride.
        const uint8_t* row = src + size_t(int64_t(y) * sh / dh) * size_t(sw);
        uint8_t* out = dst + size_t(y) * size_t(dst_stride);
        if (sw == dw) {
            std::memcpy(out, row, size_t(dw));
            continue;
        }
        for (int x = 0; x < dw; ++x) out[x] = row[int64_t(x) * sw / dw];
    }
}

}  // namespace ptc
