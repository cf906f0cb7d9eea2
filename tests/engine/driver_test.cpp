#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/driver.h"
#include "gfx/bitmap.h"
#include "platform/common/program_traits.h"
#include "tests/support/fake_platform.h"
#include "tests/support/engine_errors.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::write_file;

// One blit as the plug-ins saw the frame.
struct Frame {
    int scene;  // first byte of the palette: which scene drew it
    int changed;
    int key_a;  // the show's plg_KeyMap['a'] while the frame was drawn
    bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Frame& f) {
    return o << "{scene " << f.scene << ", changed " << f.changed << ", a " << f.key_a << "}";
}

class Driver : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        testsupport::TempDirTest::SetUp();
        fake::reset();
        // Seven scenes, each a screen over an empty canvas with its own palette.
        std::string script = "# scenes\n";
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 0; i < 7; ++i) {
            script += "b" + std::to_string(i) + ".plg {\noutput: screen(pal=p" + std::to_string(i) + ".pal);\n}\n";
            entries.emplace_back("p" + std::to_string(i) + ".pal", std::string(768, char(i + 1)));
        }
        write_file("nivale.plg", script);
        write_file("nivale.dat", testsupport::make_archive(entries));
        fake::state().on_blit = [this](GfxBitmap*, const uint8_t* pal, int changed, int) {
            frames.push_back({pal[0], changed, show.plg_KeyMap[size_t('a')]});
        };
    }
    Show show;
    std::vector<Frame> frames;
};

TEST_F(Driver, RunsTheShowInOrder) {
    fake::state().keys = {0, 'a', 0, 0, 27};
    fake::state().syncs = {0, 1, 3, 2};  // skip scene 3; the song loops back
    testing::internal::CaptureStdout();
    EXPECT_EQ(plg_Run(show), 0);
    const std::string out = testing::internal::GetCapturedStdout();

    std::string want = "\n=== OOP-Kestrin32b (Linux) v0.9 build 2026.12\n\n -> dat_InitFileSystem(name=nivale.dat);\n";
    for (int i = 0; i < 7; ++i) want += " -> plg_Compile(b" + std::to_string(i) + ".plg);\n";
    want += "\n See you soon at Vantor 2000!\n";
    EXPECT_EQ(out, want);

    const std::vector<Frame> expected = {
        {1, 0, 0},  // warm-up frame before the music
        {1, 1, 0},  // first frame of the show: scene start
        {1, 0, 0},
        {2, 1, 1},  // 'a' seen for exactly one frame; scene 2 starts
        {4, 1, 0},  // scene 3 skipped
        {4, 0, 0},  // the song fell back: the show stays
    };
    EXPECT_EQ(frames, expected);

    const auto& calls = fake::state().calls;
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "video_Init(640,480)");
    EXPECT_EQ(calls[1], "MUSIC_init");
    // Music starts after the warm-up frame and stops before the scenes go.
    const auto pos = [&](const std::string& c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
    EXPECT_GT(pos("MUSIC_play"), pos("video_Blit(0,0)"));
    EXPECT_LT(pos("MUSIC_done"), pos("video_Done"));
    EXPECT_EQ(fake::live_surfaces(), 0);
}

