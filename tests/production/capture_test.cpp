// One headless capture of the production's first pass: every scene starts at
// the frame the song's timeline predicts, and chosen frames look exactly as
// they did when they were last checked by eye.
#include <gtest/gtest.h>
#include <png.h>
#include <xmp.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFps = 25;
constexpr int kRate = 44100;

struct Switch {
    long frame;
    int scene;  // 1 ... 7 as the capture reports it
    unsigned order, row;
};

std::vector<Switch> switches;
int capture_status = -1;
int keyed_status = -1;

// Keys that steer the scenes, each pressed a little before a whole second
// whose frame is written, in the scene it steers.
struct KeyPress {
    long frame;   // pressed after this frame is drawn
    int code;     // engine key code
    int second;   // the written frame that must show the change
    const char* what;
};
const KeyPress kKeyPresses[] = {
    {1040, 'b', 42, "b2: deeper relief"},
    {1300, 'f', 53, "b3: next lens effect"},
    {1870, 180, 76, "b4: next sky (cursor right)"},
    {2350, '3', 95, "b5: hold the starry look"},
    {2800, '2', 113, "b6: fast credits"},
};

// Runs kestrin-capture once for the whole suite: every frame of the song's
// first pass is drawn, one frame a second is written.
class ProductionCapture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string out = CAPTURE_OUT;
        const std::string log = out + ".log";
        std::filesystem::remove_all(out);
        const std::string cmd = std::string("\"") + CAPTURE_EXE + "\" -C \"" PRODUCTION_DIR "\" --fps " +
                                std::to_string(kFps) + " --every " + std::to_string(kFps) + " --out \"" + out +
                                "\" >/dev/null 2>\"" + log + "\"";
        capture_status = std::system(cmd.c_str());
        // The same run with the keys the README lists pressed once each.
        std::string keys;
        for (const KeyPress& k : kKeyPresses)
            keys += (keys.empty() ? "" : ",") + std::to_string(k.frame) + ":" + std::to_string(k.code);
        std::filesystem::remove_all(out + "-keys");
        const std::string keyed = std::string("\"") + CAPTURE_EXE + "\" -C \"" PRODUCTION_DIR "\" --fps " +
                                  std::to_string(kFps) + " --every " + std::to_string(kFps) + " --keys " + keys +
                                  " --out \"" + out + "-keys\" >/dev/null 2>&1";
        keyed_status = std::system(keyed.c_str());
        std::ifstream in(log);
        // "frame 181 at 18.100 s: scene 2 (order 2, row 26)"
        for (std::string text; std::getline(in, text);) {
            Switch s{};
            double at = 0;
            if (std::sscanf(text.c_str(), "frame %ld at %lf s: scene %d (order %u, row %u)", &s.frame, &at, &s.scene,
                            &s.order, &s.row) == 5)
                switches.push_back(s);
        }
    }
};

// The scene the song's position asks for, from the engine's scene table.
int scene_index(unsigned pos, unsigned row) {
    int index = 0;
    if (pos > 1 && row > 25) index = 1;
    if (pos > 4) index = 2;
    if (pos > 5 && row > 21) index = 3;
    if (pos > 8 && row > 29) index = 4;
    if (pos > 11) index = 5;
    if (pos > 13 && row > 29) index = 6;
    return index;
}

// The sample at which the song, as libxmp plays it, first asks for each of
// scenes 1 ... 6 (scenes only move forward), with the order and row there.
struct SongMark {
    uint64_t sample;
    unsigned order, row;
};

std::vector<SongMark> song_marks() {
    std::vector<SongMark> marks;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, const_cast<char*>(PRODUCTION_DIR "/nivale.xm")) != 0) {
        xmp_free_context(ctx);
        return marks;
    }
    xmp_start_player(ctx, kRate, 0);
    uint64_t sample = 0;
    int reached = 0;
    xmp_frame_info fi{};
    while (xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &fi);
        if (fi.loop_count > 0) break;
        const int index = scene_index(unsigned(fi.pos), unsigned(fi.row));
        while (index > reached) {
            marks.push_back({sample, unsigned(fi.pos), unsigned(fi.row)});
            ++reached;
        }
        sample += uint64_t(fi.buffer_size / 4);
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return marks;
}

TEST_F(ProductionCapture, RunsThroughTheSong) { EXPECT_EQ(capture_status, 0); }

