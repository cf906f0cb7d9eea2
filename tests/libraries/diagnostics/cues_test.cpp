// A production whose script says where its scenes start (section cues.plg):
// kestrin-dat check judges the cues and prints the timeline they give, and
// kestrin-capture switches scenes and seeks by them.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "libraries/format_files/blend_writer.h"
#include "tests/support/seek_songs.h"
#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"

namespace {

using tt::Bytes;

// The song: the seek songs' sixteen orders of 64 rows at 250 BPM, so that a
// row (one tick) is 44100 * 2.5 / 250 = 441 samples, a hundredth of a second
// with nothing to round.
constexpr int kRowSamples = 441, kRate = 44100, kRows = 64;

gen::XmSong song() {
    gen::XmSong s = seek_songs::sixteen_orders();
    s.bpm = 250;
    return s;
}

const char kCues[] =
    "cues.plg {\n"
    "# where the song starts the scenes\n"
    "s2: cue(order=1,row=0);\n"
    "s3: cue(order=2,row=32);\n"
    "s4: cue(order=4,row=0);\n"
    "s5: cue(order=5,row=10);\n"
    "s6: cue(order=8,row=0);\n"
    "s7: cue(order=12,row=0);\n"
    "}\n";
constexpr int kFirstCueLine = 31;  // s2's line in the script kCues ends

// Seven scenes, scene k (1 ... 7) showing a flat picture of index 10 k, the
// straight sixteen-order song, and `cues` after the scenes.
struct CuedShow {
    tt::TempDir dir;

    explicit CuedShow(const std::string& cues) {
        std::vector<std::pair<std::string, Bytes>> entries = {{"p.pal", tt::palette_table()}};
        std::string script;
        for (int k = 1; k <= 7; ++k) {
            const std::string pic = "s" + std::to_string(k) + ".png";
            entries.push_back({pic, tt::png8(2, 2, Bytes(4, uint8_t(10 * k)))});
            script += "b" + std::to_string(k - 1) + ".plg {\nt = texture(in=" + pic +
                      ");\noutput: screen(pal=p.pal,xres=32,yres=24,in=t);\n}\n";
        }
        tt::write(dir / "nivale.dat", tt::raw_archive(entries));
        tt::write(dir / "nivale.plg", script + cues);
        tt::write(dir / "nivale.xm", gen::write_xm(song()));
    }

    tt::Result check() { return tt::run(KESTRIN_DAT, {"check", "nivale.dat", "nivale.plg"}, dir.path()); }
    tt::Result capture(const std::vector<std::string>& args) { return tt::run(KESTRIN_CAPTURE, args, dir.path()); }
};

std::vector<std::string> lines_of(const std::string& text, const std::string& starting) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(starting, 0) == 0) out.push_back(line);
    return out;
}

// kCues with the statement of scene `scene` (2 ... 7) replaced by `with`
// (several lines, or none).
std::string cues_with(int scene, const std::string& with) {
    std::string cues = kCues;
    const std::string label = "s" + std::to_string(scene) + ": ";
    const size_t at = cues.find(label);
    return cues.replace(at, cues.find('\n', at) + 1 - at, with);
}

std::string at_cue(int scene) { return "nivale.plg:" + std::to_string(kFirstCueLine + scene - 2) + ": cues.plg"; }

