// The XM writer read back by libxmp, and the production's song as a player
// sees it.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "programs/nivale-gen/song.h"
#include "programs/nivale-gen/xm_writer.h"

namespace {

using gen::XmCell;
using gen::XmInstrument;
using gen::XmPattern;
using gen::XmSong;

// A libxmp context holding one module, freed at the end of the scope.
class Loaded {
public:
    // The module information is filled only after a successful load. Until then info_.mod is null,
    // so callers must check that rc() is 0 before using mod() or event().
    explicit Loaded(const std::vector<uint8_t>& bytes) : ctx_(xmp_create_context()) {
        std::vector<uint8_t> copy = bytes;
        rc_ = xmp_load_module_from_memory(ctx_, copy.data(), long(copy.size()));
        if (rc_ == 0) xmp_get_module_info(ctx_, &info_);
    }
    explicit Loaded(const char* path) : ctx_(xmp_create_context()) {
        rc_ = xmp_load_module(ctx_, const_cast<char*>(path));
        if (rc_ == 0) xmp_get_module_info(ctx_, &info_);
    }
    // Only a module that loaded is released, but the context was created either way and is freed
    // either way.
    ~Loaded() {
        if (rc_ == 0) xmp_release_module(ctx_);
        xmp_free_context(ctx_);
    }
    int rc() const { return rc_; }
    const xmp_module& mod() const { return *info_.mod; }
    xmp_context ctx() const { return ctx_; }
    // Goes from order to pattern number, from there to the track the channel uses, and then to the
    // row. In the small song order 0 holds pattern 1, so event(0, 1, 2) reads row 1 of the second
    // pattern. Nothing checks the ranges; the caller must stay inside the module.
    const xmp_event& event(int order, int row, int channel) const {
        const xmp_module& m = mod();
        return m.xxt[m.xxp[m.xxo[order]]->index[channel]]->event[row];
    }

private:
    xmp_context ctx_;
    int rc_ = -1;
    xmp_module_info info_{};
};

XmInstrument ramp_instrument(const char* name, bool wide, int n, int loop_start, int loop_length) {
    XmInstrument in;
    in.name = name;
    in.wide = wide;
    // Starts at -15000 and climbs by 3001, so ten values end at 12009. The step is no multiple of
    // 256, which makes the low bytes differ too. At most 16 values fit: the next would be 33016,
    // past the 16-bit limit.
    for (int i = 0; i < n; ++i) in.sample.push_back(int16_t(i * 3001 - 15000));
    in.loop_start = loop_start;
    in.loop_length = loop_length;
    return in;
}

// A valid song that the rejection test spoils one field at a time, so it must itself be accepted
// by write_xm. Its two patterns differ in length and content, and the orders start with the
// second, so mixing up orders and patterns shows.
XmSong small_song() {
    XmSong s;
    s.name = "probe";
    s.channels = 3;
    s.speed = 5;
    s.bpm = 140;
    // Rows first, then channels; the width must equal s.channels or the writer refuses the song.
    XmPattern p(4, 3);
    p.at(0, 0) = XmCell{49, 1, 0x50, 0x0C, 0x20};  // every field: written unpacked
    p.at(1, 1) = XmCell{97, 0, 0, 0, 0};           // key off alone
    p.at(2, 0) = XmCell{1, 2, 0, 0, 0};            // lowest note, second instrument
    p.at(3, 2) = XmCell{0, 0, 0x30, 0, 0x37};      // volume and an arpeggio (effect 0)
    s.patterns.push_back(p);
    XmPattern q(2, 3);
    q.at(1, 2) = XmCell{96, 1, 0, 0x0F, 0x03};
    s.patterns.push_back(q);
    s.orders = {1, 0, 1};
    XmInstrument a = ramp_instrument("looped", false, 10, 2, 6);
    a.envelope = {{0, 64}, {10, 20}, {30, 0}};
    a.sustain_point = 1;
    a.relative_note = -5;
    a.finetune = -16;
    s.instruments = {a, ramp_instrument("wide", true, 7, 0, 0)};
    return s;
}

TEST(XmWriter, ReadsBackThroughLibxmp) {
    const XmSong song = small_song();
    Loaded xm(gen::write_xm(song));
    ASSERT_EQ(xm.rc(), 0);
    const xmp_module& m = xm.mod();
    EXPECT_STREQ(m.name, "probe");
    EXPECT_EQ(m.chn, 3);
    EXPECT_EQ(m.len, 3);
    EXPECT_EQ(m.spd, 5);
    EXPECT_EQ(m.bpm, 140);
    EXPECT_EQ(m.ins, 2);
    EXPECT_EQ(m.xxo[0], 1);
    EXPECT_EQ(m.xxo[1], 0);

    // libxmp counts XM notes from C-0 = 13 and the volume column from 1.
    struct Case {
        // Order 1 plays the first pattern. The volume column holds 0x10 for volume 0, so 0x50 is
        // volume 64 and reads back as 65, and 0x30 is 32 and reads back as 33. Zero means the
        // column was empty.
        int order, row, channel, note, ins, vol, fxt, fxp;
    } cases[] = {
        {1, 0, 0, 49 + 12, 1, 65, 0x0C, 0x20},
        {1, 0, 1, 0, 0, 0, 0, 0},
        {1, 1, 1, XMP_KEY_OFF, 0, 0, 0, 0},
        {1, 2, 0, 1 + 12, 2, 0, 0, 0},
        {1, 3, 2, 0, 0, 33, 0, 0x37},
        {0, 0, 2, 0, 0, 0, 0, 0},
        {0, 1, 2, 96 + 12, 1, 0, 0x0F, 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " row " << c.row << " channel " << c.channel);
        const xmp_event& e = xm.event(c.order, c.row, c.channel);
        EXPECT_EQ(e.note, c.note);
        EXPECT_EQ(e.ins, c.ins);
        EXPECT_EQ(e.vol, c.vol);
        EXPECT_EQ(e.fxt, c.fxt);
        EXPECT_EQ(e.fxp, c.fxp);
    }

    // Samples: the delta coding decodes to what was written, 8-bit as the
    // top byte of each value.
    const xmp_sample& s8 = m.xxs[m.xxi[0].sub[0].sid];
    EXPECT_EQ(s8.len, 10);
    EXPECT_EQ(s8.lps, 2);
    // The loop end is one past the last looped value: start 2 plus length 6.
    EXPECT_EQ(s8.lpe, 8);
    EXPECT_TRUE(s8.flg & XMP_SAMPLE_LOOP);
    EXPECT_FALSE(s8.flg & XMP_SAMPLE_16BIT);
    // Compares up to the loop end, the first 8 of the 10 values. The shift rounds down, so the
    // first value, -15000, is expected as -59.
    for (int i = 0; i < s8.lpe; ++i)
        EXPECT_EQ(reinterpret_cast<const int8_t*>(s8.data)[i], song.instruments[0].sample[size_t(i)] >> 8) << i;
    const xmp_sample& s16 = m.xxs[m.xxi[1].sub[0].sid];
    // Counted in values, not bytes: seven 16-bit values occupy 14 bytes.
    EXPECT_EQ(s16.len, 7);
    EXPECT_TRUE(s16.flg & XMP_SAMPLE_16BIT);
    EXPECT_FALSE(s16.flg & XMP_SAMPLE_LOOP);
    for (int i = 0; i < s16.len; ++i)
        EXPECT_EQ(reinterpret_cast<const int16_t*>(s16.data)[i], song.instruments[1].sample[size_t(i)]) << i;

    // Instrument settings.
    EXPECT_STREQ(m.xxi[0].name, "looped");
    EXPECT_EQ(m.xxi[0].sub[0].xpo, -5);
    EXPECT_EQ(m.xxi[0].aei.npt, 3);
    EXPECT_EQ(m.xxi[0].aei.sus, 1);
    EXPECT_TRUE(m.xxi[0].aei.flg & XMP_ENVELOPE_ON);
    EXPECT_TRUE(m.xxi[0].aei.flg & XMP_ENVELOPE_SUS);
    EXPECT_EQ(m.xxi[0].aei.data[2], 10);  // second point: tick, value
    EXPECT_EQ(m.xxi[0].aei.data[3], 20);
    EXPECT_FALSE(m.xxi[1].aei.flg & XMP_ENVELOPE_ON);
}

TEST(XmWriter, RejectsSongsTheFormatCannotHold) {
    // Each row breaks one rule of the small song. For example a loop from 2 with length 9 would
    // end at 11, past the 10 values, and order 2 is one past the patterns 0 and 1.
    struct Case {
        const char* what;
        void (*spoil)(XmSong&);
    } cases[] = {
        {"no orders", [](XmSong& s) { s.orders.clear(); }},
        {"257 orders", [](XmSong& s) { s.orders.assign(257, 0); }},
        {"order past the patterns", [](XmSong& s) { s.orders.push_back(2); }},
        {"33 channels", [](XmSong& s) { s.channels = 33; }},
        {"pattern of another width", [](XmSong& s) { s.patterns[0] = XmPattern(4, 2); }},
        {"pattern of 257 rows", [](XmSong& s) { s.patterns[0] = XmPattern(257, 3); }},
        {"loop past the end", [](XmSong& s) { s.instruments[0].loop_length = 9; }},
        {"negative loop", [](XmSong& s) { s.instruments[0].loop_start = -1; }},
        {"13 envelope points", [](XmSong& s) { s.instruments[0].envelope.assign(13, {0, 0}); }},
    };
    for (const Case& c : cases) {
        // A fresh song for each row, so that an earlier fault cannot cause a later refusal.
        XmSong s = small_song();
        c.spoil(s);
        EXPECT_THROW(gen::write_xm(s), std::invalid_argument) << c.what;
    }
}

// ---------------------------------------------------------------- the song

TEST(ProductionSong, HasMelodyBassAndDrumsOverSixteenOrders) {
    Loaded xm(PRODUCTION_DIR "/nivale.xm");
    ASSERT_EQ(xm.rc(), 0);
    const xmp_module& m = xm.mod();
    EXPECT_GE(m.len, 16);
    EXPECT_EQ(m.spd, gen::kSongSpeed);
    EXPECT_EQ(m.bpm, gen::kSongBpm);
    // Every instrument plays somewhere, and each one named below exists.
    std::set<int> played;
    // Walks the orders rather than the patterns, so an instrument used only in a pattern that no
    // order plays does not count as played. Instrument numbers in events start at 1, and 0 means
    // none.
    for (int o = 0; o < m.len; ++o)
        for (int r = 0; r < m.xxp[m.xxo[o]]->rows; ++r)
            for (int c = 0; c < m.chn; ++c)
                if (int ins = xm.event(o, r, c).ins) played.insert(ins);
    EXPECT_EQ(int(played.size()), m.ins);
    std::set<std::string> names;
    for (int i = 0; i < m.ins; ++i) names.insert(m.xxi[i].name);
    for (const char* want : {"lead", "bass", "kick", "snare", "hat"}) EXPECT_TRUE(names.count(want)) << want;
    // The lead carries the melody from order 6 on: at least 8 notes a pattern.
    int lead_notes = 0;
    // Reads channel 0 of the pattern at order 6, which must have at least 64 rows.
    for (int r = 0; r < 64; ++r) lead_notes += xm.event(6, r, 0).note != 0;
    EXPECT_GE(lead_notes, 8);
}

// Plays one pass: about two minutes, and no order is silent.
TEST(ProductionSong, PlaysAboutTwoMinutesWithSoundInEveryOrder) {
    Loaded xm(PRODUCTION_DIR "/nivale.xm");
    ASSERT_EQ(xm.rc(), 0);
    // Format 0 gives signed 16-bit stereo, which the sizes below rely on.
    ASSERT_EQ(xmp_start_player(xm.ctx(), 44100, 0), 0);
    std::vector<int> peak(size_t(xm.mod().len), 0);
    uint64_t samples = 0;
    xmp_frame_info fi{};
    while (xmp_play_frame(xm.ctx()) == 0) {
        xmp_get_frame_info(xm.ctx(), &fi);
        // The count rises when the song starts over. Leaving before that frame is added keeps the
        // length and the peaks to a single pass.
        if (fi.loop_count > 0) break;
        const auto* s = static_cast<const int16_t*>(fi.buffer);
        // The buffer size is in bytes: a half of it counts single values, a quarter counts left
        // and right pairs. A buffer of 3528 bytes holds 1764 values, or 882 pairs, which last 20
        // ms. Widening to int before abs keeps -32768 from being a special case.
        for (int i = 0; i < fi.buffer_size / 2; ++i)
            peak[size_t(fi.pos)] = std::max(peak[size_t(fi.pos)], std::abs(int(s[i])));
        samples += uint64_t(fi.buffer_size / 4);
    }
    // Playing has to end before the destructor of xm releases the module.
    xmp_end_player(xm.ctx());
    const double seconds = double(samples) / 44100;
    EXPECT_GT(seconds, 110);
    EXPECT_LT(seconds, 140);
    // An order the player never reached keeps its peak of 0 and fails here as well.
    for (size_t o = 0; o < peak.size(); ++o) EXPECT_GT(peak[o], 2000) << "order " << o;
}

}  // namespace
