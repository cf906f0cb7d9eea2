// The music values (note, volume, beat) in kestrin-capture, frame by frame,
// on a song with known notes on known rows: at 50 frames per second a frame
// lasts one tick of the song (882 samples), so frame n hears tick n.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "libraries/format_files/blend_writer.h"
#include "programs/nivale-gen/xm_writer.h"
#include "tests/support/note_song.h"
#include "tests/support/music_values.h"
#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"

namespace {

using tt::Bytes;

const std::string kCapture = KESTRIN_CAPTURE;

// The one pixel value of a captured frame.
int frame_value(const std::string& path) {
    Bytes pixels;
    int w = 0, h = 0;
    std::string error;
    EXPECT_TRUE(blend::decode_indexed_png(tt::read(path), &w, &h, &pixels, &error)) << path << ": " << error;
    if (pixels.empty()) return -1;
    for (uint8_t p : pixels) EXPECT_EQ(p, pixels[0]) << path;
    return pixels[0];
}

std::string frame_name(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    return name;
}

TEST(MusicValues, CaptureGivesTheKnownSongsValuesFrameByFrame) {
    for (const musictest::ValueCase& c : musictest::value_cases()) {
        SCOPED_TRACE(c.line);
        tt::TempDir dir;
        musictest::write_show(dir.path(), c.line, gen::write_xm(xmtest::note_song()));
        const tt::Result r = tt::run(kCapture, {"--fps", "50", "--frames", "64", "--out", "f"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        for (const musictest::FrameValue& fv : c.frames)
            EXPECT_EQ(frame_value(dir / ("f/" + frame_name(fv.frame))), fv.pixel) << "frame " << fv.frame;
    }
}

// Skipping to an order renders the song from its start, so the values there
// are those of straight play: here the slow decay of the bass a pattern
// before.
TEST(MusicValues, CaptureFromAnOrderGivesStraightPlaysValues) {
    tt::TempDir dir;
    gen::XmSong song = xmtest::note_song();
    song.orders = {0, 0};
    musictest::write_show(dir.path(), "v: note(ch=1,ins=2,half=1000,amp=256);", gen::write_xm(song));
    const tt::Result straight = tt::run(kCapture, {"--fps", "50", "--frames", "80", "--out", "a"}, dir.path());
    ASSERT_EQ(straight.status, 0) << straight.err;
    const tt::Result from = tt::run(kCapture, {"--fps", "50", "--frames", "16", "--order", "1", "--out", "b"}, dir.path());
    ASSERT_EQ(from.status, 0) << from.err;
    EXPECT_EQ(frame_value(dir / ("b/" + frame_name(0))), 130);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(frame_value(dir / ("b/" + frame_name(n))), frame_value(dir / ("a/" + frame_name(64 + n))))
            << "frame " << n;
}

// The graph (kestrin-capture --graph, the same answers kestrin-live's F11
// view draws) shows a note line's value of the frame: the peak as channel 1
// starts its bass at tick 16, and a tick later.
TEST(MusicValues, TheGraphShowsTheValueOfTheFrame) {
    tt::TempDir dir;
    musictest::write_show(dir.path(), musictest::value_cases()[0].line, gen::write_xm(xmtest::note_song()));
    for (const auto& [frame, shown] : {std::pair<int, const char*>{16, ">= 256<"}, {17, ">= 222.861<"}}) {
        const tt::Result r = tt::run(kCapture, {"--fps", "50", "--graph", std::to_string(frame), "g.html"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const tt::Bytes page = tt::read(dir / "g.html");
        EXPECT_NE(std::string(page.begin(), page.end()).find(shown), std::string::npos) << "frame " << frame;
    }
}

}  // namespace
