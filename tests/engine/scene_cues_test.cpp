// The production's cues: read by the engine when it builds a show, handed to
// the platform's scene table, which then starts each scene where its cue
// stands, and followed by the song's path for seeking.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/driver.h"
#include "engine/error.h"
#include "engine/scene_cues.h"
#include "libraries/song/scene_table.h"
#include "libraries/song/song_path.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::write_file;

// Seven scenes of one line each, then the text `cues` (its first line is
// line kCueLine of the file).
constexpr int kCueLine = 22;

class Cues : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        testsupport::TempDirTest::SetUp();
        fake::reset();
        write_file("nivale.dat", testsupport::make_archive({{"p.pal", std::string(768, '\1')}}));
    }
    void write_script(const std::string& cues) {
        std::string script;
        for (int i = 0; i < 7; ++i) script += "b" + std::to_string(i) + ".plg {\noutput: screen(pal=p.pal);\n}\n";
        write_file("nivale.plg", script + cues);
    }
    // plg_Build with its progress lines kept off the test's output.
    void build() {
        ShowFiles files;
        files.module = nullptr;
        testing::internal::CaptureStdout();
        try {
            plg_Build(show, files);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        testing::internal::GetCapturedStdout();
    }
    Show show;
};

TEST_F(Cues, TheBuildHandsTheCuesToTheSceneTable) {
    // Any order of statements, comments, a statement over two lines; scenes
    // without a cue are not cued.
    write_script(
        "cues.plg {\n"
        "# where the song starts the scenes\n"
        "s4: cue(order=6,row=10);\n"
        "s2: cue(order=2,\n"
        "row=26);\n"
        "s7: cue(order=14,row=0);\n"
        "}\n");
    build();
    const fake::State& s = fake::state();
    EXPECT_EQ(s.cues_calls, 1);
    ASSERT_TRUE(s.cues_given);
    const bool cued[7] = {false, true, false, true, false, false, true};
    const unsigned order[7] = {0, 2, 0, 6, 0, 0, 14}, row[7] = {0, 26, 0, 10, 0, 0, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(s.cues.cued[i], cued[i]) << "scene " << i + 1;
        if (!cued[i]) continue;
        EXPECT_EQ(s.cues.order[i], order[i]) << "scene " << i + 1;
        EXPECT_EQ(s.cues.row[i], row[i]) << "scene " << i + 1;
    }
}

TEST_F(Cues, WithoutCuesTheBuiltInTableIsPutBack) {
    write_script("");
    build();
    EXPECT_EQ(fake::state().cues_calls, 1);
    EXPECT_FALSE(fake::state().cues_given);
}

TEST_F(Cues, ParametersACueDoesNotReadAreIgnored) {
    write_script("cues.plg {\ns3: cue(order=4,row=1,beat=2,x) later\n;\n}\n");
    build();
    ASSERT_TRUE(fake::state().cues_given);
    EXPECT_TRUE(fake::state().cues.cued[2]);
    EXPECT_EQ(fake::state().cues.order[2], 4u);
    EXPECT_EQ(fake::state().cues.row[2], 1u);
}

// Cues the engine cannot follow fail the build at their statement, and the
// scene table is left as it was.
TEST_F(Cues, RefusedCuesFailTheBuildAtTheirStatement) {
    struct Case {
        const char* cues;
        int line;  // counted from the cues' first line
        const char* label;
        const char* text;
    };
    const Case cases[] = {
        {"s2: cue(order=1);", 0, "s2", "cue(): no row= given"},
        {"s2: cue(row=0);", 0, "s2", "cue(): no order= given"},
        {"s2: cue(order=x,row=0);", 0, "s2", "cue(): order=x is not a place in a song: a whole number 0 ... 255"},
        {"s2: cue(order=1,row=-1);", 0, "s2", "cue(): row=-1 is not a place in a song: a whole number 0 ... 255"},
        {"s2: cue(order=256,row=0);", 0, "s2", "cue(): order=256 is not a place in a song: a whole number 0 ... 255"},
        {"s2: cue(order=1.5,row=0);", 0, "s2", "cue(): order=1.5 is not a place in a song: a whole number 0 ... 255"},
        {"s1: cue(order=0,row=0);", 0, "s1", "cue(): a cue starts one of the scenes s2 ... s7 (scene 1 starts the show)"},
        {"s8: cue(order=9,row=0);", 0, "s8", "cue(): a cue starts one of the scenes s2 ... s7 (scene 1 starts the show)"},
        {"s2: cue(order=1,row=0);\ns2: cue(order=2,row=0);", 1, "s2",
         "cue(): a second cue for scene 2 (the first is at line 23)"},
        {"s2: cue(order=3,row=0);\ns3: cue(order=2,row=63);", 1, "s3",
         "cue(): starts at order 2, row 63, not after s2 at order 3, row 0: scene 2 would never be shown"},
        {"s3: cue(order=3,row=5);\ns2: cue(order=3,row=5);", 0, "s3",
         "cue(): starts at order 3, row 5, not after s2 at order 3, row 5: scene 2 would never be shown"},
        {"s2: texture(in=a.png);", 0, "s2",
         "cue(): 'texture' is no cue: the cues section holds lines like s2: cue(order=2,row=0);"},
        {"<b0.plg>", 0, "", "cue(): the cues section includes nothing; write its cues in it"},
        {"s2: cue(order=1,row=0)", 0, "s2",
         "cue(): the cue has no ';': it runs over the section's closing '}' at line 24; end line 23 with ';'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cues);
        fake::reset();
        show.free_scenes();
        write_script(std::string("cues.plg {\n") + c.cues + "\n}\n");
        try {
            build();
            ADD_FAILURE() << "the build did not fail";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.text, c.text);
            EXPECT_EQ(e.line, kCueLine + 1 + c.line);
            EXPECT_EQ(e.label, c.label);
            EXPECT_EQ(e.section, "cues.plg");
            EXPECT_EQ(e.report_text(), "-> Error: " + std::string(c.text) + " !\n");
        }
        EXPECT_EQ(fake::state().cues_calls, 0);
    }
}

