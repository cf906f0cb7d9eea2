// The XM player as a song renderer: the same samples as the player in any
// chunking, the position of each chunk's first frame, the end of a song that
// does not loop, and seeking.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/xm/xm_module.h"
#include "kit/xm/xm_player.h"
#include "kit/xm/xm_renderer.h"
#include "programs/nivale-gen/xm_writer.h"
#include "tests/kit/xm/test_modules.h"

namespace {

using kestrin::xm::XmRenderer;
using kit::music::PlayStatus;

constexpr int kRate = 44100;
constexpr int kTick = kRate * 5 / (2 * 125);  // frames per tick at 125 BPM
constexpr int kRow = 3 * kTick;               // speed 3

kestrin::xm::Module load(const gen::XmSong& song) {
    const std::vector<uint8_t> bytes = gen::write_xm(song);
    kestrin::xm::Module m;
    std::string reason;
    EXPECT_TRUE(kestrin::xm::load_module(bytes.data(), bytes.size(), m, reason)) << reason;
    return m;
}

// Orders 0 (pattern 1, 2 rows), 1 (pattern 0, 4 rows), 2 (pattern 1), then
// back to order 1; a looped tone sounds throughout.
gen::XmSong short_song() {
    gen::XmSong s;
    s.channels = 1;
    s.speed = 3;
    s.bpm = 125;
    s.restart = 1;
    s.patterns = {gen::XmPattern(4, 1), gen::XmPattern(2, 1)};
    s.patterns[1].at(0, 0) = gen::XmCell{49, 1, 0, 0, 0};
    s.patterns[0].at(2, 0) = gen::XmCell{61, 1, 0, 0, 0};
    s.orders = {1, 0, 1};
    gen::XmInstrument wave;
    wave.name = "wave";
    for (int i = 0; i < 64; ++i) wave.sample.push_back(int16_t(i < 32 ? 9000 : -9000));
    wave.loop_length = 64;
    s.instruments = {wave};
    return s;
}

bool same(const PlayStatus& a, const PlayStatus& b) {
    return a.position == b.position && a.pattern == b.pattern && a.row == b.row && a.sync == b.sync;
}

std::string text(const PlayStatus& s) {
    return std::to_string(s.position) + "/" + std::to_string(s.pattern) + "/" + std::to_string(s.row);
}

TEST(XmRenderer, RendersThePlayersSamplesAndPositionsInAnyChunks) {
    // Chunks that end inside a tick, on its last frame, and span many ticks.
    const int chunks[] = {1, 100, kTick - 101, kTick, 5000, 3, 2 * kRow + 7, 40000};
    for (const xmtest::TestModule& tm : xmtest::test_modules()) {
        SCOPED_TRACE(tm.name);
        const kestrin::xm::Module m = load(tm.song);
        kestrin::xm::Player player(m, kRate);
        XmRenderer renderer(m, kRate, true);
        uint64_t total = 0;
        for (int n : chunks) {
            const kestrin::xm::Position p = player.position();
            const PlayStatus want{unsigned(p.order), m.orders[size_t(p.order)], unsigned(p.row), 0};
            std::vector<int16_t> expected(2 * size_t(n)), got(2 * size_t(n), 1);
            player.render(expected.data(), size_t(n));
            PlayStatus at{9, 9, 9, 9};
            ASSERT_EQ(renderer.render(got.data(), n, &at), n);
            ASSERT_EQ(got, expected) << "chunk of " << n << " after " << total;
            EXPECT_TRUE(same(at, want)) << text(at) << " != " << text(want) << " after " << total;
            total += uint64_t(n);
            EXPECT_EQ(renderer.rendered(), total);
            // The frame after the last rendered one is where the player is now.
            const PlayStatus next = renderer.position_at(total);
            EXPECT_EQ(int(next.position), player.position().order) << "after " << total;
            EXPECT_EQ(int(next.row), player.position().row) << "after " << total;
            EXPECT_FALSE(renderer.ended());
        }
    }
}

TEST(XmRenderer, TellsThePositionOfEarlierFrames) {
    const kestrin::xm::Module m = load(short_song());
    XmRenderer r(m, kRate, true);
    std::vector<int16_t> out(2 * size_t(18 * kRow));
    // Ending on a row's last frame: the next row is known before it is rendered.
    r.render(out.data(), 2 * kRow);
    EXPECT_TRUE(same(r.position_at(2 * kRow), PlayStatus{1, 0, 0, 0})) << text(r.position_at(2 * kRow));
    r.render(out.data(), 18 * kRow);
    struct Case {
        uint64_t frame;
        PlayStatus want;
    };
    // 2 rows of order 0, 4 of order 1, 2 of order 2, then order 1 again.
    const Case cases[] = {
        {0, {0, 1, 0, 0}},
        {kRow - 1, {0, 1, 0, 0}},
        {kRow, {0, 1, 1, 0}},
        {2 * kRow + kTick, {1, 0, 0, 0}},
        {5 * kRow + 2 * kTick + 1, {1, 0, 3, 0}},
        {7 * kRow, {2, 1, 1, 0}},
        {8 * kRow, {1, 0, 0, 0}},
        {19 * kRow, {2, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        const PlayStatus got = r.position_at(c.frame);
        EXPECT_TRUE(same(got, c.want)) << "frame " << c.frame << ": " << text(got) << " != " << text(c.want);
    }
}

TEST(XmRenderer, SongThatDoesNotLoopEndsAtItsLastFrame) {
    const kestrin::xm::Module m = load(short_song());
    XmRenderer once(m, kRate, false);
    XmRenderer looped(m, kRate, true);
    const int song = 8 * kRow;
    std::vector<int16_t> a(2 * size_t(song + 1000), 1), b(a.size());
    EXPECT_EQ(once.render(a.data(), song + 1000), song);
    looped.render(b.data(), song + 1000);
    EXPECT_TRUE(once.ended());
    EXPECT_EQ(once.rendered(), uint64_t(song + 1000));
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 2 * song, b.begin()));
    EXPECT_TRUE(std::all_of(a.begin() + 2 * song, a.end(), [](int16_t v) { return v == 0; }));
    EXPECT_FALSE(std::all_of(b.begin() + 2 * song, b.end(), [](int16_t v) { return v == 0; }));
    PlayStatus at{9, 9, 9, 9};
    EXPECT_EQ(once.render(a.data(), 10, &at), 0);
    // A seek plays on, up to the end of the song again.
    ASSERT_TRUE(once.seek(2, 1));
    EXPECT_FALSE(once.ended());
    EXPECT_EQ(once.render(a.data(), kRow + 10), kRow);
    EXPECT_TRUE(once.ended());
}

TEST(XmRenderer, SeeksWithinTheSongOnly) {
    const kestrin::xm::Module m = load(short_song());
    XmRenderer r(m, kRate, true);
    XmRenderer from_start(m, kRate, true);
    std::vector<int16_t> a(2 * size_t(3 * kRow)), b(a.size());
    r.render(a.data(), 100);
    from_start.render(b.data(), 100);
    // Outside the song nothing changes: the same samples follow.
    struct Place {
        unsigned order, row;
    };
    for (const Place& p : {Place{3, 0}, Place{1, 4}, Place{0, 2}, Place{0xFFFFFFFFu, 0}, Place{1, 0xFFFFFFFFu}})
        EXPECT_FALSE(r.seek(p.order, p.row)) << p.order << "/" << p.row;
    r.render(a.data(), kRow);
    from_start.render(b.data(), kRow);
    EXPECT_EQ(a, b);

    // A seek drops the rest of the tick: the next frame is at the new place,
    // and so is the position at once, before anything is rendered.
    const uint64_t at_seek = r.rendered();
    ASSERT_TRUE(r.seek(1, 2));
    EXPECT_TRUE(same(r.position_at(at_seek), PlayStatus{1, 0, 2, 0})) << text(r.position_at(at_seek));
    PlayStatus at{9, 9, 9, 9};
    r.render(a.data(), 3 * kRow, &at);
    EXPECT_TRUE(same(at, PlayStatus{1, 0, 2, 0})) << text(at);
    EXPECT_TRUE(same(r.position_at(at_seek + 2 * kRow), PlayStatus{2, 1, 0, 0}));
    EXPECT_FALSE(std::all_of(a.begin(), a.end(), [](int16_t v) { return v == 0; }));
}

}  // namespace
