// Behaviours of FastTracker 2 the player got wrong, each on a small module
// played by the player and by libxmp and held tick by tick: every audible
// tick alike in shape and level. A whole-song figure would hide them; a wrong
// pitch or level for a tick in three does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "programs/nivale-gen/xm_writer.h"
#include "tests/kit/xm/xmp_reference.h"

namespace {

using namespace xmtest;
using gen::XmCell;
using gen::XmInstrument;
using gen::XmSong;

constexpr uint8_t kC4 = 49;

// A 32-frame square wave looped: a chip sound whose pitch shows at once.
XmInstrument chip() {
    XmInstrument in;
    in.name = "chip";
    for (int i = 0; i < 32; ++i) in.sample.push_back(int16_t(i < 16 ? 90 * 256 : -90 * 256));
    in.loop_start = 0;
    in.loop_length = 32;
    return in;
}

XmSong one_channel(int speed, int patterns) {
    XmSong s;
    s.channels = 1;
    s.speed = speed;
    s.bpm = 125;
    s.instruments = {chip()};
    for (int p = 0; p < patterns; ++p) {
        s.patterns.emplace_back(16, 1);
        s.orders.push_back(uint8_t(p));
    }
    return s;
}

// A chord held by arpeggio, row after row, at `speed`.
XmSong arpeggio(int speed) {
    XmSong s = one_channel(speed, 1);
    s.patterns[0].at(0, 0) = XmCell{kC4, 1, 0, 0x0, 0x47};
    for (int r = 1; r < 16; ++r) s.patterns[0].at(r, 0) = XmCell{0, 0, 0, 0x0, 0x47};
    return s;
}

// The last pattern slides the global volume down to silence; the song then
// runs back to its start.
XmSong faded_to_loop() {
    XmSong s = one_channel(6, 2);
    s.patterns[0].at(0, 0) = XmCell{kC4, 1, 0, 0, 0};
    s.patterns[1].at(0, 0) = XmCell{kC4 + 7, 1, 0, 0, 0};
    for (int r = 0; r < 16; ++r) s.patterns[1].at(r, 0).effect = 17, s.patterns[1].at(r, 0).param = 0x0F;
    return s;
}

// A tone portamento before any note gave it somewhere to slide to.
XmSong portamento_without_target() {
    XmSong s = one_channel(6, 1);
    s.patterns[0].at(0, 0) = XmCell{kC4, 1, 0, 0, 0};
    for (int r = 1; r < 16; ++r) s.patterns[0].at(r, 0) = XmCell{0, 0, 0, 0x3, 0x08};
    return s;
}

struct Case {
    std::string name;
    XmSong song;
    double seconds;
    std::string tracker = "";  // the tracker the module says saved it; empty: the writer's own
};

// The module's bytes with `tracker` in the header's tracker name field.
std::vector<uint8_t> saved_by(std::vector<uint8_t> bytes, const std::string& tracker) {
    if (tracker.empty()) return bytes;
    for (size_t i = 0; i < 20; ++i) bytes[38 + i] = i < tracker.size() ? uint8_t(tracker[i]) : uint8_t(' ');
    return bytes;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TickByTick : public ::testing::TestWithParam<Case> {};

TEST_P(TickByTick, EveryAudibleTickSoundsAsInLibxmp) {
    const Case& c = GetParam();
    const std::vector<uint8_t> bytes = saved_by(gen::write_xm(c.song), c.tracker);
    const size_t frames = size_t(c.seconds * kRate);
    std::string error;
    const Render ref = render_libxmp(bytes, frames, error);
    const Render own = render_own(bytes, frames, error);
    ASSERT_EQ(error, "");
    const size_t tick = size_t(kRate) * 5 / (2 * size_t(c.song.bpm));
    int audible = 0;
    for (size_t start = 0; start + tick <= frames; start += tick) {
        double rr = 0, oo = 0, ro = 0;
        // The first and last millisecond of a tick hold the ramps between levels.
        for (size_t i = 2 * (start + kRate / 1000); i < 2 * (start + tick - kRate / 1000); ++i) {
            const double r = ref.pcm[i], o = own.pcm[i];
            rr += r * r;
            oo += o * o;
            ro += r * o;
        }
        const size_t n = 2 * (tick - 2 * kRate / 1000);
        const double ref_db = 10 * std::log10(std::max(rr / double(n), 1e-9));
        const double own_db = 10 * std::log10(std::max(oo / double(n), 1e-9));
        if (ref_db < 40 && own_db < 40) continue;  // both below -50 dBFS
        ++audible;
        const double correlation = rr > 0 && oo > 0 ? ro / std::sqrt(rr * oo) : 0;
        EXPECT_GT(correlation, 0.9) << "tick " << start / tick;
        EXPECT_NEAR(own_db, ref_db, 1.0) << "tick " << start / tick;
    }
    EXPECT_GT(audible, 10);
}

INSTANTIATE_TEST_SUITE_P(Ft2, TickByTick,
                         ::testing::Values(
                             // FastTracker 2's arpeggio counts down to the next row.
                             Case{"arpeggio_speed_6_ft2", arpeggio(6), 2.0, "FastTracker v2.00"},
                             Case{"arpeggio_speed_4_ft2", arpeggio(4), 1.5, "FastTracker v2.00"},
                             Case{"arpeggio_speed_7_ft2", arpeggio(7), 2.5, "FastTracker v2.00"},
                             Case{"arpeggio_speed_20_ft2", arpeggio(20), 6.5, "FastTracker v2.00"},
                             // Others count up from the row's first tick.
                             Case{"arpeggio_speed_4_other", arpeggio(4), 1.5, "MilkyTracker"},
                             Case{"arpeggio_speed_7_other", arpeggio(7), 2.5},
                             Case{"global_volume_faded_before_the_loop", faded_to_loop(), 6.0},
                             Case{"tone_portamento_without_a_target", portamento_without_target(), 1.9}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// FastTracker 2 starts an instrument's automatic vibrato again with every
// note that names the instrument; libxmp lets it run on from note to note,
// so here the player is held to itself: a note played again sounds as it
// did the first time. (docs/xm-against-libxmp.md tells what this does
// to the figures.)
TEST(AutoVibrato, StartsAgainWithEachNote) {
    XmSong s = one_channel(6, 1);
    XmInstrument& in = s.instruments[0];
    in.sample.clear();
    for (int i = 0; i < 1024; ++i) in.sample.push_back(int16_t(16000 * std::sin(2 * M_PI * i / 16.0)));
    in.wide = true;
    in.loop_length = 1024;
    in.vibrato_depth = 12;
    in.vibrato_rate = 40;
    s.patterns[0].at(0, 0) = XmCell{kC4, 1, 0, 0, 0};
    s.patterns[0].at(5, 0) = XmCell{kC4, 1, 0, 0, 0};  // 30 ticks on: the vibrato is mid-cycle
    const std::vector<uint8_t> bytes = gen::write_xm(s);
    const size_t tick = size_t(kRate) * 5 / (2 * size_t(s.bpm));
    std::string error;
    const Render own = render_own(bytes, 40 * tick, error);
    ASSERT_EQ(error, "");
    // Past the few milliseconds where the first note fades out under the
    // second, the two notes' first eight ticks are the same samples.
    const size_t second = 30 * tick, settle = size_t(kRate) / 200;
    size_t differ = 0;
    for (size_t i = settle; i < 8 * tick; ++i)
        if (std::abs(own.pcm[2 * i] - own.pcm[2 * (second + i)]) > 1) ++differ;
    EXPECT_EQ(differ, 0u);
}

}  // namespace
