/*
 * Writes a pixel count as text, finding its side by doubling.
 */
#include "base/limits.h"

namespace limits {

std::string pixels_text(int64_t pixels) {
    int64_t side = 1;
    while (side * side < pixels) side *= 2;
    std::string s = std::to_string(pixels);
    // For 100, side stops at 16; 256 differs, so no suffix.
    if (side * side == pixels) s += " (" + std::to_string(side) + " x " + std::to_string(side) + ")";
    return s;
}

}  // namespace limits
