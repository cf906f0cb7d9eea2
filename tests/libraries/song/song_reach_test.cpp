// The song's first pass as the tools walk it, on modules built in memory:
// jumps and breaks are followed, the pass ends where the song first comes
// back to music it has played, and a scene counts as shown only when the
// table gives it above every scene given before (the show never goes back).
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "libraries/song/song_reach.h"

namespace {

using kestrin::xm::Module;

// An effect written into the song: at order `order`, row `row`, channel `channel`.
struct Effect {
    int order, row, channel;
    uint8_t effect, param;
};

// Sixteen orders, each playing its own empty 64-row pattern of two channels.
Module song(const std::vector<Effect>& effects, int restart = 0) {
    Module m;
    m.channels = 2;
    m.restart = restart;
    for (int i = 0; i < 16; ++i) {
        m.orders.push_back(uint8_t(i));
        m.patterns.push_back({64, std::vector<kestrin::xm::Cell>(64 * 2)});
    }
    for (const Effect& e : effects) {
        kestrin::xm::Cell& cell = m.patterns[size_t(e.order)].cells[size_t(e.row * 2 + e.channel)];
        cell.effect = e.effect;
        cell.param = e.param;
    }
    return m;
}

constexpr uint8_t kJump = 0xB, kBreak = 0xD;

// Every order from 2 on breaks to the next one at row 10: no row above 25 is
// played there, so only the scenes that ask for an order alone are shown.
std::vector<Effect> short_orders() {
    std::vector<Effect> e;
    for (int order = 2; order < 16; ++order) e.push_back({order, 10, 0, kBreak, 0});
    return e;
}

TEST(SongReach, FollowsTheFirstPassThroughItsJumps) {
    std::vector<Effect> back_to_unplayed_rows = short_orders();
    back_to_unplayed_rows.push_back({15, 0, 0, kJump, 2});
    back_to_unplayed_rows.push_back({15, 0, 1, kBreak, 0x30});  // row 30 (the parameter is decimal digits)
    struct Case {
        const char* what;
        Module module;
        std::array<bool, 7> reached;
    };
    const Case cases[] = {
        {"straight through", song({}), {true, true, true, true, true, true, true}},
        {"jump back ends the pass", song({{3, 0, 0, kJump, 1}}), {true, true, false, false, false, false, false}},
        {"jump forward skips scenes", song({{2, 0, 0, kJump, 14}}), {true, false, false, false, false, true, true}},
        {"the restart after the last order is a second pass", song({{2, 0, 0, kJump, 14}}, 5),
         {true, false, false, false, false, true, true}},
        {"order jumping to itself", song({{3, 0, 0, kJump, 3}}), {true, true, false, false, false, false, false}},
        {"breaks cut the rows short", song(short_orders()), {true, false, true, false, false, true, false}},
        // Rows 30 ... 63 of order 2 give scene 1, but only after scene 5: the
        // show stays in scene 5.
        {"a jump back to rows not played yet goes on", song(back_to_unplayed_rows),
         {true, false, true, false, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tool::scenes_in_one_pass(c.module), c.reached);
    }
}

// The scene straight play shows where each order is first played: the
// highest on the way there, which the table's own value at the order's first
// row often is not.
TEST(SongReach, EachOrderShowsTheHighestSceneOnTheWayThere) {
    struct Case {
        const char* what;
        Module module;
        std::array<int, 16> scene;  // by order; -1: the pass never plays it
        std::array<int, 16> first_row;
    };
    const Case cases[] = {
        {"straight through", song({}), {0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 5, 6}, {}},
        // Order 0 jumps to order 8; order 15 back to order 1 (not played
        // yet), whose orders all show the scene reached at order 14.
        {"ahead and back", song({{0, 0, 0, kJump, 8}, {15, 0, 0, kJump, 1}}),
         {0, 6, 6, 6, 6, 6, 6, 6, 2, 3, 4, 4, 5, 5, 5, 6}, {}},
        // Order 5 breaks into order 6 at row 40, which gives scene 3 at once.
        {"entered at a later row", song({{5, 0, 0, kBreak, 0x40}}),
         {0, 0, 0, 1, 1, 2, 3, 3, 3, 3, 4, 4, 5, 5, 5, 6}, {0, 0, 0, 0, 0, 0, 40}},
        {"a jump back ends the pass", song({{3, 0, 0, kJump, 1}}),
         {0, 0, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SongPath path = tool::song_path(c.module);
        for (int order = 0; order < 16; ++order) {
            SCOPED_TRACE(order);
            const SongPath::Step* first = path.first_in_order(order);
            ASSERT_EQ(first != nullptr, c.scene[size_t(order)] >= 0);
            if (!first) continue;
            EXPECT_EQ(first->scene, c.scene[size_t(order)]);
            EXPECT_EQ(first->row, c.first_row[size_t(order)]);
        }
        // A scene is first shown where the path's scene first becomes it.
        for (int scene = 0; scene < 7; ++scene) {
            const SongPath::Step* at = path.first_showing(scene);
            EXPECT_EQ(at != nullptr, path.scenes_shown()[size_t(scene)]) << scene;
            if (at) {
                EXPECT_TRUE(at == &path.steps().front() || (at - 1)->scene < scene) << scene;
            }
        }
    }
}

// Every step of a path: place, time and scene.
std::vector<std::array<int64_t, 4>> steps_of(const SongPath& path) {
    std::vector<std::array<int64_t, 4>> out;
    for (const SongPath::Step& s : path.steps()) out.push_back({s.order, s.row, s.time, s.scene});
    return out;
}

// The last song's walk is kept for the next judging of it: a walk taken from
// what was kept gives what a first walk gives, with the scenes of the table
// asked for, and a song that differs in one cell is walked anew.
TEST(SongReach, AKeptWalkGivesWhatAFirstWalkGives) {
    const Module plain = song({{5, 0, 0, kBreak, 0x40}});
    Module faster = plain;
    faster.patterns[2].cells[0].effect = 0xF;  // speed 3 from order 2 on: its rows come sooner
    faster.patterns[2].cells[0].param = 3;
    SceneCues cues{};
    for (int scene = 1; scene < 7; ++scene) {
        cues.cued[scene] = true;
        cues.order[scene] = unsigned(scene * 2);
        cues.row[scene] = 8;
    }
    const SceneTable cued(cues);
    const int rate = 44100;
    tool::song_path(plain, SceneTable(), rate);
    const auto first_faster = steps_of(tool::song_path(faster, cued, rate));  // walked, after another song
    tool::song_path(plain, SceneTable(), rate);
    const auto first_plain = steps_of(tool::song_path(plain, cued, rate));  // from the walk kept
    EXPECT_NE(first_faster, first_plain);
    const auto again = steps_of(tool::song_path(faster, SceneTable(), rate));
    EXPECT_EQ(steps_of(tool::song_path(faster, cued, rate)), first_faster);
    EXPECT_NE(again, first_faster);  // the same places, with the built-in table's scenes
    for (size_t i = 0; i < again.size() && i < first_faster.size(); ++i) {
        EXPECT_EQ(again[i][0], first_faster[i][0]);
        EXPECT_EQ(again[i][2], first_faster[i][2]);
    }
    // The same song at another rate is another walk.
    EXPECT_NE(steps_of(tool::song_path(faster, cued, 2000)), first_faster);
}

// Every note of a list: place, channel, instrument and pitch.
std::vector<std::array<int, 5>> notes_of(const std::vector<tool::SongNote>& notes) {
    std::vector<std::array<int, 5>> out;
    for (const tool::SongNote& n : notes) out.push_back({n.order, n.row, n.channel, n.instrument, n.note});
    return out;
}

// The notes share the kept walk with the path at the same rate: taken from
// it, they are what a first walk gives, and a song that differs in one cell
// (a break that skips a note) is walked anew.
TEST(SongReach, KeptNotesAreWhatAFirstWalkGives) {
    Module notes = song({});
    const auto put = [&notes](int order, int row, int channel, uint8_t note, uint8_t instrument) {
        kestrin::xm::Cell& cell = notes.patterns[size_t(order)].cells[size_t(row * 2 + channel)];
        cell.note = note;
        cell.instrument = instrument;
    };
    put(0, 0, 0, 49, 1);
    put(1, 5, 1, 13, 2);
    put(3, 0, 0, 25, 0);  // the channel's instrument goes on
    Module skips = notes;
    skips.patterns[1].cells[0].effect = kBreak;  // order 1 ends at its first row: its note is never played
    const int rate = 44100;
    const std::vector<std::array<int, 5>> all = {{0, 0, 1, 1, 49}, {1, 5, 2, 2, 13}, {3, 0, 1, 1, 25}};
    const std::vector<std::array<int, 5>> skipped = {{0, 0, 1, 1, 49}, {3, 0, 1, 1, 25}};
    const auto first_skips = notes_of(tool::song_notes(skips, rate));  // walked
    EXPECT_EQ(first_skips, skipped);
    const auto first_notes = notes_of(tool::song_notes(notes, rate));  // walked, after another song
    EXPECT_EQ(first_notes, all);
    const auto path = steps_of(tool::song_path(notes, SceneTable(), rate));
    EXPECT_EQ(notes_of(tool::song_notes(notes, rate)), all);  // from the walk kept
    EXPECT_EQ(steps_of(tool::song_path(notes, SceneTable(), rate)), path);
    EXPECT_EQ(notes_of(tool::song_notes(skips, rate)), skipped);  // walked anew
    EXPECT_EQ(notes_of(tool::song_notes(notes)), all);  // at the walk's own rate: the same notes
}

TEST(SongReach, AnEmptyOrderListReachesNothing) {
    EXPECT_EQ(tool::scenes_in_one_pass(Module{}), (std::array<bool, 7>{}));
}

}  // namespace
