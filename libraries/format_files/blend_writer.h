// Writes the ".tab" colour tables and layer pictures of blender animations,
// for tools, tests and productions; the animation files themselves are
// written by formats/animation_format.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace blend {

using Bytes = std::vector<uint8_t>;

// A colour table from a rule giving the palette index for samples s0 (top
// left), s1 (bottom left), s2 (top right), s3 (bottom right), each 0-3.
Bytes make_table(const std::function<uint8_t(int s0, int s1, int s2, int s3)>& rule);
// The usual table: the four samples' sum (0-12) spread over `steps`
// consecutive palette indices from `first`, rounded to nearest.
Bytes ramp_table(int first, int steps);

// Layer values of a disc of diameter d (a ring when thickness > 0): level 3
// inside, 1 or 2 on the rim by how much of the pixel it covers.
Bytes disc_layer(int d, int thickness);

// A layer picture: one-channel 8-bit grey PNG of values 0-3. False when a side
// is outside what the engine loads or a value is above 3.
bool encode_layer_png(int width, int height, const uint8_t* values, Bytes* out, std::string* error);
// Whether the engine loads a layer picture of these sides; *error says why not.
bool layer_size_valid(int64_t width, int64_t height, std::string* error);
// A palette PNG of 8-bit indices (previews and golden frames); `palette` holds
// 256 RGB triples of 8-bit levels.
bool encode_indexed_png(int width, int height, const uint8_t* pixels, const uint8_t* palette, Bytes* out,
                        std::string* error);
// Any PNG read as 8-bit grey (alpha dropped, colours weighted like the engine).
bool decode_grey_png(const Bytes& data, int* width, int* height, Bytes* grey, std::string* error);
// Any PNG read as 8-bit palette indices when it is a palette or grey picture.
bool decode_indexed_png(const Bytes& data, int* width, int* height, Bytes* pixels, std::string* error);

}  // namespace blend
