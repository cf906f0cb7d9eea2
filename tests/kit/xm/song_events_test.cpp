// The song's events as both renderers tell them: the notes that start, the
// channels' volumes as heard and the global volume, the ticks; the same
// events from libxmp's renderer and the portable player's for the same song.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/song_events.h"
#include "kit/xm/xm_module.h"
#include "kit/xm/xm_renderer.h"
#include "kit/xmp_renderer.h"
#include "programs/nivale-gen/xm_writer.h"
#include "tests/support/note_song.h"

namespace {

using kit::music::HeardSong;
using kit::music::NoteEvent;
using kit::music::Renderer;

constexpr int kRate = 44100;
constexpr int kTick = 882;  // frames per tick at 125 BPM

std::string write_temp(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "song_events";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Both renderers of one song, not looping.
struct Pair {
    kestrin::xm::Module module;
    std::unique_ptr<kestrin::xm::XmRenderer> own;
    std::unique_ptr<kit::music::ModuleRenderer> xmp;

    Pair(const std::vector<uint8_t>& bytes, const std::string& name) {
        std::string reason;
        EXPECT_TRUE(kestrin::xm::load_module(bytes.data(), bytes.size(), module, reason)) << reason;
        own = std::make_unique<kestrin::xm::XmRenderer>(module, kRate, false);
        xmp = std::make_unique<kit::music::ModuleRenderer>(write_temp(bytes, name).c_str(), kRate, false);
        EXPECT_TRUE(xmp->ok());
    }
};

std::string text(const NoteEvent& n) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "frame %llu order %u row %u tick %u ch %u ins %u note %u",
                  (unsigned long long)n.frame, n.order, n.row, unsigned(n.tick), unsigned(n.channel) + 1,
                  unsigned(n.instrument), unsigned(n.note));
    return buf;
}

// Every note the renderer starts until the song ends (at most `limit` frames).
std::vector<NoteEvent> all_notes(Renderer& r, uint64_t limit) {
    std::vector<NoteEvent> notes;
    std::vector<int16_t> buf(2 * 1024);
    uint64_t next = 0;
    while (!r.ended() && r.rendered() < limit) {
        r.render(buf.data(), 1024);
        const kit::music::SongEvents& ev = *r.events();
        EXPECT_GE(next, ev.oldest_note());
        for (; next < ev.note_count(); ++next) notes.push_back(ev.note(next));
    }
    return notes;
}

// The known song's values at a frame 10 frames into chosen ticks (882
// frames each, 4 to a row): a note on channel 1 at rows 0 (kick), 4 (bass),
// 8 (kick at volume 32) and 12 (kick two ticks late), on channel 2 at row 2
// (bass) and none at row 3 (tone portamento); channel 2's key off at row 6;
// the global volume halved at row 10.
TEST(SongEvents, KnownSongTickByTick) {
    struct Row {
        int tick;
        double v1, v2, global, beat4;
        double since1, since1_bass, since1_d4, since2;  // in ticks; -1 none
    };
    constexpr double kInto = 10.0 / kTick;  // ticks
    const Row rows[] = {
        {0, 1, 0, 1, 0 + kInto / 4, kInto, -1, -1, -1},
        {1, 1, 0, 1, 0.25 + kInto / 4, 1 + kInto, -1, -1, -1},
        {7, 1, 0, 1, 1.75 + kInto / 4, 7 + kInto, -1, -1, -1},
        {8, 1, 1, 1, 2 + kInto / 4, 8 + kInto, -1, -1, kInto},
        {12, 1, 1, 1, 3 + kInto / 4, 12 + kInto, -1, -1, 4 + kInto},     // the portamento starts nothing
        {15, 1, 1, 1, 3.75 + kInto / 4, 15 + kInto, -1, -1, 7 + kInto},
        {16, 1, 1, 1, 0 + kInto / 4, kInto, kInto, -1, 8 + kInto},        // beat of 4 rows starts again
        {24, 1, 0, 1, 2 + kInto / 4, 8 + kInto, 8 + kInto, -1, 16 + kInto},  // key off
        {31, 1, 0, 1, 3.75 + kInto / 4, 15 + kInto, 15 + kInto, -1, 23 + kInto},
        {32, 0.5, 0, 1, 0 + kInto / 4, kInto, 16 + kInto, kInto, 24 + kInto},
        {40, 0.5, 0, 0.5, 2 + kInto / 4, 8 + kInto, 24 + kInto, 8 + kInto, 32 + kInto},
        {49, 0.5, 0, 0.5, 0.25 + kInto / 4, 17 + kInto, 33 + kInto, 17 + kInto, 41 + kInto},  // delayed note not yet
        {50, 1, 0, 0.5, 0.5 + kInto / 4, kInto, 34 + kInto, 18 + kInto, 42 + kInto},
    };
    Pair p(gen::write_xm(xmtest::note_song()), "notes.xm");
    for (Renderer* r : {static_cast<Renderer*>(p.own.get()), static_cast<Renderer*>(p.xmp.get())}) {
        SCOPED_TRACE(r == p.own.get() ? "portable player" : "libxmp");
        std::vector<int16_t> buf(2 * kTick);
        HeardSong h;
        int t = 0;
        for (const Row& row : rows) {
            for (; t <= row.tick; ++t) r->render(buf.data(), kTick);
            h.advance(r->events(), uint64_t(row.tick) * kTick + 10);
            SCOPED_TRACE("tick " + std::to_string(row.tick));
            EXPECT_NEAR(h.volume(1), row.v1, 1e-6);
            EXPECT_NEAR(h.volume(2), row.v2, 1e-6);
            EXPECT_EQ(h.volume(3), 0);  // no such channel
            EXPECT_NEAR(h.global_volume(), row.global, 1e-6);
            EXPECT_NEAR(h.beat(4), row.beat4, 1e-9);
            EXPECT_NEAR(h.beat(0), row.beat4 + 4 * (row.tick / 16), 1e-9);
            auto ticks = [](double seconds) { return seconds < 0 ? -1 : seconds * kRate / kTick; };
            EXPECT_NEAR(ticks(h.since_note(1, 0, 0)), row.since1, 1e-9);
            EXPECT_NEAR(ticks(h.since_note(1, 2, 0)), row.since1_bass, 1e-9);
            EXPECT_NEAR(ticks(h.since_note(1, 0, 51)), row.since1_d4, 1e-9);
            EXPECT_NEAR(ticks(h.since_note(2, 0, 0)), row.since2, 1e-9);
            EXPECT_EQ(h.since_note(2, 1, 0), -1);  // channel 2 never plays the kick
            EXPECT_EQ(h.since_note(3, 0, 0), -1);
        }
    }
}

