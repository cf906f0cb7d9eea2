// kestrin-capture run as a program on a small production: same bytes every
// run, keys at chosen frames, scene switches where the song puts them.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "libraries/format_files/blend_writer.h"
#include "tests/support/seek_songs.h"
#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"
#include "tests/support/testdata.h"

namespace {

using tt::Bytes;

const std::string kCapture = KESTRIN_CAPTURE;
const std::string kModule = std::string(KESTRIN_TESTDATA) + "/modules/ballz-finalman-quickie.xm";
constexpr int kRate = 44100;

Bytes fill(int value) { return Bytes(4, uint8_t(value)); }

// Seven scenes, scene k (1 ... 7) showing a flat picture of index 10 k; the
// first scene can instead fork between flat pictures 50 and 60 on key 'x'.
struct Show {
    tt::TempDir dir;

    // `first_scene`, when given, replaces the first scene's picture line.
    explicit Show(bool fork_in_first_scene = false, const std::string& first_scene = "") {
        std::vector<std::pair<std::string, Bytes>> entries = {{"p.pal", tt::palette_table()},
                                                              {"a.png", tt::png8(2, 2, fill(50))},
                                                              {"b.png", tt::png8(2, 2, fill(60))}};
        std::string script;
        for (int k = 1; k <= 7; ++k) {
            const std::string pic = "s" + std::to_string(k) + ".png";
            entries.push_back({pic, tt::png8(2, 2, fill(10 * k))});
            script += "b" + std::to_string(k - 1) + ".plg {\n";
            if (k == 1 && !first_scene.empty())
                script += "a = texture(in=a.png);\nb = texture(in=b.png);\n" + first_scene;
            else if (k == 1 && fork_in_first_scene)
                script += "a = texture(in=a.png);\nb = texture(in=b.png);\n"
                          "t: fork(type=2,num=2,on=111,key=120,s1=a,s2=b);\n";
            else
                script += "t = texture(in=" + pic + ");\n";
            script += "output: screen(pal=p.pal,xres=32,yres=24,in=t);\n}\n";
        }
        tt::write(dir / "nivale.dat", tt::raw_archive(entries));
        tt::write(dir / "nivale.plg", script);
        tt::write(dir / "nivale.xm", tt::read(kModule));
    }