// A program that seeks before it builds puts the cues in force itself; one
// whose cues are refused keeps the table it had.
TEST_F(Cues, UseCuesPutsTheScriptsCuesInForce) {
    write_script("cues.plg {\ns5: cue(order=3,row=0);\n}\n");
    EXPECT_TRUE(plg_UseCues("nivale.plg"));
    ASSERT_TRUE(fake::state().cues_given);
    EXPECT_TRUE(fake::state().cues.cued[4]);
    write_script("cues.plg {\ns5: cue(order=3);\n}\n");
    EXPECT_FALSE(plg_UseCues("nivale.plg"));
    EXPECT_FALSE(plg_UseCues("missing.plg"));
    EXPECT_EQ(fake::state().cues_calls, 1);
}

SceneCues cues_of(std::initializer_list<std::array<unsigned, 3>> starts) {  // scene (2 ... 7), order, row
    SceneCues c{};
    for (const auto& [scene, order, row] : starts) {
        c.cued[scene - 1] = true;
        c.order[scene - 1] = order;
        c.row[scene - 1] = row;
    }
    return c;
}

// A scene starts at its cue's row and stays for every later place; an
// uncued scene never starts; the built-in table is what it always was.
TEST(SceneTable, ScenesStartWhereTheirCuesStand) {
    const SceneTable cued(cues_of({{2, 1, 32}, {3, 2, 0}, {5, 4, 63}}));
    const SceneTable built_in;
    struct Case {
        unsigned order, row;
        int cued, built_in;
    };
    const Case cases[] = {
        {0, 0, 0, 0},  {1, 31, 0, 0}, {1, 32, 1, 0}, {1, 63, 1, 0}, {2, 0, 2, 0},  {2, 26, 2, 1},
        {3, 10, 2, 0}, {4, 62, 2, 1}, {4, 63, 4, 1}, {5, 0, 4, 2},  {9, 30, 4, 4}, {40, 63, 4, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cued.index(c.order, c.row), c.cued) << "order " << c.order << " row " << c.row;
        EXPECT_EQ(built_in.index(c.order, c.row), c.built_in) << "order " << c.order << " row " << c.row;
    }
}

// Seeking's path keeps its places when the cues change and gives their
// scenes anew, still only forward: a song that jumps back past a cue stays
// in the scene it reached.
TEST(SongPath, FollowsNewCuesOverTheSamePlaces) {
    SongPath path;
    const int places[][2] = {{0, 0}, {1, 0}, {2, 0}, {5, 0}, {6, 0}, {3, 0}, {4, 0}};
    for (int i = 0; i < 7; ++i) path.play(places[i][0], places[i][1], i);
    path.follow(SceneTable(cues_of({{2, 1, 0}, {3, 4, 0}, {4, 6, 0}})));
    std::vector<int> scenes;
    for (const SongPath::Step& s : path.steps()) scenes.push_back(s.scene);
    EXPECT_EQ(scenes, (std::vector<int>{0, 1, 1, 2, 3, 3, 3}));
    ASSERT_NE(path.first_showing(2), nullptr);
    EXPECT_EQ(path.first_showing(2)->order, 5);
    // Back to the built-in table: position 5 is its scene 3 (index 2).
    path.follow(SceneTable());
    ASSERT_NE(path.first_showing(2), nullptr);
    EXPECT_EQ(path.first_showing(2)->order, 5);
    EXPECT_EQ(path.first_showing(3), nullptr);
}

}  // namespace