TEST_F(Driver, TheWin32ProgramShowsItsBannerAndLeavesTheDisplayToTheScreen) {
    fake::state().traits = &kWin32Traits;
    fake::state().keys = {27};
    testing::internal::CaptureStdout();
    EXPECT_EQ(plg_Main(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("\n\xB0\xB1\xB2 OOP-Kestrin32b (Win32) v0.9 build 2026.12\n\n -> dat_InitFileSystem", 0), 0u) << out;
    EXPECT_EQ(fake::state().calls.at(0), "MUSIC_init");
}

TEST_F(Driver, EscapeBeforeTheFirstLoopFrameStillDrawsIt) {
    fake::state().keys = {27};
    testing::internal::CaptureStdout();
    EXPECT_EQ(plg_Run(show), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(frames, (std::vector<Frame>{{1, 0, 0}, {1, 1, 0}}));
}

TEST_F(Driver, SceneTimeRestartsAtASwitch) {
    fake::state().keys = {0, 0, 27};
    fake::state().syncs = {0, 1};
    std::vector<float> times;
    fake::state().on_blit = [&](GfxBitmap*, const uint8_t*, int, int) {
        times.push_back(show.plg_Time);
        fake::state().clock += 1000;
    };
    testing::internal::CaptureStdout();
    plg_Run(show);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(times, (std::vector<float>{0, 1000, 1000, 3000}));
    EXPECT_FLOAT_EQ(show.plg_Freq, 1.0f);
}

TEST_F(Driver, ScenesThatCannotBeBuiltFailWithAMessage) {
    const std::string head = " -> plg_Compile(b0.plg);\n-> Error: ";
    write_file("nivale.plg", "b1.plg\noutput: screen(pal=p0.pal);\n}\n");
    KESTRIN_EXPECT_ENGINE_REPORT(plg_Main(), 1, head + "section 'b0.plg' not found in 'nivale.plg' !\n");
    write_file("nivale.plg", "b0.plg\nout: screen(pal=p0.pal);\n}\n");
    KESTRIN_EXPECT_ENGINE_REPORT(plg_Main(), 1, head + "section 'b0.plg' has no line labelled 'output' !\n");
    std::remove("nivale.plg");
    KESTRIN_EXPECT_ENGINE_REPORT(plg_Main(), 1, head + "Load_Script(): cannot open scene script 'nivale.plg' !\n");
}

// Two productions, each in a folder of its own: seven equal scenes whose
// picture depends on the show's own frame count (a canvas inverted every
// frame), its scene time (an oscilator) and its archive (the palette).
class TwoShows : public testsupport::TempDirTest {
protected:
    struct Blit {
        int palette;  // first palette byte: whose archive
        int changed;
        std::vector<uint8_t> pixels;
        bool operator==(const Blit&) const = default;
    };
    using Blits = std::vector<Blit>;

    void SetUp() override {
        testsupport::TempDirTest::SetUp();
        fake::reset();
        write_production("a", 1, "c: mixer(op=12);\no = oscilator(fce=4,freq=200);\nm: mixer(op=4,tex=c,int=o);\n");
        write_production("b", 2, "c: mixer(op=12);\no = oscilator(fce=4,freq=90);\nm: mixer(op=4,tex=c,int=o);\n");
        fake::state().on_blit = [this](GfxBitmap* frame, const uint8_t* pal, int changed, int) {
            const uint8_t* p = frame->pixels;
            into->push_back({pal[0], changed, {p, p + size_t(frame->width) * size_t(frame->height)}});
        };
    }
    static void write_production(const std::string& dir, char palette, const std::string& lines) {
        std::filesystem::create_directory(dir);
        std::string script;
        for (int i = 0; i < 7; ++i)
            script += "b" + std::to_string(i) + ".plg {\n" + lines + "output: screen(pal=p.pal,xres=4,yres=2,in=m);\n}\n";
        write_file(dir + "/nivale.plg", script);
        write_file(dir + "/nivale.dat", testsupport::make_archive({{"p.pal", std::string(768, palette)}}));
    }
    // Builds `show` from folder `dir` with no music and starts it at
    // `clock`, its blits going to `out`.
    void start(Show& show, const std::string& dir, long clock, Blits& out) {
        into = &out;
        const std::string script = dir + "/nivale.plg", archive = dir + "/nivale.dat";
        ShowFiles files;
        files.script = script.c_str();
        files.archive = archive.c_str();
        files.module = nullptr;
        testing::internal::CaptureStdout();
        plg_Build(show, files);
        testing::internal::GetCapturedStdout();
        fake::state().clock = clock;
        plg_Start(show);
    }
    void frame(Show& show, long clock, Blits& out) {
        into = &out;
        fake::state().clock = clock;
        ASSERT_TRUE(plg_Frame(show));
    }
    static long at(int i) { return 200000 + 150000 * long(i); }

    Blits* into = nullptr;
};

TEST_F(TwoShows, LiveSideBySideAndEachDrawsItsOwnPictures) {
    constexpr int kFrames = 6;
    Blits alone_a, alone_b;
    {
        Show a;
        start(a, "a", 0, alone_a);
        for (int i = 0; i < kFrames; ++i) frame(a, at(i), alone_a);
    }
    {
        Show b;
        start(b, "b", 100000, alone_b);
        for (int i = 0; i < kFrames; ++i) frame(b, at(i), alone_b);
    }
    ASSERT_EQ(alone_a.size(), size_t(kFrames + 1));  // the warm-up frame too
    ASSERT_NE(alone_a, alone_b);

    // Interleaved: b is built and started while a runs; a goes half-way.
    Blits both_a, both_b;
    auto a = std::make_unique<Show>();
    auto b = std::make_unique<Show>();
    start(*a, "a", 0, both_a);
    start(*b, "b", 100000, both_b);
    for (int i = 0; i < kFrames; ++i) {
        if (i == kFrames / 2) {
            into = &both_a;
            a.reset();  // a's Screens go; b goes on
        }
        if (a) frame(*a, at(i), both_a);
        frame(*b, at(i), both_b);
    }
    EXPECT_EQ(both_a, Blits(alone_a.begin(), alone_a.begin() + 1 + kFrames / 2));
    EXPECT_EQ(both_b, alone_b);
}

}  // namespace
