/*
 * Converts animation files between bytes and structures. The field readers check no buffer length,
 * so their caller must already hold enough bytes; animation_read makes sure of that by testing the
 * header's size, then the counts, then the size they imply, before it touches a record.
 * animation_write checks the whole animation before it produces a byte. Both build their result
 * aside and hand it over last, so a failure leaves the caller's output as it was.
 */
#include "formats/animation_format.h"

#include <cmath>
#include <cstring>

#include "formats/byte_order.h"

// The search stops at the field's end, so a missing NUL cannot lead into the next field; *name is
// then left unchanged. A NUL in the first byte gives an empty name and true.
bool animation_name(const uint8_t* field, std::string* name) {
    const void* end = std::memchr(field, '\0', kAnimationNameBytes);
    if (!end) return false;
    name->assign(reinterpret_cast<const char*>(field), size_t(static_cast<const uint8_t*>(end) - field));
    return true;
}

AnimationHeader animation_header(const uint8_t* head) {
    AnimationHeader h;
    h.table_terminated = animation_name(head, &h.table);
    h.keys = int32_t(get_le32(head + 9));
    h.slots = int32_t(get_le32(head + 13));
    return h;
}

bool animation_keys_valid(int32_t keys) { return keys >= 1 && keys <= kAnimationMaxKeys; }

// slots is one more than the layer count, so 2 means one layer. The lower bound is tested first,
// which keeps slots - 1 from overflowing.
bool animation_slots_valid(int32_t slots) { return slots >= 2 && slots - 1 <= kAnimationMaxLayers; }

bool animation_picture_valid(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kAnimationMaxPictureSide && height <= kAnimationMaxPictureSide;
}

// Three tracks of 4-byte floats take 12 bytes per key: 2 keys make a record of 13 + 24 = 37 bytes.
int64_t animation_record_bytes(int32_t keys) { return kAnimationLayerHeadBytes + 12 * int64_t(keys); }

// With 2 keys and 3 slots this is 17 + 37 * 2 = 91. At the largest valid counts the product passes
// 32 bits, hence the 64-bit arithmetic.
int64_t animation_file_bytes(int32_t keys, int32_t slots) {
    return kAnimationHeaderBytes + animation_record_bytes(keys) * (int64_t(slots) - 1);
}

AnimationLayerHead animation_layer_head(const uint8_t* record) {
    AnimationLayerHead l;
    l.picture_terminated = animation_name(record, &l.picture);
    l.order = int32_t(get_le32(record + 9));
    return l;
}

// The index runs on across tracks when count spans several: with 4 keys per track, 6 is the third
// value of the y track.
int64_t animation_first_unfinite(const uint8_t* values, int64_t count) {
    for (int64_t i = 0; i < count; ++i)
        if (!std::isfinite(get_le_float(values + 4 * i))) return i;
    return -1;
}

void animation_track(const uint8_t* values, int64_t count, float* out) {
    for (int64_t i = 0; i < count; ++i) {
        const float v = get_le_float(values + 4 * i);  // read before the same bytes are written
        out[i] = v;
    }
}

namespace {

// Zeros fill the rest of the field. The terminating NUL is there only because name_fits has
// limited the name to 8 characters.
void append_name(std::vector<uint8_t>& out, const std::string& name) {
    for (size_t i = 0; i < kAnimationNameBytes; ++i) out.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}

// A NUL inside the name is refused because animation_name would stop at it and read back a shorter
// name.
bool name_fits(const std::string& name, const char* what, std::string* error) {
    if (name.empty() || name.size() > kAnimationMaxName || name.find('\0') != std::string::npos) {
        *error = std::string(what) + " name '" + name + "' must have 1 to 8 characters";
        return false;
    }
    return true;
}

}  // namespace

bool animation_write(const AnimationFile& anim, std::vector<uint8_t>* out, std::string* error) {
    if (!name_fits(anim.table, "table", error)) return false;
    if (anim.layers.empty()) {
        *error = "an animation needs at least one layer";
        return false;
    }
    if (anim.layers.size() > size_t(kAnimationMaxLayers)) {
        *error = std::to_string(anim.layers.size()) + " layers; an animation holds at most " +
                 std::to_string(kAnimationMaxLayers);
        return false;
    }
    // The first layer sets the key count that the others must match; front() relies on the test
    // for empty layers above. A count of zero passes here and is refused in the loop by
    // l.x.empty().
    const size_t keys = anim.layers.front().x.size();
    if (keys > size_t(kAnimationMaxKeys)) {
        *error = std::to_string(keys) + " keys per track; a track holds at most " + std::to_string(kAnimationMaxKeys);
        return false;
    }
    for (const AnimationLayer& l : anim.layers) {
        if (!name_fits(l.picture, "picture", error)) return false;
        if (l.x.empty() || l.x.size() != keys || l.y.size() != keys || l.angle.size() != keys) {
            *error = "layer '" + l.picture + "': every track needs the same number of keys, at least one";
            return false;
        }
        for (const std::vector<float>* track : {&l.x, &l.y, &l.angle})
            for (size_t k = 0; k < keys; ++k)
                if (!std::isfinite((*track)[k])) {
                    *error = "layer '" + l.picture + "': key " + std::to_string(k + 1) + " is not a finite number";
                    return false;
                }
    }
    std::vector<uint8_t> data;
    append_name(data, anim.table);
    append_le32(data, uint32_t(keys));
    append_le32(data, uint32_t(anim.layers.size() + 1));
    for (const AnimationLayer& l : anim.layers) {
        append_name(data, l.picture);
        append_le32(data, uint32_t(l.order));
        for (const std::vector<float>* track : {&l.x, &l.y, &l.angle})
            for (float v : *track) append_le_float(data, v);
    }
    *out = std::move(data);
    return true;
}

bool animation_read(const uint8_t* data, size_t size, AnimationFile* anim, std::string* error) {
    if (size < size_t(kAnimationHeaderBytes)) {
        *error = "not an animation file, or cut short";
        return false;
    }
    const AnimationHeader h = animation_header(data);
    // The order matters: the counts must be valid before animation_file_bytes multiplies them. Its
    // result then covers every record, so the loop below needs no further bounds checks.
    if (!h.table_terminated || !animation_keys_valid(h.keys) || !animation_slots_valid(h.slots) ||
        animation_file_bytes(h.keys, h.slots) > int64_t(size)) {
        *error = "not an animation file, or cut short";
        return false;
    }
    AnimationFile result;
    result.table = h.table;
    const uint8_t* record = data + kAnimationHeaderBytes;
    // Starts at 1 because slots counts one more than the layers: 3 slots read two records.
    for (int32_t i = 1; i < h.slots; ++i, record += animation_record_bytes(h.keys)) {
        const AnimationLayerHead head = animation_layer_head(record);
        if (!head.picture_terminated) {
            *error = "bad layer name";
            return false;
        }
        const uint8_t* values = record + kAnimationLayerHeadBytes;
        // The three tracks lie end to end, so one call checks them all before values moves through
        // them track by track.
        if (animation_first_unfinite(values, 3 * int64_t(h.keys)) >= 0) {
            *error = "layer '" + head.picture + "': a track value is not a finite number";
            return false;
        }
        AnimationLayer l;
        l.picture = head.picture;
        l.order = head.order;
        for (std::vector<float>* track : {&l.x, &l.y, &l.angle}) {
            track->resize(size_t(h.keys));
            animation_track(values, h.keys, track->data());
            values += 4 * int64_t(h.keys);
        }
        result.layers.push_back(std::move(l));
    }
    *anim = std::move(result);
    return true;
}
