/*
 * Builds a table of faults to put into a Production, each with the place and the words expected in
 * the report on it. The small builders return closures, so a production changes only when a row's
 * function is called on it; until then the row just carries its script lines and bytes. Fixtures
 * for the rows are made first in rows and copied into the closures. The expected places hold
 * script line numbers as plain text, so the table relies on the production's layout: scene 1 is
 * the first section and the palette pal0 the first entry.
 */
#include "tests/support/broken_productions.h"

namespace broken {

using x11test::Bytes;
using x11test::Production;

namespace {

// Scene 1's statements, from line 3 of the script (line 2 is a comment).
std::function<void(Production&)> scene1(std::vector<std::string> lines) {
    return [lines](Production& p) { p.sections[0] = lines; };
}

// Scene 1 with an entry added to the archive.
std::function<void(Production&)> scene1_with(std::string name, Bytes data, std::vector<std::string> lines) {
    // Captured by value: the name, bytes and lines must outlive both this call and the fixtures in
    // rows that they come from.
    return [=](Production& p) {
        // Appended, not put in front: pal0 has to stay entry 0, which the row with the bright
        // palette overwrites by index.
        p.entries.push_back({name, data});
        p.sections[0] = lines;
    };
}

// Copies the file's content byte for byte; the range runs to the string's end and not to a
// terminator, so zero bytes inside a PNG are kept.
Bytes file_bytes(const std::string& path) {
    const std::string text = x11test::read_file(path);
    return Bytes(text.begin(), text.end());
}

// A PNG of `width` x `height` grey pixels as far as its header goes: the
// engine judges a picture's size before it decodes anything.
Bytes header_only_png(uint32_t width, uint32_t height) {
    // The 8-byte signature, then the first chunk's length and type. The length 13 counts only the
    // chunk's data (4 + 4 + 5 bytes), not its type or CRC.
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG numbers are big-endian, so the top byte goes first: 20000 is 0x4E20 and is written 00 00
    // 4E 20.
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
    // Bit depth 8 and colour type 0 (grey), then compression, filter and interlace methods 0;
    // these complete the 13 bytes.
    b.insert(b.end(), {8, 0, 0, 0, 0});
    uint32_t crc = 0xFFFFFFFFu;
    // A chunk's CRC covers its type and data but not its length, so the sum starts at index 12,
    // past signature and length. The header ends at 29 bytes here, which makes 17 bytes to sum;
    // the CRC's own bytes may only be appended afterwards.
    for (size_t i = 12; i < b.size(); ++i) {
        crc ^= b[i];
        // The subtraction wraps to all ones when the low bit is set and gives 0 otherwise, so the
        // polynomial is mixed in only when a 1 is shifted out: 1 becomes 0xEDB88320, 2 becomes 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(crc >> shift));
    // 33 bytes in all, with no image data or end chunk: enough to state a size, but nothing to
    // decode.
    return b;
}

}  // namespace

// A script of the given number of lines whose plug-in count doubles with each one. A ':' label is
// built anew for every mention, so a mixer costs one plug-in plus twice the mixer before it: 1, 3,
// 7 and so on. With 21 lines the last mixer, m19, stands for 1048575 plug-ins, and the screen
// makes 1048576, the number its row expects. Needs at least 2 lines; with 1 the screen would name
// m-1, which no line defines.
std::vector<std::string> doubling_scene(int lines) {
    std::vector<std::string> scene = {"m0: mixer(op=0);"};
    // Both in= and tex= name the previous mixer; a single mention would add just one plug-in a
    // line. The loop leaves room for m0 and the screen, so 21 lines give m1 to m19 here.
    for (int i = 1; i < lines - 1; ++i)
        scene.push_back("m" + std::to_string(i) + ": mixer(in=m" + std::to_string(i - 1) + ",tex=m" + std::to_string(i - 1) + ");");
    scene.push_back("output: screen(pal=pal0,in=m" + std::to_string(lines - 2) + ");");
    return scene;
}

// Each row gives a name, the change to make, a flag, the place and the message. The flag is true,
// for instance, for a missing song, and false for a fork number that only shows a blank picture.
// The place is empty where the message is about an archive entry and not a script line. Adding or
// moving a statement within a row's scene means adjusting the line numbers in its place and
// message.
std::vector<Row> rows(const std::string& testdata) {
    const Bytes alpha = file_bytes(testdata + "/pngsuite/basn4a08.png");  // grey and alpha, 32 x 32
    // One index byte for each of the 4 x 4 pixels. The same picture serves where a palette is
    // wanted, where its indices turn into grey levels, and where only its name is misspelt.
    const Bytes indexed = x11test::indexed_png(4, 4, Bytes(16, 1));
    Bytes bright = x11test::palette_bytes({});
    // Colour 5 begins at byte 15, so this is its second component. 64 is the smallest value above
    // the 6-bit range, and the message expects exactly one such value, so no other byte may exceed
    // 63.
    bright[3 * 5 + 1] = 64;
    const std::string show_m = "output: screen(pal=pal0,in=m);";
    // The size rows are chosen so that one limit is passed at a time: 16384 x 16384 keeps each
    // side under 32768 but has 2^28 pixels against 2^27 allowed, while 100000 x 2 is only 200000
    // pixels but too wide. In the oscilator row, add=12 with amp=3 spans 9 to 15, and 14 is the
    // first value there that is not an operation.
    return {
        {"pal= names a picture", scene1_with("pic.png", indexed, {"output: screen(pal=pic.png);"}), true,
         "nivale.plg:3: b0.plg 'output'",
         "pal=pic.png: entry 'pic.png' is not a palette: it is a PNG picture; name a 768-byte palette of 6-bit colours"},
        {"pal= names a short entry", scene1_with("tiny", Bytes(100, 1), {"output: screen(pal=tiny);"}), true,
         "nivale.plg:3: b0.plg 'output'",
         "pal=tiny: entry 'tiny' is not a palette: it is 100 bytes, a palette 768; name a 768-byte palette of 6-bit "
         "colours"},
        {"picture with an alpha channel",
         scene1_with("a.png", alpha, {"t = texture(in=a.png);", "output: screen(pal=pal0,in=t);"}), false,
         "nivale.plg:3: b0.plg 't'", "picture 'a.png' has an alpha channel; the engine loads it as all 0"},
        {"palette PNG as a picture",
         scene1_with("pic.png", indexed, {"t = texture(in=pic.png);", "output: screen(pal=pal0,in=t);"}), false,
         "nivale.plg:3: b0.plg 't'", "picture 'pic.png' is a palette PNG; its indices become grey levels"},
        {"palette value above 63", [bright](Production& p) { p.entries[0].second = bright; }, false, "",
         "entry 'pal0': 1 palette value above 63 (first: 64 at colour 5)"},
        {"song missing", [](Production& p) { p.with_module = false; }, true, "nivale.xm",
         "cannot be read (No such file or directory); the show needs its song"},
        {"scene the song never reaches", [](Production& p) { p.song.orders = 9; }, false, "nivale.plg:17: b4.plg",
         "scene 5 is never shown: the song never reaches it in one pass"},
        {"mixer op out of range", scene1({"m: mixer(op=14);", show_m}), true, "nivale.plg:3: b0.plg 'm'",
         "mixer op 14 is not an operation: 0-13, 21"},
        {"op an oscilator takes out of range", scene1({"o: oscilator(fce=1,amp=3,add=12);", "m: mixer(op=o);", show_m}),
         false, "nivale.plg:4: b0.plg 'm'",
         "op=o: oscilator 'o' gives mixer op 14, which is not an operation: 0-13, 21 (it gives 9-15)"},
        {"fork num above its alternatives",
         scene1({"m: mixer(op=0);", "f: fork(num=3,type=3,s1=m,s2=m);", "output: screen(pal=pal0,in=f);"}), false,
         "nivale.plg:4: b0.plg 'f'", "num=3 but s3 is not given: the fork shows a blank picture there"},
        {"path num above its values", scene1({"p: path(num=4,time=1,y=0,10);", "output: screen(pal=pal0,shade=p);"}),
         false, "nivale.plg:3: b0.plg 'p'", "num=4 but y= gives 2 values: the missing ones read as 0"},
        {"key code above 255", scene1({"s: selector(num=2,type=2,key=300,v1=1,v2=2);", "output: screen(pal=pal0,shade=s);"}),
         true, "nivale.plg:3: b0.plg 's'", "selector key 300 is not a key code: 0-255"},
        {"missing ';' before a declaration", scene1({"o: oscilator(freq=1)", "output: screen(pal=pal0,shade=o);"}), false,
         "nivale.plg:3: b0.plg 'o'",
         "the declaration has no ';': line 4 is joined to it, and its declaration is lost; end line 3 with ';'"},
        {"indented continuation line", scene1({"output: screen(pal=pal0,", "  xres=64);"}), false,
         "nivale.plg:4: b0.plg 'output'",
         "continuation line begins with blanks; they become part of the statement from line 3, where they end its "
         "parameter list: 'xres=64' is ignored"},
        {"parameter in capitals", scene1({"output: screen(pal=pal0,Xres=64);"}), false, "nivale.plg:3: b0.plg 'output'",
         "parameter 'Xres' is written in capitals and ignored; write xres="},
        {"unknown type word", scene1({"output: Screen(pal=pal0);"}), true, "nivale.plg:3: b0.plg 'output'",
         "unknown type word 'Screen'; did you mean screen?"},
        {"label misspelt", scene1({"mix: mixer(op=0);", "output: screen(pal=pal0,in=mx);"}), true,
         "nivale.plg:4: b0.plg 'output'", "in=mx: label 'mx' is not defined; did you mean mix?"},
        {"picture name misspelt",
         scene1_with("rings.png", indexed, {"t = texture(in=rngs.png);", "output: screen(pal=pal0,in=t);"}), true,
         "nivale.plg:3: b0.plg 't'", "picture 'rngs.png' is not in the archive; did you mean rings.png?"},
        {"include of no section", scene1({"<b1.plx>", "output: screen(pal=pal0);"}), false, "nivale.plg:3: b0.plg",
         "include <b1.plx> names no section: it adds nothing; did you mean <b1.plg>?"},
        {"hexadecimal number", scene1({"output: screen(pal=pal0,shade=0x10);"}), false, "nivale.plg:3: b0.plg 'output'",
         "shade=0x10: the engine reads '0x10' as 0, its leading decimal number '0'; 'x10' is ignored"},
        {"number with letters after it", scene1({"output: screen(pal=pal0,xres=64abc);"}), false,
         "nivale.plg:3: b0.plg 'output'",
         "xres=64abc: the engine reads '64abc' as 64, its leading decimal number '64'; 'abc' is ignored"},
        {"number beyond a float", scene1({"output: screen(pal=pal0,shade=1e39);"}), false,
         "nivale.plg:3: b0.plg 'output'",
         "shade=1e39: '1e39' is beyond what a float holds; the engine reads it as infinity"},
        {"list value with letters after it", scene1({"p: path(num=3,time=1,y=0,10x,20);", "output: screen(pal=pal0,shade=p);"}),
         false, "nivale.plg:3: b0.plg 'p'", "y= value '10x': the engine reads it as 10; 'x' is ignored"},
        {"song speed 0", [](Production& p) { p.song.speed = 0; }, false, "nivale.xm",
         "its header gives speed 0; the players play it at speed 6"},
        {"song tempo 0", [](Production& p) { p.song.bpm = 0; }, true, "nivale.xm",
         "is not a module the show can play: its header gives speed 6 and tempo 0; the players take a speed of 0-31 "
         "and a tempo of 32-255"},
        // The limits (base/limits.h): refused with the number found before anything is built.
        {"':' lines each named twice by the next", scene1(doubling_scene(21)), true, "nivale.plg: b0.plg",
         "1048576 plug-ins, over the limit of 16384 per scene: a ':' line builds one for every line that names it"},
        {"screen over the canvas a scene may hold", scene1({"output: screen(pal=pal0,xres=16384,yres=16384);"}), true,
         "nivale.plg:3: b0.plg 'output'",
         "screen resolution 16384 x 16384 is 268435456 pixels, over the limit of 134217728 canvas pixels per scene"},
        {"screen wider than a bitmap may be", scene1({"output: screen(pal=pal0,xres=100000,yres=2);"}), true,
         "nivale.plg:3: b0.plg 'output'", "screen 'output': resolution 100000x2 is over the limit of 32768 pixels a side"},
        {"window taller than a bitmap may be",
         scene1_with("pic.png", indexed,
                     {"t = texture(in=pic.png);", "w: window(win=t,w=2,h=40000);", "output: screen(pal=pal0,in=w);"}),
         true, "nivale.plg:4: b0.plg 'w'", "texture 't': a 2x40000 picture is over the limit of 32768 pixels a side"},
        {"picture over the picture limit",
         scene1_with("big.png", header_only_png(20000, 20000), {"t = texture(in=big.png);", "output: screen(pal=pal0,in=t);"}),
         true, "", "entry 'big.png': 20000 x 20000 is over the limit of 33554432 pixels a picture may have"},
        {"texture of a picture over the limit",
         scene1_with("big.png", header_only_png(20000, 20000), {"t = texture(in=big.png);", "output: screen(pal=pal0,in=t);"}),
         true, "nivale.plg:3: b0.plg 't'", "texture 'big.png': its picture is 20000 x 20000, over the limit of 33554432 pixels"},
        // The music values: the test song has 2 channels, no instruments and no notes.
        {"note channel 0", scene1({"n: note(ch=0);", "output: screen(pal=pal0,shade=n);"}), true,
         "nivale.plg:3: b0.plg 'n'", "note ch 0 is not a channel: 1-64"},
        {"note channel 300", scene1({"n: note(ch=300);", "output: screen(pal=pal0,shade=n);"}), true,
         "nivale.plg:3: b0.plg 'n'", "note ch 300 is not a channel: 1-64"},
        {"negative half-life", scene1({"n: note(ch=1,half=-5);", "output: screen(pal=pal0,shade=n);"}), true,
         "nivale.plg:3: b0.plg 'n'", "note half -5 is not a half-life in milliseconds: at least 1"},
        {"beat of 300 rows", scene1({"b: beat(rows=300);", "output: screen(pal=pal0,shade=b);"}), true,
         "nivale.plg:3: b0.plg 'b'", "beat rows 300 is not a number of rows (0 the pattern): 0-256"},
        {"note channel beyond the song's", scene1({"n: note(ch=3);", "output: screen(pal=pal0,shade=n);"}), false,
         "nivale.plg:3: b0.plg 'n'", "note ch 3: the song has 2 channels; the value never moves"},
        {"note instrument the song lacks", scene1({"n: note(ch=1,ins=2);", "output: screen(pal=pal0,shade=n);"}), false,
         "nivale.plg:3: b0.plg 'n'", "note ch 1 ins 2: the song has 0 instruments; the value never moves"},
        {"volume of a channel that never plays", scene1({"v: volume(ch=2);", "output: screen(pal=pal0,shade=v);"}),
         false, "nivale.plg:3: b0.plg 'v'",
         "volume ch 2: no such note starts on the song's first pass; the value never moves"},
    };
}

}  // namespace broken
