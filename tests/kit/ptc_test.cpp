// The portable parts of the project's ptc.dll: its key numbering and its
// scaling copy, each held against the Linux console kit, so that both
// programs see the same key codes and show the same pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "kit/pixel_console.h"
#include "kit/ptc/ptc_keys.h"
#include "kit/ptc/ptc_scale.h"

namespace {

TEST(PtcKeys, WindowsKeysArriveInTheLinuxKitsNumbering) {
    struct Case {
        unsigned vk;
        int code;
    };
    const Case cases[] = {
        {'A', 65},  {'Z', 90},   {'0', 48},   {'9', 57},   {0x1B, 27},  {0x20, 32},  {0x0D, 13},
        {0x10, 16}, {0xA0, 16},  {0xA1, 16},  {0x25, 37},  {0x26, 38},  {0x27, 39},  {0x28, 40},
        {0xBA, 186}, {0xBC, 188}, {0xBE, 190}, {0xBF, 191}, {0xC0, 192}, {0xDB, 219}, {0xDC, 220},
        {0xDD, 221}, {0xDE, 222}, {0xBD, 45}, {0xBB, 61},
        // Keys the console does not deliver: function keys, the numeric pad, lower-case letters' codes.
        {0x70, 0}, {0x60, 0}, {'a', 0}, {0x2D, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ptc::key_code(c.vk), c.code) << "virtual key " << c.vk;
}

uint8_t Pattern(int x, int y) { return uint8_t(y * 31 + x * 7); }

TEST(PtcScale, ShowsTheSamePixelsAsTheLinuxKit) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    struct Case {
        int sw, sh, dw, dh;
    };
    // Same size, doubled, halved (a 640 x 480 Screen on a 320 x 240 display),
    // uneven ratios, and a width that DIB rows pad to 4.
    const Case cases[] = {
        {32, 24, 32, 24}, {16, 12, 32, 24}, {64, 48, 32, 24}, {7, 5, 30, 22}, {30, 22, 7, 5}, {13, 9, 13, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " onto " << c.dw << "x" << c.dh);
        kit::Console console;
        console.open("scale test", c.dw, c.dh, kit::Format(8), 0);
        kit::Surface surface(c.sw, c.sh, kit::Format(8));
        auto* pixels = static_cast<uint8_t*>(surface.lock());
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x) pixels[y * c.sw + x] = Pattern(x, y);
        surface.unlock();
        surface.copy(console);

        const int stride = (c.dw + 3) & ~3;
        std::vector<uint8_t> frame(size_t(stride) * size_t(c.dh), 0xEE);
        ptc::scale_copy(pixels, c.sw, c.sh, frame.data(), c.dw, c.dh, stride);
        for (int y = 0; y < c.dh; ++y) {
            for (int x = 0; x < c.dw; ++x)
                ASSERT_EQ(frame[size_t(y * stride + x)], console.frame()[y * c.dw + x]) << x << "," << y;
            for (int x = c.dw; x < stride; ++x) ASSERT_EQ(frame[size_t(y * stride + x)], 0xEE) << "padding";
        }
        console.close();
    }
}

}  // namespace
