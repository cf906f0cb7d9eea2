// The player's report of where the song is: order and row of the next frame
// it renders, row starts at whole ticks, and the loop from the restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/xm/xm_module.h"
#include "kit/xm/xm_player.h"
#include "programs/nivale-gen/xm_writer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kTick = kRate * 5 / (2 * 125);  // frames per tick at 125 BPM
constexpr int kRow = 3 * kTick;               // speed 3

TEST(XmPosition, ReportsOrderAndRowOfTheNextFrame) {
    gen::XmSong s;
    s.channels = 1;
    s.speed = 3;
    s.bpm = 125;
    s.restart = 1;
    s.patterns = {gen::XmPattern(4, 1), gen::XmPattern(2, 1)};
    s.orders = {1, 0, 1};
    const std::vector<uint8_t> bytes = gen::write_xm(s);
    kestrin::xm::Module m;
    std::string reason;
    ASSERT_TRUE(kestrin::xm::load_module(bytes.data(), bytes.size(), m, reason)) << reason;
    kestrin::xm::Player player(m, kRate);

    struct Step {
        int frames;  // rendered before looking
        int order, row, frames_left, loops;
    };
    // Orders 0 (2 rows), 1 (4 rows), 2 (2 rows), then back to order 1.
    const Step steps[] = {
        {0, 0, 0, kTick, 0},
        {kRow - 1, 0, 1 - 1, 1, 0},
        {1, 0, 1, kTick, 0},
        {kRow, 1, 0, kTick, 0},
        {kTick + 5, 1, 0, kTick - 5, 0},
        {kTick * 2 - 5 + 3 * kRow, 2, 0, kTick, 0},
        {2 * kRow, 1, 0, kTick, 1},
        {4 * kRow + 2 * kRow + 1, 1, 0, kTick - 1, 2},
    };
    std::vector<int16_t> out;
    for (const Step& st : steps) {
        out.resize(2 * size_t(st.frames) + 2);
        player.render(out.data(), size_t(st.frames));
        EXPECT_EQ(player.position().order, st.order) << "after " << st.frames;
        EXPECT_EQ(player.position().row, st.row) << "after " << st.frames;
        EXPECT_EQ(player.frames_left_in_tick(), st.frames_left) << "after " << st.frames;
        EXPECT_EQ(player.loops(), st.loops) << "after " << st.frames;
    }
}

}  // namespace
