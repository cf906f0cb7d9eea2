// The video layer: what the engine calls to show frames and read keys. It
// keeps the display open at most once, builds the display palette from the
// scene's 6-bit palette (read by palette_load.cpp) and the shade, and
// translates console key codes.
#include "platform/common/vid_ptc.h"

#include <cstring>

#include "base/platform.h"
#include "gfx/bitmap.h"

VideoLayer& video_Layer() {
    static VideoLayer layer;
    return layer;
}

void VideoLayer::fill_shift() {
    static const uint8_t pairs[][2] = {
        {'`', '~'}, {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'},
        {'7', '&'}, {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {'[', '{'},
        {']', '}'}, {'\\', '|'}, {';', ':'}, {'\'', '"'}, {',', '<'}, {'.', '>'}, {'/', '?'},
    };
    std::memset(shift, 0, sizeof shift);
    for (const auto& p : pairs) shift[p[0]] = p[1];
}

int video_Init(int width, int height) {
    VideoLayer& v = video_Layer();
    if (v.video_Set == 1) return 1;
    v.fill_shift();
    PTC_Init(width, height, "Vantor 2k");
    v.video_Set = 1;
    return 1;
}

int video_Done() {
    VideoLayer& v = video_Layer();
    if (v.video_Set == 1) {
        PTC_Done();
        v.video_Set = 0;
    }
    return 1;
}

void video_BuildPal(uint32_t out[256], const uint8_t* palette, int shade) {
    // A shade of 64 or more makes every entry white, -64 or less black; any
    // larger one gives the same picture, so it is clamped before adding.
    if (shade > 64) shade = 64;
    if (shade < -64) shade = -64;
    for (int i = 0; i < 256; ++i) {
        uint32_t packed = 0;
        for (int c = 0; c < 3; ++c) {
            int level = int(palette[3 * i + c]) + shade;
            if (level < 0) level = 0;
            if (level > 63) level = 63;
            packed = (packed << 8) | uint32_t(level * 4);
        }
        out[i] = packed;
    }
}

int video_Blit(GfxBitmap* frame, const uint8_t* palette, int changed, int shade) {
    if (!frame) return 0;
    if (changed && palette) {
        uint32_t* packed = video_Layer().video_Pal;
        video_BuildPal(packed, palette, shade);
        PTC_SetPal(reinterpret_cast<int*>(packed), frame->bitmap);
    }
    PTC_Blit(frame->bitmap);
    return 1;
}

int VideoLayer::translate_key(int code) {
    if (code == 0) return 0;
    switch (code) {
        case 37: code = 175; break;
        case 38: code = 172; break;
        case 39: code = 180; break;
        case 40: code = 177; break;
        case 186: code = 59; break;
        case 188: code = 44; break;
        case 190: code = 46; break;
        case 191: code = 47; break;
        case 192: code = 96; break;
        case 219: code = 91; break;
        case 220: code = 92; break;
        case 221: code = 93; break;
        case 222: code = 39; break;
        default: break;
    }
    if (caps != 0) {
        caps = 2;
        if (code > 0 && code < 256 && shift[code] != 0) code = shift[code];
    } else if (code >= 65 && code <= 90) {
        code += 32;
    }
    if (code == 16) caps = (caps != 2) ? 1 : 0;
    return code;
}

int video_Kbhit() { return video_Layer().translate_key(PTC_Kbhit()); }

float video_MouseX(float, float) { return 0.0f; }
float video_MouseY(float, float) { return 0.0f; }
