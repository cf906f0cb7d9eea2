// The song's first pass as the check walks it, on modules built in memory:
// jumps and breaks are followed, and the pass ends where the song first
// comes back to music it has played.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tools/dat/song_reach.h"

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
        {"a jump back to rows not played yet goes on", song(back_to_unplayed_rows),
         {true, true, true, false, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tool::scenes_in_one_pass(c.module), c.reached);
    }
}

TEST(SongReach, AnEmptyOrderListReachesNothing) {
    EXPECT_EQ(tool::scenes_in_one_pass(Module{}), (std::array<bool, 7>{}));
}

}  // namespace
