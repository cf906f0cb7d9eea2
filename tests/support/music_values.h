// The music values' known-song table, shared by the programs' tests: for a
// value line, the pixel each chosen frame shows at 50 frames per second
// (frame n hears tick n of tests/support/note_song.h). The scene clears a
// canvas and adds a white picture to it at intensity k = the value cut
// toward zero, so a frame's pixels are 255 k >> 8.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tool_files.h"

namespace musictest {

struct FrameValue {
    int frame;
    int pixel;
};

struct ValueCase {
    std::string line;  // the value line, labelled v
    std::vector<FrameValue> frames;
};

// Channel 1 starts notes at ticks 0, 16 (the bass), 32 and 50; channel 2 at
// tick 8, silent from tick 24 (key off); the global volume halves at tick
// 40; a row is 4 ticks.
inline std::vector<ValueCase> value_cases() {
    return {
        // 256 halving every 100 ms (5 ticks): 256, 222, 128 (127 shown) ...
        {"v: note(ch=1,half=100,amp=256);",
         {{0, 255}, {1, 221}, {5, 127}, {15, 31}, {16, 255}, {17, 221}, {31, 31}, {32, 255}, {33, 221},
          {49, 23}, {50, 255}, {51, 221}}},
        // Only the bass: nothing before it (add), then its decay.
        {"v: note(ch=1,ins=2,half=100,amp=256,add=0);", {{15, 0}, {16, 255}, {17, 221}, {32, 26}, {50, 1}}},
        // Only D-4 (row 8).
        {"v: note(ch=1,pitch=51,half=100,amp=256);", {{31, 0}, {32, 255}, {33, 221}, {50, 20}}},
        {"v: volume(ch=2,amp=256);", {{7, 0}, {8, 255}, {9, 255}, {23, 255}, {24, 0}}},
        {"v: volume(ch=1,amp=256);", {{31, 255}, {32, 127}, {49, 127}, {50, 255}}},
        {"v: volume(amp=256);", {{0, 255}, {39, 255}, {40, 127}, {63, 127}}},
        // A beat of 4 rows, 0 ... 4 times 64: 16 a tick.
        {"v: beat(rows=4,amp=64);", {{0, 0}, {1, 15}, {15, 239}, {16, 0}, {17, 15}, {63, 239}}},
        // The pattern's row, 0 ... 16 times 16: 4 a tick.
        {"v: beat(amp=16);", {{0, 0}, {1, 3}, {4, 15}, {63, 251}}},
    };
}

// A production in `dir` whose scenes show `value_line`'s value as
// above, with the song `xm`.
inline void write_show(const std::string& dir, const std::string& value_line, const tt::Bytes& xm) {
    const std::vector<std::pair<std::string, tt::Bytes>> entries = {
        {"p.pal", tt::palette_table()}, {"w.png", tt::png8(2, 2, tt::Bytes(4, 255))}};
    // Every scene the same, wherever the song's scene table switches.
    std::string script;
    for (int k = 0; k < 7; ++k)
        script += "b" + std::to_string(k) + ".plg {\n" + value_line +
                  "\nw = texture(in=w.png);\nz: mixer(op=7);\nm: mixer(op=3,in=z,tex=w,int=v);\n"
                  "output: screen(pal=p.pal,xres=32,yres=24,in=m);\n}\n";
    tt::write(dir + "/nivale.dat", tt::raw_archive(entries));
    tt::write(dir + "/nivale.plg", script);
    tt::write(dir + "/nivale.xm", xm);
}

}  // namespace musictest