TEST_F(ProductionCapture, EachSceneStartsAtTheFrameTheSongPredicts) {
    const std::vector<SongMark> marks = song_marks();
    ASSERT_EQ(marks.size(), 6u) << "the song does not reach every scene in one pass";
    // Where each scene starts in the song, in orders and rows (64 rows an
    // order), and so in seconds at 6 ticks a row and 128 BPM.
    const unsigned rows[6] = {2 * 64 + 26, 5 * 64, 6 * 64 + 22, 9 * 64 + 30, 12 * 64, 14 * 64 + 30};
    ASSERT_EQ(switches.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(testing::Message() << "scene " << k + 2);
        EXPECT_EQ(marks[k].order * 64 + marks[k].row, rows[k]);
        const double ideal = rows[k] * 6 * 2.5 / 128;
        EXPECT_NEAR(double(marks[k].sample) / kRate, ideal, 0.05);
        // Frame n shows the position at its first sample, n * rate / fps.
        const long predicted = long((marks[k].sample * kFps + kRate - 1) / kRate);
        EXPECT_EQ(switches[k].scene, int(k) + 2);
        EXPECT_EQ(switches[k].frame, predicted);
        EXPECT_EQ(switches[k].order, marks[k].order);
        EXPECT_EQ(switches[k].row, marks[k].row);
    }
}

// FNV-1a over the frame as shown: width, height and RGB of every pixel.
bool frame_hash(const std::string& path, uint64_t& hash) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return false;
    hash = 14695981039346656037ull;
    auto mix = [&hash](uint8_t b) { hash = (hash ^ b) * 1099511628211ull; };
    for (uint32_t v : {img.width, img.height})
        for (int i = 0; i < 4; ++i) mix(uint8_t(v >> (8 * i)));
    for (uint8_t b : rgb) mix(b);
    return true;
}

std::string frame_path(const std::string& dir, long frame) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06ld.png", frame);
    return dir + name;
}

TEST_F(ProductionCapture, KeysSteerTheirScenes) {
    ASSERT_EQ(keyed_status, 0);
    for (const KeyPress& k : kKeyPresses) {
        const long frame = long(k.second) * kFps;
        uint64_t plain = 0, steered = 0;
        ASSERT_TRUE(frame_hash(frame_path(CAPTURE_OUT, frame), plain)) << k.what;
        ASSERT_TRUE(frame_hash(frame_path(std::string(CAPTURE_OUT) + "-keys", frame), steered)) << k.what;
        EXPECT_NE(plain, steered) << k.what;
    }
    // Before the first key both runs show the same.
    uint64_t a = 0, b = 0;
    ASSERT_TRUE(frame_hash(frame_path(CAPTURE_OUT, 1025), a));
    ASSERT_TRUE(frame_hash(frame_path(std::string(CAPTURE_OUT) + "-keys", 1025), b));
    EXPECT_EQ(a, b);
}

// Two frames a scene, at whole seconds of the song. When a change to the
// engine or the production alters them on purpose, look at the frames (and
// the contact sheet) and paste the new hashes printed below.
TEST_F(ProductionCapture, GoldenFrames) {
    struct Golden {
        int second;
        char scene;
        uint64_t hash;
    } golden[] = {
        {4, '1', 0xe73a972d0fa7ecceull},
        {12, '1', 0xf71f1b71d9ade4eeull},
        {24, '2', 0xa4f52bb25153419aull},
        {34, '2', 0x6e8c44b732929fe2ull},
        {41, '3', 0x261fb9f02b37494eull},
        {46, '3', 0xcdd3b4e7422efeaaull},
        {53, '4', 0x2e474b7cafee2cf6ull},
        {66, '4', 0x99d0ab517f9fd9d2ull},
        {76, '5', 0xa73d8cb9287a6872ull},
        {86, '5', 0x63beb83436b684aaull},
        {95, '6', 0x1c8c2606bb84d466ull},
        {104, '6', 0x11e635dbac08e28eull},
        {113, '7', 0x9c6f6871b823637aull},
        {122, '7', 0x2d89bdd31bbc99ceull},
    };
    for (const Golden& g : golden) {
        const long frame = long(g.second) * kFps;
        // The scene on show at that frame, from the capture's own report.
        int scene = 1;
        for (const Switch& s : switches)
            if (s.frame <= frame) scene = s.scene;
        EXPECT_EQ(scene, g.scene - '0') << "second " << g.second;
        uint64_t hash = 0;
        ASSERT_TRUE(frame_hash(frame_path(CAPTURE_OUT, frame), hash)) << "second " << g.second;
        EXPECT_EQ(hash, g.hash) << "second " << g.second << ": now {" << g.second << ", '" << g.scene << "', 0x"
                                << std::hex << hash << "ull}";
    }
}

}  // namespace
