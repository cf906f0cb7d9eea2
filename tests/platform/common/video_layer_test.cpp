// The video layer over a recording console layer: display opened once, key
// translation with shift mode, the shaded palette (palette entries are read
// by palette_load_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/platform.h"
#include "gfx/bitmap.h"
#include "platform/common/vid_ptc.h"
#include "tests/support/fake_console.h"

namespace {

using fakeconsole::state;

// The tests call the video_* functions and read back what reached a fake console layer, whose
// state() holds the recorded calls, the queued keys and the last palette and bitmap it was given.
// The video layer is one shared object, so an open display or a shift mode left on would leak into
// the next test. Setup therefore closes the display and turns shift mode off, and resets the fake
// last so that a PTC_Done from the closing is not recorded.
class VideoLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_Done();
        video_Layer().caps = 0;
        video_Layer().fill_shift();
        fakeconsole::reset();
    }
};

TEST_F(VideoLayerTest, DisplayOpensOnceAndClosesOnce) {
    EXPECT_EQ(video_Done(), 1);  // before any init: nothing to close
    EXPECT_EQ(video_Init(640, 480), 1);
    EXPECT_EQ(video_Init(320, 240), 1);  // already open: the first size stays
    EXPECT_EQ(video_Done(), 1);
    EXPECT_EQ(video_Done(), 1);
    EXPECT_EQ(video_Init(320, 240), 1);  // a closed display opens again
    // Six video calls reach the console layer as three: the second init and both surplus
    // video_Done calls return 1 without passing anything on.
    EXPECT_EQ(state().calls,
              (std::vector<std::string>{"PTC_Init(640,480,Vantor 2k)", "PTC_Done", "PTC_Init(320,240,Vantor 2k)"}));
}

TEST_F(VideoLayerTest, KeyTranslationWithShiftMode) {
    // Code 16 toggles a mode and is itself returned. In the first row it turns the mode on, so 65
    // stays 65 and '1' (49) becomes 33; the second 16 turns it off and 65 becomes 97.
    const int kShift = 16;
    const struct {
        const char* what;
        std::vector<int> kit, engine;
    } cases[] = {
        {"shift toggles; letters stay upper in shift mode", {kShift, 'A', '1', kShift, 'A'}, {16, 65, 33, 16, 97}},
        {"letters come lower case", {'A', 'Z', 'M'}, {97, 122, 109}},
        {"no key is 0 and keeps the mode", {kShift, 0, 'A'}, {16, 0, 65}},
        {"shift twice in a row is off again", {kShift, kShift, '1'}, {16, 16, 49}},
        {"cursor keys", {37, 38, 39, 40}, {175, 172, 180, 177}},
        {"cursor keys have no shifted form", {kShift, 37, 40}, {16, 175, 177}},
        {"punctuation", {186, 188, 190, 191, 192, 219, 220, 221, 222, 45, 61}, {59, 44, 46, 47, 96, 91, 92, 93, 39, 45, 61}},
        {"shifted punctuation",
         {kShift, 186, 188, 190, 191, 192, 219, 220, 221, 222, 45, 61},
         {16, 58, 60, 62, 63, 126, 123, 124, 125, 34, 95, 43}},
        {"shifted digits", {kShift, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'},
         {16, '!', '@', '#', '$', '%', '^', '&', '*', '(', ')'}},
        {"other keys pass unchanged", {27, 13, 32, 8, 9, 17, 18}, {27, 13, 32, 8, 9, 17, 18}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows with an odd number of shifts end with the mode on, which would carry over into the
        // next row.
        video_Layer().caps = 0;
        state().keys.assign(c.kit.begin(), c.kit.end());
        std::vector<int> got;
        for (size_t i = 0; i < c.kit.size(); ++i) got.push_back(video_Kbhit());
        EXPECT_EQ(got, c.engine);
    }
}

TEST_F(VideoLayerTest, ShadedPaletteIsClampedTo6BitsTimesFour) {
    const struct {
        // The level is stored plus shade, clamped to 0..63, times 4: 10 + 5 gives 60. The last row
        // shows that the clamp follows the sum: 255 - 192 is 63, so 252, while clamping 255 to 63
        // first would end at 0.
        int stored, shade, level;
    } cases[] = {
        {0, 0, 0},   {63, 0, 252},  {200, 0, 252}, {10, 5, 60},   {10, -5, 20},
        {10, -70, 0}, {10, 70, 252}, {63, -63, 0},  {0, 63, 252}, {255, -192, 252},
    };
    for (const auto& c : cases) {
        uint8_t pal[768] = {};
        pal[3 * 7] = uint8_t(c.stored);  // red of entry 7
        uint32_t out[256];
        video_BuildPal(out, pal, c.shade);
        // The shift has no mask, so this also requires the byte above red to be zero.
        EXPECT_EQ(out[7] >> 16, uint32_t(c.level)) << c.stored << " shade " << c.shade;
    }
    // Channels land in red, green, blue order.
    uint8_t pal[768] = {};
    pal[0] = 1, pal[1] = 2, pal[2] = 3;
    uint32_t out[256];
    video_BuildPal(out, pal, 0);
    EXPECT_EQ(out[0], (4u << 16) | (8u << 8) | 12u);
}

TEST_F(VideoLayerTest, BlitRebuildsThePaletteOnlyWhenChanged) {
    GfxBitmap* frame = gfx_Init(4, 2);
    uint8_t pal[768] = {};
    pal[3] = 20;  // entry 1: red 20, green and blue 0; shade 3 lifts all three
    // Red is (20 + 3) * 4 = 92, green and blue (0 + 3) * 4 = 12.
    const uint32_t kShaded = (23u * 4 << 16) | (3u * 4 << 8) | 3u * 4;
    video_Blit(frame, pal, 1, 3);
    // The palette has to go out before the frame, or the frame would be shown in the old colours.
    ASSERT_EQ(state().calls, (std::vector<std::string>{"PTC_SetPal", "PTC_Blit"}));
    EXPECT_EQ(state().last_pal[1], kShaded);
    EXPECT_EQ(state().last_pal_bitmap, frame->bitmap);
    EXPECT_EQ(video_Layer().video_Pal[1], kShaded);
    EXPECT_EQ(state().last_blit, frame->bitmap);

    state().calls.clear();
    // With shade -40 a rebuild would turn entry 1 black, since 20 - 40 clamps to 0; the unchanged
    // colour below proves that none took place.
    video_Blit(frame, pal, 0, -40);  // not changed: the colours stay, the frame is shown
    EXPECT_EQ(state().calls, (std::vector<std::string>{"PTC_Blit"}));
    EXPECT_EQ(video_Layer().video_Pal[1], kShaded);
    gfx_Done(frame);
}

TEST_F(VideoLayerTest, PointerIsAlwaysZero) {
    EXPECT_EQ(video_MouseX(-5, 5), 0.0f);
    // Zero lies outside 10 to 20, so the result is not drawn into the span of the arguments.
    EXPECT_EQ(video_MouseY(10, 20), 0.0f);
}

}  // namespace
