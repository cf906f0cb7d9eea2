// The animation file codec on its own: what the writer writes reads back the
// same, and the whole-file reader (kestrin-blend show, fuzz seeds) refuses
// exactly what the engine's loader refuses in the file itself.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "formats/animation_format.h"
#include "formats/byte_order.h"

namespace {

// Writes a small animation to bytes, reads it back, and then spoils either the bytes or the
// animation to see the reader or the writer refuse it. The tests start from the two layers of two
// keys built here, and change one thing at a time so that a refusal has a single cause. Byte
// offsets in the reader's cases rest on this shape, so another key count or layer count would move
// them.
AnimationFile two_layers() {
    return {"pal", {{"bar", 9, {0, 4.5f}, {0, -2}, {0, 32}}, {"dot", -2, {1, 2}, {3, 4}, {5, 6}}}};
}

std::vector<uint8_t> written(const AnimationFile& anim) {
    std::vector<uint8_t> out;
    std::string error;
    // This has to be EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(animation_write(anim, &out, &error)) << error;
    return out;
}

TEST(AnimationFormat, WrittenFilesReadBackTheSame) {
    const std::vector<uint8_t> bytes = written(two_layers());
    // Two keys and three slots, one more than the layers: 17 + 2 * 37 = 91 bytes.
    ASSERT_EQ(int64_t(bytes.size()), animation_file_bytes(2, 3));
    std::vector<uint8_t> with_tail = bytes;
    with_tail.resize(bytes.size() + 5, 0xEE);  // the next archive entry's bytes
    AnimationFile back;
    std::string error;
    ASSERT_TRUE(animation_read(with_tail.data(), with_tail.size(), &back, &error)) << error;
    // Writing the result again compares the whole animation at once; the two checks below look at
    // a negative order and a fraction directly, without the writer.
    EXPECT_EQ(written(back), bytes);
    EXPECT_EQ(back.layers[1].order, -2);
    EXPECT_EQ(back.layers[0].x[1], 4.5f);
}

TEST(AnimationFormat, ReaderRefusesWhatTheEngineRefuses) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    uint32_t nan_bits, inf_bits;
    std::memcpy(&nan_bits, &nan, 4);
    std::memcpy(&inf_bits, &inf, 4);
    // The header is a 9-byte name, the key count at 9 and the slot count at 13. A layer is a
    // 9-byte name, a 4-byte order and three tracks of two 4-byte floats, 37 bytes in all.
    const size_t layer = 17, layer_bytes = 13 + 12 * 2;
    struct Case {
        const char* name;
        size_t at;      // where a 32-bit value is stored, or where the file is cut (keep = true)
        uint32_t value;
        bool cut;
    };
    // The stored slot count is one above the number of layers, so 1 means none and 4 promises a
    // third layer. Three keys would need 17 + 2 * 49 = 115 bytes, but the file has 91.
    const Case cases[] = {
        {"no keys", 9, 0, false},
        {"negative keys", 9, uint32_t(-1), false},
        {"keys above the limit", 9, uint32_t(kAnimationMaxKeys + 1), false},
        {"keys beyond the file", 9, 3, false},
        {"no layers", 13, 1, false},
        {"layers above the limit", 13, uint32_t(kAnimationMaxLayers + 2), false},
        {"more layers than written", 13, 4, false},
        {"header cut short", 12, 0, true},
        {"tracks cut short", layer + 2 * layer_bytes - 1, 0, true},
        {"track value not a number", layer + layer_bytes + 13 + 4, nan_bits, false},
        {"track value infinite", layer + 13, inf_bits, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = written(two_layers());
        if (c.cut)
            bytes.resize(c.at);
        else
            put_le32(&bytes[c.at], c.value);
        AnimationFile anim;
        std::string error;
        EXPECT_FALSE(animation_read(bytes.data(), bytes.size(), &anim, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // Offset 0 is the table's name and 17 + 37 = 54 the second layer's picture. Filling the whole
    // field leaves no NUL to end the name.
    for (size_t name_at : {size_t(0), layer + layer_bytes}) {
        std::vector<uint8_t> bytes = written(two_layers());
        std::memset(&bytes[name_at], 'n', kAnimationNameBytes);
        AnimationFile anim;
        std::string error;
        EXPECT_FALSE(animation_read(bytes.data(), bytes.size(), &anim, &error)) << "name at " << name_at;
    }
}

// Nothing the engine's loader would refuse is written: the reader's limits
// are the writer's.
TEST(AnimationFormat, WriterRefusesWhatCannotBeStored) {
    AnimationFile long_name = two_layers(), no_layers = two_layers(), uneven = two_layers(), no_keys = two_layers();
    // Nine characters fill the field and leave no room for the NUL.
    long_name.layers[1].picture = "ninechars";
    no_layers.layers.clear();
    // One track is now a key shorter than the other two of its layer.
    uneven.layers[1].y.pop_back();
    for (AnimationLayer& l : no_keys.layers) l.x.clear(), l.y.clear(), l.angle.clear();
    AnimationFile too_many_layers = two_layers(), too_many_keys = two_layers(), not_finite = two_layers();
    too_many_layers.layers.resize(size_t(kAnimationMaxLayers) + 1, two_layers().layers[0]);
    // The tracks grow together, so their lengths still agree and only the key limit is broken.
    for (AnimationLayer& l : too_many_keys.layers)
        for (std::vector<float>* track : {&l.x, &l.y, &l.angle}) track->resize(size_t(kAnimationMaxKeys) + 1);
    not_finite.layers[1].angle[1] = std::numeric_limits<float>::infinity();
    for (const AnimationFile* a :
         {&long_name, &no_layers, &uneven, &no_keys, &too_many_layers, &too_many_keys, &not_finite}) {
        std::vector<uint8_t> out;
        std::string error;
        // A refusal must give a message and leave no partial output behind.
        EXPECT_FALSE(animation_write(*a, &out, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(out.empty());
    }
    // At the limits it is written, and read back.
    AnimationFile most_layers = two_layers();
    most_layers.layers.resize(size_t(kAnimationMaxLayers), two_layers().layers[0]);
    AnimationFile back;
    std::string error;
    const std::vector<uint8_t> bytes = written(most_layers);
    EXPECT_TRUE(animation_read(bytes.data(), bytes.size(), &back, &error)) << error;
}

}  // namespace