// After a jump the notes straight play heard before the new place count as
// it heard them: the values there are straight play's, for every channel,
// instrument and note, in the known song and the bundled one.
TEST(SongEvents, SeekGivesTheValuesOfStraightPlay) {
    struct Place {
        const char* song;  // "" the known song
        unsigned order, row;
    } places[] = {{"", 0, 7}, {"", 0, 13}, {"nivale.xm", 3, 20}, {"nivale.xm", 9, 0}};
    for (const Place& place : places) {
        const std::vector<uint8_t> bytes = *place.song ? read_file(std::string(KESTRIN_SOURCE) + "/production/" + place.song)
                                                       : gen::write_xm(xmtest::note_song());
        Pair straight(bytes, "straight.xm"), jumped(bytes, "jumped.xm");
        const Renderer* pairs[2][2] = {{straight.own.get(), jumped.own.get()}, {straight.xmp.get(), jumped.xmp.get()}};
        for (auto& pr : pairs) {
            Renderer& s = *const_cast<Renderer*>(pr[0]);
            Renderer& j = *const_cast<Renderer*>(pr[1]);
            SCOPED_TRACE(std::string(place.song) + " " + std::to_string(place.order) + ":" + std::to_string(place.row) +
                         (&s == straight.own.get() ? " portable player" : " libxmp"));
            // Straight play to the place; the other plays a little first, then jumps there.
            std::vector<int16_t> buf(2 * 64);
            auto at_place = [&] {
                const kit::music::TickEvents* t = s.rendered() ? s.events()->tick_at(s.rendered() - 1) : nullptr;
                return t && t->order == place.order && t->row == place.row;
            };
            for (uint64_t guard = 0; !at_place(); ++guard) {
                ASSERT_LT(guard, 1000000u);
                s.render(buf.data(), 64);
            }
            // Back to the first tick of the place.
            uint64_t s0 = s.events()->tick_at(s.rendered() - 1)->frame;
            for (const kit::music::TickEvents* t; s0 > 0 && (t = s.events()->tick_at(s0 - 1)) && t->order == place.order &&
                                                   t->row == place.row;)
                s0 = t->frame;
            for (int i = 0; i < 7; ++i) j.render(buf.data(), 64);
            ASSERT_TRUE(j.seek(place.order, place.row));
            const uint64_t j0 = j.rendered();
            // The same stretch after the place, heard at its end.
            constexpr int kAfter = 3000;
            std::vector<int16_t> after(2 * kAfter);
            s.render(after.data(), kAfter);
            j.render(after.data(), kAfter);
            HeardSong hs, hj;
            hs.advance(s.events(), s0 + kAfter - 1);
            hj.advance(j.events(), j0 + kAfter - 1);
            int compared = 0;
            for (int c = 1; c <= 8; ++c) {
                EXPECT_NEAR(hj.since_note(c, 0, 0), hs.since_note(c, 0, 0), 1e-9) << "channel " << c;
                for (int ins = 1; ins <= 8; ++ins)
                    EXPECT_NEAR(hj.since_note(c, ins, 0), hs.since_note(c, ins, 0), 1e-9) << "channel " << c << " ins " << ins;
                for (int note = 1; note <= 96; ++note)
                    EXPECT_NEAR(hj.since_note(c, 0, note), hs.since_note(c, 0, note), 1e-9) << "channel " << c << " note " << note;
                compared += hs.since_note(c, 0, 0) >= 0;
            }
            EXPECT_GT(compared, 0);
            EXPECT_NEAR(hj.beat(0), hs.beat(0), 1e-9);
        }
    }
}

// The notes of real songs and the bundled one, to their end: the same from
// both renderers, on the same frames.
TEST(SongEvents, BothRenderersStartTheSameNotes) {
    const std::string modules = std::string(KESTRIN_TESTDATA) + "/modules/";
    const std::string songs[] = {std::string(KESTRIN_SOURCE) + "/production/nivale.xm", modules + "ballz-finalman-quickie.xm",
                                 modules + "dd2-bgm1.xm", modules + "vor-mph.xm"};
    for (const std::string& song : songs) {
        SCOPED_TRACE(song);
        const std::vector<uint8_t> bytes = read_file(song);
        ASSERT_FALSE(bytes.empty());
        Pair p(bytes, "song.xm");
        const uint64_t limit = uint64_t(kRate) * 600;
        const std::vector<NoteEvent> own = all_notes(*p.own, limit);
        const std::vector<NoteEvent> xmp = all_notes(*p.xmp, limit);
        EXPECT_GT(own.size(), 50u);
        ASSERT_EQ(own.size(), xmp.size());
        for (size_t i = 0; i < own.size(); ++i)
            ASSERT_EQ(text(own[i]), text(xmp[i])) << "note " << i;
    }
}

}  // namespace
