// A small animation loaded from an archive and drawn at a few positions,
// compared with a strip of frames checked by eye once. Set
// KESTRIN_UPDATE_GOLDEN=1 to write the strip anew after an intended change.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "blend_fixture.h"
#include "libraries/format_files/blend_writer.h"
#include "engine/driver.h"
#include "formats/animation_format.h"
#include "gfx/archive.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_support.h"
#include "libraries/files/input_file.h"
#include "libraries/files/output_file.h"

namespace {

// Builds an animation and its pictures in memory, packs them into an archive, loads that through
// the engine's loader and draws it at five positions. The frames are laid side by side in one
// strip of palette indices, parted by separator columns. The strip is then either stored as the
// new reference or compared with the stored one. The ramp starts at 16, clear of the background
// and separator indices, so a drawn pixel cannot be mistaken for either.
constexpr int kFrameW = 96, kFrameH = 64, kGap = 2;
constexpr uint8_t kBackground = 1, kSeparator = 2, kRamp = 16;
// With three keys, 2.5 and 2.9 lie beyond the last key, on the stretch that leads back to the
// first.
const float kPositions[] = {0.0f, 0.5f, 1.25f, 2.5f, 2.9f};
constexpr int kFrames = sizeof kPositions / sizeof kPositions[0];

std::string str(const blend::Bytes& b) { return std::string(b.begin(), b.end()); }

std::string layer(int w, int h, const blend::Bytes& values) {
    blend::Bytes png;
    std::string error;
    EXPECT_TRUE(blend::encode_layer_png(w, h, values.data(), &png, &error)) << error;
    return str(png);
}

// Background dark blue, separators magenta, the table's 13 levels from the
// background up to warm white.
std::vector<uint8_t> palette() {
    std::vector<uint8_t> p(768, 0);
    auto set = [&](int i, int r, int g, int b) { p[3 * i] = uint8_t(r), p[3 * i + 1] = uint8_t(g), p[3 * i + 2] = uint8_t(b); };
    set(kBackground, 0, 0, 64);
    set(kSeparator, 255, 0, 255);
    // Level 0 has the background's colour but index 16 instead of 1. The eye cannot tell them
    // apart in the strip, yet the comparison of indices does. Level 12 is 255, 220, 120.
    for (int i = 0; i <= 12; ++i) set(kRamp + i, i * 255 / 12, i * 220 / 12, 64 + i * (120 - 64) / 12);
    return p;
}

using BlendGolden = testsupport::TempDirTest;

TEST_F(BlendGolden, SmallAnimationAtSeveralPositions) {
    fake::reset();
    AnimationFile anim;
    anim.table = "ramp";
    // The order values are 1, 2, 0, 3, so the loader has to move "disc" to the front.
    anim.layers = {
        {"ring", 1, {0, 60, 120}, {10, 40, 0}, {0, 40, 0}},
        {"bar", 2, {40, 80, 20}, {30, 30, 60}, {0, 32, 100}},
        {"disc", 0, {100, 20, 60}, {60, 20, 40}, {0, 0, 0}},
        {"plate", 3, {150, 150, 150}, {8, 70, 8}, {0, 48, 96}},
    };
    blend::Bytes file;
    std::string error;
    ASSERT_TRUE(animation_write(anim, &file, &error)) << error;
    blend::Bytes bar(36 * 8, 2), plate(16 * 16, 1);
    for (int i = 0; i < 16; ++i) plate[size_t(i) * 16 + size_t(i)] = 3;  // a diagonal shows the turn
    // The animation names its table and pictures without suffix; the loader looks for "ramp.tab"
    // and "ring.png".
    testsupport::write_file("t.dat", testsupport::make_archive({
                                         {"show", str(file)},
                                         {"ramp.tab", str(blend::ramp_table(kRamp, 13))},
                                         {"ring.png", layer(40, 40, blend::disc_layer(40, 5))},
                                         {"bar.png", layer(36, 8, bar)},
                                         {"disc.png", layer(20, 20, blend::disc_layer(20, 0))},
                                         {"plate.png", layer(16, 16, plate)},
                                     }));
    DatArchive dat;
    std::string why;
    ASSERT_EQ(dat_Init(dat, "t.dat", why), 1) << why;
    BlendAnimation* a = init_Blender(dat, "show");
    ASSERT_NE(a, nullptr);

    const int strip_w = kFrames * kFrameW + (kFrames - 1) * kGap;
    // Five frames and four gaps make 5 * 96 + 4 * 2 = 488 columns. Filling with the separator
    // first means the gaps need no drawing.
    std::vector<uint8_t> strip(size_t(strip_w) * kFrameH, kSeparator);
    for (int f = 0; f < kFrames; ++f) {
        // A fresh bitmap per position keeps one frame's pixels out of the next.
        blendtest::Bitmap frame(kFrameW, kFrameH, kBackground);
        run_Blender(a, 1, -2, kPositions[f], frame.b);
        // Frame f starts at column f * 98, so frame 1 covers columns 98 to 193.
        for (int y = 0; y < kFrameH; ++y)
            for (int x = 0; x < kFrameW; ++x)
                strip[size_t(y) * strip_w + size_t(f * (kFrameW + kGap) + x)] = frame.at(x, y);
    }
    done_Blender(a);

    const std::string golden = std::string(BLEND_GOLDEN_DIR) + "/strip.png";
    blend::Bytes png;
    ASSERT_TRUE(blend::encode_indexed_png(strip_w, kFrameH, strip.data(), palette().data(), &png, &error)) << error;
    // Only the variable's presence counts, whatever its value. Skipping keeps a run that wrote the
    // reference from being reported as a passed comparison.
    if (std::getenv("KESTRIN_UPDATE_GOLDEN")) {
        ASSERT_TRUE(files::write_file(golden, png.data(), png.size(), &error)) << error;
        GTEST_SKIP() << "wrote " << golden;
    }
    blend::Bytes stored, want;
    int w = 0, h = 0;
    ASSERT_TRUE(files::read_regular_file(golden, &stored, &error)) << error << " (run with KESTRIN_UPDATE_GOLDEN=1)";
    ASSERT_TRUE(blend::decode_indexed_png(stored, &w, &h, &want, &error)) << error;
    ASSERT_EQ(w, strip_w);
    ASSERT_EQ(h, kFrameH);
    // Decoded indices are compared rather than file bytes, so a PNG packed differently but with
    // the same pixels still matches.
    if (want != blend::Bytes(strip.begin(), strip.end())) {
        // This goes to the directory the test was started from, because TearDown removes the
        // temporary one.
        const std::string actual = (old_ / "blend_strip_actual.png").string();
        files::write_file(actual, png.data(), png.size(), &error);
        FAIL() << "frames differ from " << golden << "; this run's strip is " << actual;
    }
}

}  // namespace