// By the cues, or without them by the built-in scene table (scene 2 after
// row 25 of an order past 1, scene 3 from order 5, ...).
TEST(Cues, CheckPrintsWhereTheSongStartsEachScene) {
    struct Case {
        const char* what;
        std::string cues;
        int places[7][2];  // order and row of each scene's first row
    };
    const Case cases[] = {
        {"cues", kCues, {{0, 0}, {1, 0}, {2, 32}, {4, 0}, {5, 10}, {8, 0}, {12, 0}}},
        {"no cues", "", {{0, 0}, {2, 26}, {5, 0}, {6, 22}, {9, 30}, {12, 0}, {14, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CuedShow show(c.cues);
        const tt::Result r = show.check();
        EXPECT_EQ(r.status, 0) << r.out;
        std::vector<std::string> want;
        for (int k = 0; k < 7; ++k) {
            char line[96];
            const int rows = c.places[k][0] * kRows + c.places[k][1];
            std::snprintf(line, sizeof line, "timeline: scene %d at order %d, row %d, %.3f s", k + 1, c.places[k][0],
                          c.places[k][1], double(rows) * kRowSamples / kRate);
            want.push_back(line);
        }
        EXPECT_EQ(lines_of(r.out, "timeline: "), want);
        EXPECT_EQ(lines_of(r.out, "nivale"), std::vector<std::string>{}) << r.out;
    }
}

// Each finding as check prints it (the lines naming the script), with the
// exit status and the timeline line of the scene concerned.
TEST(Cues, CheckFindsWhatIsWrongWithTheCues) {
    struct Case {
        std::string cues;
        std::vector<std::string> findings;
        int status;
        std::string timeline;  // a line check prints, "" for none
    };
    const std::string s3_passed =
        "nivale.plg:9: b2.plg: warning: scene 3 is never shown: a later scene's cue is reached with its own or "
        "before it";
    const std::string s5_uncued = "nivale.plg:17: b4.plg: warning: scene 5 is never shown: it has no cue";
    const Case cases[] = {
        {cues_with(7, "s7: cue(order=16,row=0);\n"),
         {at_cue(7) + " 's7': order 16 is past the song's end: its orders are 0 ... 15",
          "nivale.plg:25: b6.plg: warning: scene 7 is never shown: the song's first pass never reaches its cue"},
         1,
         "timeline: scene 7 never shown"},
        {cues_with(3, "s3: cue(order=3,row=64);\n"),
         {at_cue(3) + " 's3': row 64 is past the end of order 3: its pattern has rows 0 ... 63", s3_passed},
         1,
         "timeline: scene 3 never shown"},
        {cues_with(4, "s4: cue(order=2,row=32);\n"),
         {at_cue(4) + " 's4': starts at order 2, row 32, not after s3 at order 2, row 32: scene 3 would never be "
                      "shown",
          s3_passed},
         1,
         "timeline: scene 4 at order 2, row 32, 1.600 s"},
        {cues_with(5, "s5: cue(order=5);\n"), {at_cue(5) + " 's5': no row= given", s5_uncued}, 1, ""},
        {cues_with(5, "s5: cue(order=5,row=x1);\n"),
         {at_cue(5) + " 's5': row=x1 is not a place in a song: a whole number 0 ... 255", s5_uncued},
         1,
         ""},
        {cues_with(5, "s5: fork(order=5,row=10);\n"),
         {at_cue(5) + " 's5': 'fork' is no cue: the cues section holds lines like s2: cue(order=2,row=0);", s5_uncued},
         1,
         "timeline: scene 5 never shown"},
        {cues_with(5, "s5: cue(order=5,row=10);\ns5: cue(order=9,row=0);\n"),
         {at_cue(6) + " 's5': a second cue for scene 5 (the first is at line 34)"},
         1,
         ""},
        {cues_with(2, "s1: cue(order=0,row=0);\n"),
         {at_cue(2) + " 's1': a cue starts one of the scenes s2 ... s7 (scene 1 starts the show)",
          "nivale.plg:5: b1.plg: warning: scene 2 is never shown: it has no cue"},
         1,
         ""},
        // Played as written, the next cue lost: quoted as the file has it.
        {cues_with(4, "s4: cue(order=4,row=0)\n"),
         {at_cue(4) + " 's4': warning: the cue has no ';': line 34 ('s5: cue(order=5,row=10);') is joined to it and "
                      "its cue is lost; end line 33 with ';'",
          s5_uncued},
         0,
         "timeline: scene 5 never shown"},
        // The last cue runs over the section's '}': to the end of the file,
        // where it is dropped, or into the next section, played as written.
        {cues_with(7, "s7: cue(order=12,row=0)\n"),
         {at_cue(7) + " 's7': the cue has no ';': it runs over the section's closing '}' at line 37; end line 36 "
                      "with ';'",
          "nivale.plg:25: b6.plg: warning: scene 7 is never shown: it has no cue"},
         1,
         "timeline: scene 7 never shown"},
        {cues_with(7, "s7: cue(order=12,row=0)\n") + "notes {\nk: constant(k=1);\n}\n",
         {at_cue(7) + " 's7': warning: the cue has no ';': it runs over the section's closing '}' at line 37; end "
                      "line 36 with ';'"},
         0,
         "timeline: scene 7 at order 12, row 0, 7.680 s"},
        // Played as written: the extra parameter is ignored.
        {cues_with(5, "s5: cue(order=5,row=10,bar=3);\n"),
         {at_cue(5) + " 's5': warning: a cue reads order= and row= only; 'bar=' is ignored"},
         0,
         "timeline: scene 5 at order 5, row 10, 3.300 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cues);
        CuedShow show(c.cues);
        const tt::Result r = show.check();
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(lines_of(r.out, "nivale"), c.findings) << r.out;
        if (!c.timeline.empty()) {
            EXPECT_NE(r.out.find(c.timeline + "\n"), std::string::npos) << r.out;
        }
    }
}

int scene_in_frame(const std::string& path) {
    Bytes pixels;
    int w = 0, h = 0;
    std::string error;
    EXPECT_TRUE(blend::decode_indexed_png(tt::read(path), &w, &h, &pixels, &error)) << path << ": " << error;
    return pixels.empty() ? -1 : pixels[0] / 10;
}

// A capture switches to each scene at the first frame whose song place has
// reached its cue, and --scene starts where the cue puts the scene.
TEST(Cues, CaptureSwitchesAndSeeksByTheCues) {
    CuedShow show(kCues);
    constexpr int kFps = 25;
    const int frame_samples = kRate / kFps;
    const tt::Result r = show.capture({"--fps", std::to_string(kFps), "--seconds", "9", "--out", "all"});
    ASSERT_EQ(r.status, 0) << r.err;
    const int cues[6][2] = {{1, 0}, {2, 32}, {4, 0}, {5, 10}, {8, 0}, {12, 0}};
    std::vector<std::string> want;
    for (int k = 0; k < 6; ++k) {
        // The first frame whose first sample lies in the cue's row or later.
        const int row = cues[k][0] * kRows + cues[k][1];
        const int frame = (row * kRowSamples + frame_samples - 1) / frame_samples;
        const int at = frame * frame_samples / kRowSamples;
        char line[128];
        std::snprintf(line, sizeof line, "frame %d at %.3f s: scene %d (order %d, row %d)", frame,
                      double(frame) / kFps, k + 2, at / kRows, at % kRows);
        want.push_back(line);
        EXPECT_EQ(scene_in_frame(show.dir / ("all/frame-" + std::string(6 - std::to_string(frame).size(), '0') +
                                             std::to_string(frame) + ".png")),
                  k + 2);
    }
    EXPECT_EQ(lines_of(r.err, "frame "), want);

    const tt::Result fourth =
        show.capture({"--fps", std::to_string(kFps), "--scene", "4", "--frames", "1", "--out", "fourth"});
    ASSERT_EQ(fourth.status, 0) << fourth.err;
    EXPECT_EQ(scene_in_frame(show.dir / "fourth/frame-000000.png"), 4);

    // A scene without a cue is never shown, whatever the built-in table says.
    CuedShow uncued(cues_with(4, ""));
    const tt::Result never = uncued.capture({"--fps", std::to_string(kFps), "--scene", "4", "--out", "never"});
    EXPECT_EQ(never.status, 2) << never.err;
    EXPECT_NE(never.err.find("the song's first pass never shows scene 4"), std::string::npos) << never.err;
}

}  // namespace
