// The blender animation file's layout: a 17-byte header (the colour table's
// name in 9 bytes, NUL-terminated; the keys per track K; the layer count plus
// one), then one record per layer: its picture's name in 9 bytes, its drawing
// order, and its x, y and angle tracks of K floats each. Numbers are 32-bit
// little-endian; tracks are IEEE floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kAnimationNameBytes = 9;
constexpr int64_t kAnimationHeaderBytes = 17;
constexpr int64_t kAnimationLayerHeadBytes = 13;
// Longest picture or table name a name field holds.
constexpr size_t kAnimationMaxName = kAnimationNameBytes - 1;
// Layers in one animation, and keys per track, beyond which a file is refused.
constexpr int32_t kAnimationMaxLayers = 4096;
constexpr int32_t kAnimationMaxKeys = 1 << 20;
// Largest side of a layer picture; keeps every 16.16 picture coordinate of the
// renderer inside 32-bit arithmetic. A larger picture is refused.
constexpr int32_t kAnimationMaxPictureSide = 8192;

// --- reading, field by field (the engine reads from a stream) -------------

// A name field: false when it has no NUL inside its 9 bytes.
bool animation_name(const uint8_t* field, std::string* name);

struct AnimationHeader {
    bool table_terminated;
    std::string table;  // the colour table is the entry table + ".tab"
    int32_t keys;       // K
    int32_t slots;      // layer count + 1
};
AnimationHeader animation_header(const uint8_t* head);
bool animation_keys_valid(int32_t keys);
bool animation_slots_valid(int32_t slots);
// A layer picture the engine accepts: both sides 1 ... kAnimationMaxPictureSide.
bool animation_picture_valid(int64_t width, int64_t height);
// Bytes of one layer record, and of a whole file, for counts that are valid.
int64_t animation_record_bytes(int32_t keys);
int64_t animation_file_bytes(int32_t keys, int32_t slots);

struct AnimationLayerHead {
    bool picture_terminated;
    std::string picture;  // the picture is the entry layer_picture_entry(picture)
    int32_t order;
};
// The archive entry that holds a layer's picture: the name the layer stores, + ".png".
inline std::string layer_picture_entry(const std::string& picture) { return picture + ".png"; }
AnimationLayerHead animation_layer_head(const uint8_t* record);
// Index of the first of `count` stored track values that is not finite, or -1.
int64_t animation_first_unfinite(const uint8_t* values, int64_t count);
// Decodes `count` stored track values; `out` may be the same memory as `values`.
void animation_track(const uint8_t* values, int64_t count, float* out);

// --- whole files (tools, the generator, tests and fuzz seeds) -------------

// One layer: its picture, its drawing order and one x, y, angle value per key.
// x and y are in half output pixels (the top-left corner before turning),
// angle in 1/256 of a turn, clockwise.
struct AnimationLayer {
    std::string picture;
    int32_t order = 0;
    std::vector<float> x, y, angle;
};

struct AnimationFile {
    std::string table;
    std::vector<AnimationLayer> layers;
};

// False, with a reason in *error, when the engine would refuse the file: a
// name empty or too long, no layer or more than kAnimationMaxLayers, tracks
// empty, of differing lengths or longer than kAnimationMaxKeys, or a track
// value that is not finite.
bool animation_write(const AnimationFile& anim, std::vector<uint8_t>* out, std::string* error);
// Reads the file at the start of `data` (bytes after its end are ignored), with
// the engine's rules: names terminated, counts within the limits, every track
// value finite.
bool animation_read(const uint8_t* data, size_t size, AnimationFile* anim, std::string* error);