    tt::Result capture(std::vector<std::string> args) { return tt::run(kCapture, args, dir.path()); }
};

// The palette indices of a captured frame, checked to be 32 x 24.
Bytes frame_indices(const std::string& path) {
    Bytes pixels;
    int w = 0, h = 0;
    std::string error;
    EXPECT_TRUE(blend::decode_indexed_png(tt::read(path), &w, &h, &pixels, &error)) << path << ": " << error;
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    return pixels;
}

std::string frame_name(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    return name;
}

TEST(CaptureTool, SameInputsGiveTheSameBytes) {
    KESTRIN_NEEDS_TESTDATA();
    Show show(true);
    const std::vector<std::string> args = {"--fps", "25", "--seconds", "12", "--keys", "5:120,40:120",
                                           "--sheet", "sheet.png", "--wav", "music.wav"};
    std::vector<std::string> first = args, second = args;
    first.insert(first.end(), {"--out", "one"});
    second.insert(second.end(), {"--out", "two", "--sheet", "sheet2.png", "--wav", "music2.wav"});
    const tt::Result a = show.capture(first);
    ASSERT_EQ(a.status, 0) << a.out << a.err;
    const tt::Result b = show.capture(second);
    ASSERT_EQ(b.status, 0) << b.out << b.err;

    const std::vector<std::string> frames = tt::list_dir(show.dir / "one");
    ASSERT_EQ(frames.size(), 300u);  // 12 s at 25 frames per second
    EXPECT_EQ(frames.front(), "frame-000000.png");
    EXPECT_EQ(frames.back(), "frame-000299.png");
    EXPECT_EQ(tt::list_dir(show.dir / "two"), frames);
    for (const std::string& f : frames) ASSERT_EQ(tt::read(show.dir / "one/" + f), tt::read(show.dir / "two/" + f)) << f;
    EXPECT_EQ(tt::read(show.dir / "sheet.png"), tt::read(show.dir / "sheet2.png"));
    const Bytes wav = tt::read(show.dir / "music.wav");
    EXPECT_EQ(wav, tt::read(show.dir / "music2.wav"));
    // 12 s of 16-bit stereo at 44100 Hz behind a 44-byte header, and not silence.
    ASSERT_EQ(wav.size(), 44u + 12u * kRate * 4);
    EXPECT_NE(std::count(wav.begin() + 44, wav.end(), 0), long(wav.size() - 44));
    EXPECT_NE(a.out.find("See you soon at Vantor 2000!"), std::string::npos) << a.out;

    // Every k-th frame only.
    const tt::Result c = show.capture({"--fps", "25", "--frames", "10", "--every", "4", "--out", "sparse"});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(tt::list_dir(show.dir / "sparse"),
              (std::vector<std::string>{frame_name(0), frame_name(4), frame_name(8)}));
}

TEST(CaptureTool, KeyAtAFrameSwitchesAFork) {
    KESTRIN_NEEDS_TESTDATA();
    Show show(true);
    const tt::Result r = show.capture({"--frames", "30", "--keys", "10:120,20:120"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(tt::list_dir(show.dir / "capture").size(), 30u);
    for (int n = 0; n < 30; ++n) {
        SCOPED_TRACE(n);
        const Bytes px = frame_indices(show.dir / "capture/" + frame_name(n));
        // The key is read after frame 10 is drawn: frames 11 ... 20 show the second stream.
        const int expect = (n >= 11 && n <= 20) ? 60 : 50;
        ASSERT_EQ(px, Bytes(32 * 24, uint8_t(expect)));
    }

    // Escape among the keys ends the show after that frame, as in the programs.
    const tt::Result esc = show.capture({"--frames", "30", "--keys", "7:27", "--out", "esc"});
    EXPECT_EQ(esc.status, 0);
    EXPECT_EQ(tt::list_dir(show.dir / "esc").size(), 8u);

    // A code the keyboard cannot type (upper-case 'A' without shift mode).
    const tt::Result bad = show.capture({"--frames", "3", "--keys", "1:65"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("key code 65 at frame 1 cannot be typed"), std::string::npos) << bad.err;
}

TEST(CaptureTool, KeysGivenTogetherArriveInTheOrderGiven) {
    KESTRIN_NEEDS_TESTDATA();
    // One key per alternative: 'a' shows the first picture (50), 'b' the second (60).
    Show show(false, "t: fork(type=1,num=2,on=111,k1=97,k2=98,s1=a,s2=b);\n");
    const tt::Result r = show.capture({"--frames", "9", "--keys", "3:98,3:97,5:98"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Frame 4 sees 'b', frame 5 'a', frame 6 'b' again.
    const int expect[9] = {50, 50, 50, 50, 60, 50, 60, 60, 60};
    for (int n = 0; n < 9; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(frame_indices(show.dir / "capture/" + frame_name(n)), Bytes(32 * 24, uint8_t(expect[n])));
    }
}

// The frames and the music a length asks for, at frame rates that do and do
// not divide the sample rate: frame n starts at sample n * 44100 / fps.
TEST(CaptureTool, LengthGivesFramesAndMusicSamples) {
    KESTRIN_NEEDS_TESTDATA();
    struct Case {
        const char* fps;
        const char* option;
        const char* value;
        size_t frames;
        size_t samples;
    };
    const Case cases[] = {
        {"24", "--frames", "7", 7, 12862},      // 7 x 1837.5, not 7 x 1837
        {"24", "--seconds", "0.5", 12, 22050},  // exactly 12 frames
        {"24", "--seconds", "0.51", 13, 23887}, // a frame begun before the end counts
        {"30", "--seconds", "0.1", 3, 4410},
        {"30", "--seconds", "1.01", 31, 45570},
        {"60", "--frames", "1", 1, 735},
    };
    Show show;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fps) + " " + c.option + " " + c.value);
        const std::string out = std::string("f") + c.fps + c.option + c.value;
        const tt::Result r = show.capture({"--fps", c.fps, c.option, c.value, "--out", out, "--wav", out + ".wav"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<std::string> frames = tt::list_dir(show.dir / out);
        ASSERT_EQ(frames.size(), c.frames);
        EXPECT_EQ(frames.back(), frame_name(int(c.frames) - 1));
        EXPECT_EQ(tt::read(show.dir / out + ".wav").size(), 44 + c.samples * 4);
    }
}

// The song's timeline from libxmp directly: for every tick its first sample
// and its order position and row, up to the end of the first pass.
struct Tick {
    uint64_t sample;
    int pos, row;
};

std::vector<Tick> song_ticks(const std::string& module, uint64_t* pass_samples) {
    std::vector<Tick> ticks;
    xmp_context ctx = xmp_create_context();
    EXPECT_EQ(xmp_load_module(ctx, const_cast<char*>(module.c_str())), 0);
    xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
    EXPECT_EQ(xmp_start_player(ctx, kRate, 0), 0);
    uint64_t sample = 0;
    while (xmp_play_frame(ctx) == 0) {
        xmp_frame_info fi;
        xmp_get_frame_info(ctx, &fi);
        if (fi.loop_count > 0) break;
        if (fi.buffer_size <= 0) continue;
        ticks.push_back({sample, fi.pos, fi.row});
        sample += uint64_t(fi.buffer_size / 4);
    }
    *pass_samples = sample;
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return ticks;
}

// Scene index for a position, stated here as the show's authors write it.
int scene_for(int pos, int row) {
    if (pos > 13 && row > 29) return 6;
    if (pos > 11) return 5;
    if (pos > 8 && row > 29) return 4;
    if (pos > 5 && row > 21) return 3;
    if (pos > 4) return 2;
    if (pos > 1 && row > 25) return 1;
    return 0;
}

// What a capture of `frames` frames at `fps` from song frame `start` on must
// show: each frame's scene (scenes only move forward, from the first, and a
// run started later shows in its frame 0 what a run from the start shows
// there) and the switch lines on standard error.
struct ExpectedRun {
    std::vector<int> scene_of;
    std::string switches;
};

ExpectedRun expected_run(const std::vector<Tick>& ticks, int fps, int64_t start, int64_t frames) {
    ExpectedRun e;
    e.scene_of.assign(size_t(frames), 1);
    int reached = 1, shown = 1;  // by a run from the song's start; by this run
    size_t t = 0;
    for (int64_t song_frame = 0; song_frame < start + frames; ++song_frame) {
        const uint64_t s = uint64_t(song_frame) * kRate / fps;
        while (t + 1 < ticks.size() && ticks[t + 1].sample <= s) ++t;
        reached = std::max(reached, scene_for(ticks[t].pos, ticks[t].row) + 1);
        const int64_t n = song_frame - start;
        if (n < 0) continue;
        if (reached > shown) {
            shown = reached;
            char line[96];
            std::snprintf(line, sizeof line, "frame %lld at %.3f s: scene %d (order %d, row %d)\n", (long long)n,
                          double(n) / fps, shown, ticks[t].pos, ticks[t].row);
            e.switches += line;
        }
        e.scene_of[size_t(n)] = shown;
    }
    return e;
}

// The switch lines among whatever else standard error holds.
std::string switch_lines(const std::string& err) {
    std::string reported;
    for (size_t pos = 0; pos < err.size();) {
        const size_t end = std::min(err.find('\n', pos), err.size());
        const std::string line = err.substr(pos, end - pos);
        if (line.rfind("frame ", 0) == 0 && line.find(": scene ") != std::string::npos) reported += line + "\n";
        pos = end + 1;
    }
    return reported;
}

// Each frame shows its scene's flat picture (checked at every switch and
// every 50th frame), in the display colours of the palette (6-bit values
// times 4).
void expect_scene_pictures(const std::string& folder, const std::vector<int>& scene_of) {
    const Bytes pal = tt::palette_table();
    const int64_t frames = int64_t(scene_of.size());
    for (int64_t n = 0; n < frames; ++n) {
        const bool edge = n + 1 < frames && scene_of[size_t(n)] != scene_of[size_t(n + 1)];
        if (!edge && n % 50 != 0) continue;
        for (int64_t m : {n, std::min(n + 1, frames - 1)}) {
            SCOPED_TRACE(m);
            const std::string path = folder + "/" + frame_name(int(m));
            const int index = 10 * scene_of[size_t(m)];
            ASSERT_EQ(frame_indices(path), Bytes(32 * 24, uint8_t(index)));
            Bytes grey;
            int w = 0, h = 0;
            std::string error;
            ASSERT_TRUE(blend::decode_grey_png(tt::read(path), &w, &h, &grey, &error)) << error;
            const int red = pal[size_t(index) * 3] * 4, green = pal[size_t(index) * 3 + 1] * 4,
                      blue = pal[size_t(index) * 3 + 2] * 4;
            ASSERT_EQ(grey[0], (307 * red + 600 * green + 117 * blue) >> 10);
        }
    }
}

TEST(CaptureTool, SceneSwitchesFollowTheSongsOrderAndRow) {
    KESTRIN_NEEDS_TESTDATA();
    Show show;
    const int fps = 10;
    const tt::Result r = show.capture({"--fps", std::to_string(fps)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    uint64_t pass = 0;
    const std::vector<Tick> ticks = song_ticks(kModule, &pass);
    ASSERT_FALSE(ticks.empty());
    const int64_t frames = int64_t((pass * fps + kRate - 1) / kRate);
    ASSERT_EQ(int64_t(tt::list_dir(show.dir / "capture").size()), frames);

    const ExpectedRun e = expected_run(ticks, fps, 0, frames);
    ASSERT_EQ(e.scene_of.back(), 7) << "the test song should reach every scene";
    EXPECT_EQ(switch_lines(r.err), e.switches) << r.err;
    EXPECT_EQ(r.err.find("never reached"), std::string::npos) << r.err;
    expect_scene_pictures(show.dir / "capture", e.scene_of);
}

// --scene and --order start the music at the first frame of the song's first
// pass that shows the scene or plays the order: the same samples a capture
// from the start hears from there, frame 0 showing the song's scene there;
// the scenes before the start are not listed as never reached (only a run
// from the song's start lists them).
TEST(CaptureTool, StartsAtASceneOrAnOrder) {
    KESTRIN_NEEDS_TESTDATA();
    Show show;
    const int fps = 10;
    uint64_t pass = 0;
    const std::vector<Tick> ticks = song_ticks(kModule, &pass);
    const int64_t pass_frames = int64_t((pass * fps + kRate - 1) / kRate);
    const tt::Result full = show.capture({"--fps", std::to_string(fps), "--out", "full", "--wav", "full.wav"});
    ASSERT_EQ(full.status, 0) << full.err;
    const Bytes full_wav = tt::read(show.dir / "full.wav");

    // The song's position at the start of song frame n.
    auto at = [&](int64_t n) {
        size_t t = 0;
        while (t + 1 < ticks.size() && ticks[t + 1].sample <= uint64_t(n) * kRate / fps) ++t;
        return ticks[t];
    };
    struct Case {
        const char* option;
        int value;
        std::function<bool(const Tick&)> starts;  // the first frame where this holds
        const char* never_reached;                 // null: no such line
    };
    const Case cases[] = {
        {"--scene", 1, [](const Tick&) { return true; }, nullptr},
        {"--scene", 4, [](const Tick& t) { return scene_for(t.pos, t.row) == 3; }, nullptr},
        {"--scene", 7, [](const Tick& t) { return scene_for(t.pos, t.row) == 6; }, nullptr},
        {"--order", 6, [](const Tick& t) { return t.pos == 6; }, nullptr},
    };
    for (const Case& c : cases) {
        const std::string out = std::string(c.option + 2) + std::to_string(c.value);
        SCOPED_TRACE(out);
        int64_t start = 0;
        while (start < pass_frames && !c.starts(at(start))) ++start;
        ASSERT_LT(start, pass_frames);
        const tt::Result r = show.capture(
            {"--fps", std::to_string(fps), c.option, std::to_string(c.value), "--out", out, "--wav", out + ".wav"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const int64_t frames = pass_frames - start;
        ASSERT_EQ(int64_t(tt::list_dir(show.dir / out).size()), frames);
        const ExpectedRun e = expected_run(ticks, fps, start, frames);
        EXPECT_EQ(switch_lines(r.err), e.switches) << r.err;
        expect_scene_pictures(show.dir / out, e.scene_of);
        const Bytes wav = tt::read(show.dir / out + ".wav");
        const size_t skipped = size_t(uint64_t(start) * kRate / fps) * 4;
        ASSERT_EQ(wav.size(), full_wav.size() - skipped);
        EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), full_wav.begin() + 44 + long(skipped)));
        const std::string listed = c.never_reached ? std::string("scenes never reached: ") + c.never_reached + "\n" : "";
        EXPECT_EQ(r.err.find("never reached") == std::string::npos ? "" : r.err.substr(r.err.find("scenes never")),
                  listed);
    }

    // A short capture from the start lists what it did not reach; a start
    // the song never reaches is a usage error.
    const tt::Result brief = show.capture({"--fps", std::to_string(fps), "--frames", "3", "--out", "brief"});
    EXPECT_NE(brief.err.find("kestrin-capture: scenes never reached: 2, 3, 4, 5, 6, 7\n"), std::string::npos)
        << brief.err;
    const tt::Result beyond = show.capture({"--order", "200", "--out", "beyond"});
    EXPECT_EQ(beyond.status, 2);
    EXPECT_NE(beyond.err.find("the song's first pass never plays order 200"), std::string::npos) << beyond.err;
    const tt::Result both = show.capture({"--order", "2", "--scene", "2"});
    EXPECT_EQ(both.status, 2);
}

// PNG frames go to --out, or to capture/ when the run writes nothing else
// it is for: a sheet, a video or a graph page alone writes no frames.
TEST(CaptureTool, PngFramesOnlyWhereAsked) {
    KESTRIN_NEEDS_TESTDATA();
    struct Case {
        std::vector<std::string> args;
        const char* frames_in;  // null: no frames anywhere
    };
    const Case cases[] = {
        {{}, "capture"},
        {{"--out", "f"}, "f"},
        {{"--wav", "music.wav"}, "capture"},
        {{"--sheet", "sheet.png"}, nullptr},
        {{"--sheet", "sheet.png", "--out", "f"}, "f"},
    };
    for (const Case& c : cases) {
        Show show;
        std::vector<std::string> args = {"--frames", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const tt::Result r = show.capture(args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* dir : {"capture", "f"})
            EXPECT_EQ(tt::list_dir(show.dir / dir).size(), c.frames_in && std::string(dir) == c.frames_in ? 3u : 0u)
                << dir;
        if (std::find(args.begin(), args.end(), "--sheet") != args.end()) {
            EXPECT_TRUE(tt::exists(show.dir / "sheet.png"));
        }
    }
}

// The production's errors are found before anything is rendered, each with
// its place, as kestrin-dat check finds them; what only shows while the show
// runs ends it with the engine's own text and its place.
// The scene a flat frame of the Show shows: scene k is palette index 10 k.
int scene_in_frame(const std::string& path) {
    const Bytes px = frame_indices(path);
    EXPECT_EQ(std::count(px.begin(), px.end(), px[0]), long(px.size())) << path;
    return px[0] % 10 == 0 ? px[0] / 10 : -1;
}

// A capture started with --order N shows in its frame 0 the scene that a
// capture from the song's start shows in the frame where it first plays order
// N: the highest scene the song has reached on its way there, not the
// table's value at the order's first row. Every order of a straight song and
// of one that jumps ahead and back; a scene such a song never shows is
// refused, not started at.
TEST(CaptureTool, AnOrderStartShowsWhatStraightPlayShowsThere) {
    KESTRIN_NEEDS_TESTDATA();
    const int fps = 25;
    // A few of the scenes compared, stated: the table alone gives scene 3 at
    // order 7 and scene 1 at order 3.
    const struct {
        const char* song;
        int order, scene;
    } stated[] = {{"straight", 7, 4}, {"straight", 15, 7}, {"ahead and back", 3, 7}, {"ahead and back", 8, 3}};
    for (const seek_songs::SeekSong& song : seek_songs::songs()) {
        SCOPED_TRACE(song.name);
        Show show;
        tt::write(show.dir / "nivale.xm", gen::write_xm(song.song));
        const tt::Result straight = show.capture({"--fps", std::to_string(fps), "--out", "straight"});
        ASSERT_EQ(straight.status, 0) << straight.err;
        uint64_t pass = 0;
        const std::vector<Tick> ticks = song_ticks(show.dir / "nivale.xm", &pass);
        const int64_t pass_frames = int64_t((pass * fps + kRate - 1) / kRate);
        ASSERT_EQ(int64_t(tt::list_dir(show.dir / "straight").size()), pass_frames);
        for (int order = 0; order < 16; ++order) {
            SCOPED_TRACE(order);
            // The straight run's first frame whose song position is in the order.
            int64_t first = -1;
            size_t t = 0;
            for (int64_t n = 0; n < pass_frames && first < 0; ++n) {
                while (t + 1 < ticks.size() && ticks[t + 1].sample <= uint64_t(n) * kRate / fps) ++t;
                if (ticks[t].pos == order) first = n;
            }
            ASSERT_GE(first, 0);
            const std::string out = "order" + std::to_string(order);
            const tt::Result r = show.capture(
                {"--fps", std::to_string(fps), "--order", std::to_string(order), "--frames", "1", "--out", out});
            ASSERT_EQ(r.status, 0) << r.err;
            const int scene = scene_in_frame(show.dir / out + "/" + frame_name(0));
            EXPECT_EQ(scene, scene_in_frame(show.dir / "straight/" + frame_name(int(first))));
            for (const auto& s : stated) {
                if (song.name == s.song && order == s.order) {
                    EXPECT_EQ(scene, s.scene);
                }
            }
        }
    }
    // The song that jumps back gives scene 2 only after scene 7: never shown.
    Show show;
    tt::write(show.dir / "nivale.xm", gen::write_xm(seek_songs::songs()[1].song));
    const tt::Result never = show.capture({"--fps", std::to_string(fps), "--scene", "2", "--out", "never"});
    EXPECT_EQ(never.status, 2);
    EXPECT_NE(never.err.find("kestrin-capture: the song's first pass never shows scene 2\n"), std::string::npos)
        << never.err;
    EXPECT_FALSE(tt::exists(show.dir / "never"));
    const tt::Result third =
        show.capture({"--fps", std::to_string(fps), "--scene", "3", "--frames", "1", "--out", "third"});
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(scene_in_frame(show.dir / "third/" + frame_name(0)), 3);
}

TEST(CaptureTool, ErrorsEndTheCaptureWithTheirPlace) {
    KESTRIN_NEEDS_TESTDATA();
    Show show;
    const Bytes bytes = tt::read(show.dir / "nivale.plg");
    const std::string good(bytes.begin(), bytes.end());
    std::string script = good;
    script.replace(script.find("in=s3.png"), 9, "in=zz.png");
    tt::write(show.dir / "nivale.plg", script);
    const tt::Result r = show.capture({"--frames", "5", "--wav", "m.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin-capture: nivale.plg:10: b2.plg 't': picture 'zz.png' is not in the archive\n");
    EXPECT_EQ(r.out, "") << "the engine never ran";
    EXPECT_FALSE(tt::exists(show.dir / "m.wav"));

    // An operation that a growing oscilator reaches after 0.7 s: a warning
    // first, then the engine's error at that frame.
    script = good;
    script.replace(script.find("t = texture(in=s1.png);\n"), 24,
                   "s = texture(in=s1.png);\no: oscilator(fce=4,freq=20);\nt: mixer(in=s,op=o);\n");
    tt::write(show.dir / "nivale.plg", script);
    const tt::Result late = show.capture({"--frames", "60", "--wav", "m.wav"});
    EXPECT_EQ(late.status, 1);
    EXPECT_NE(late.err.find("kestrin-capture: nivale.plg:4: b0.plg 't': warning: op=o: oscilator 'o' gives mixer op "
                            "14, which is not an operation: 0-13, 21 (it gives at least 0)\n"),
              std::string::npos)
        << late.err;
    EXPECT_NE(late.out.find("-> Error: unknown operation request !"), std::string::npos) << late.out;
    EXPECT_NE(late.err.find("kestrin-capture: nivale.plg:4: b0.plg 't': unknown operation request: mixer op 14 is "
                            "not an operation: 0-13, 21\n"),
              std::string::npos)
        << late.err;
    EXPECT_FALSE(tt::exists(show.dir / "m.wav"));

    tt::write(show.dir / "nivale.plg", good);
    tt::write(show.dir / "nivale.xm", std::string("not a module"));
    const tt::Result m = show.capture({"--frames", "5"});
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.err.rfind("kestrin-capture: nivale.xm: is not a module the show can play (", 0), 0u) << m.err;
}

}  // namespace
