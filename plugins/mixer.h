// The Mixer's per-pixel operations on plain byte runs, used by the Mixer
// plug-in and callable on their own (tests, benchmarks).
//
// I is the picture drawn into (n bytes), T the second picture (tn bytes), B
// the height map (bn bytes). Pixels are bytes; stored results keep their low
// 8 bits; arithmetic is signed 32-bit with two's-complement wrap. Bytes read
// past the end of a picture read 0, and nothing is written past the end of I.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mix {

using Size = std::ptrdiff_t;

void copy(uint8_t* I, Size n, const uint8_t* T, Size tn);                // 2
void add(uint8_t* I, Size n, const uint8_t* T, Size tn, int32_t k);      // 3
void fade(uint8_t* I, Size n, const uint8_t* T, Size tn, int32_t k);     // 4
void overlay(uint8_t* I, Size n, const uint8_t* T, Size tn);             // 5
void multiply(uint8_t* I, Size n, const uint8_t* T, Size tn);            // 6
void clear(uint8_t* I, Size n);                                          // 7
void keyed_add(uint8_t* I, Size n, const uint8_t* T, Size tn, int32_t k);   // 8
void keyed_fade(uint8_t* I, Size n, const uint8_t* T, Size tn, int32_t k);  // 9
void invert(uint8_t* I, Size n);                                         // 12

// The smoothings update in place in a fixed order (k passes; k <= 0 does
// nothing). Positions are byte indexes i = y * w + x in the run of n bytes.
void vertical_blur(uint8_t* P, Size n, int w, int h, int32_t k);    // 10
void horizontal_blur(uint8_t* P, Size n, int w, int h, int32_t k);  // 11
void cross_blur(uint8_t* P, Size n, int w, int h, int32_t k);       // 21

// Bump mapping: B's slope, scaled by k, offsets a look-up into the light
// picture T. I, T and B may be the same picture.
// The look-up offsets x + slope * k are exact (64-bit): a huge k sends every
// sloped pixel off the light map, which makes it black.
void bump(uint8_t* I, Size n, const uint8_t* T, Size tn, const uint8_t* B, Size bn, int w, int h, int32_t k);  // 13

}  // namespace mix
