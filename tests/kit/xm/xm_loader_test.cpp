// The XM loader: what it reads from a module, and the damaged or foreign
// files it refuses (each with a reason, never reading outside the file).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kit/xm/xm_module.h"
#include "programs/nivale-gen/xm_writer.h"

namespace {

using kestrin::xm::LoopType;
using kestrin::xm::Module;

// Builds the song that the tests below write out and damage. Their byte offsets rely on its shape:
// two patterns followed by two instruments. Three orders over two patterns keep the song length
// and the pattern count apart, so a loader that mixes up the two fields is noticed.
gen::XmSong small_song() {
    gen::XmSong s;
    s.name = "small";
    s.channels = 2;
    s.speed = 5;
    s.bpm = 140;
    s.restart = 1;
    s.linear = false;
    gen::XmPattern p(8, 2);
    // Cell fields run note, instrument, volume, effect, parameter. The three filled cells lie in
    // different rows and in both channels, so a wrong row stride shows up when they are read back.
    p.at(0, 0) = {49, 1, 0x30, 0xF, 0x04};
    p.at(3, 1) = {97, 0, 0, 0, 0};
    p.at(7, 1) = {0, 2, 0, 0xE, 0x62};
    s.patterns = {p, gen::XmPattern(4, 2)};
    s.orders = {0, 1, 0};
    gen::XmInstrument narrow;
    // Every value is a multiple of 256, so storing it in 8 bits loses nothing: 32512 is 127 * 256
    // and -32768 is -128 * 256.
    narrow.sample = {0, 256, -512, 1024, 32512, -32768};
    narrow.loop_start = 1;
    narrow.loop_length = 4;
    narrow.ping_pong = true;
    narrow.envelope = {{0, 64}, {10, 32}, {20, 0}};
    narrow.sustain_point = 1;
    narrow.fadeout = 300;
    gen::XmInstrument wide;
    wide.wide = true;
    // 1, -1 and 7 would vanish if only the high byte were kept, and 32767 and -32768 are the ends
    // of the 16-bit range.
    wide.sample = {1, -1, 32767, -32768, 7};
    wide.relative_note = -12;
    wide.finetune = -16;
    s.instruments = {narrow, wide};
    return s;
}

TEST(XmLoader, ReadsWhatTheWriterWrote) {
    const std::vector<uint8_t> bytes = gen::write_xm(small_song());
    Module m;
    std::string reason;
    ASSERT_TRUE(kestrin::xm::load_module(bytes.data(), bytes.size(), m, reason)) << reason;
    EXPECT_EQ(m.name, "small");
    EXPECT_EQ(m.channels, 2);
    EXPECT_EQ(m.speed, 5);
    EXPECT_EQ(m.tempo, 140);
    EXPECT_EQ(m.restart, 1);
    EXPECT_FALSE(m.linear_periods);
    EXPECT_EQ(m.orders, (std::vector<uint8_t>{0, 1, 0}));
    // This has to be an ASSERT: after a failed EXPECT the test would go on and index patterns that
    // are not there.
    ASSERT_EQ(m.patterns.size(), 2u);
    EXPECT_EQ(m.patterns[0].rows, 8);
    EXPECT_EQ(m.patterns[1].rows, 4);
    const auto& c = m.patterns[0].cells;
    EXPECT_EQ(c[0].note, 49);
    EXPECT_EQ(c[0].instrument, 1);
    EXPECT_EQ(c[0].volume, 0x30);
    EXPECT_EQ(c[0].effect, 0xF);
    EXPECT_EQ(c[0].param, 4);
    // Cells are stored row by row, so the index is row * channels + channel: row 3, channel 1 of
    // two channels is 3 * 2 + 1 = 7.
    EXPECT_EQ(c[3 * 2 + 1].note, 97);
    EXPECT_EQ(c[7 * 2 + 1].instrument, 2);
    EXPECT_EQ(c[7 * 2 + 1].param, 0x62);
    // Row 5 was never filled in, so its cell must come back empty.
    EXPECT_EQ(c[5 * 2].note, 0);

    ASSERT_EQ(m.instruments.size(), 2u);
    const auto& narrow = m.instruments[0];
    ASSERT_EQ(narrow.samples.size(), 1u);
    // 8-bit samples come out on a 16-bit scale; the loop end cuts the rest.
    const auto& ns = narrow.samples[0];
    EXPECT_EQ(ns.loop, LoopType::kPingPong);
    EXPECT_EQ(ns.loop_start, 1);
    // Loop start 1 plus loop length 4 gives 5, so the sixth value, -32768, is dropped.
    EXPECT_EQ(ns.length, 5);
    // Compares the first five entries only; the test makes no demand on anything the data holds
    // after them. Exact comparison is fine because a float holds every 16-bit integer exactly.
    EXPECT_EQ(std::vector<float>(ns.data.begin(), ns.data.begin() + 5),
              (std::vector<float>{0, 256, -512, 1024, 32512}));
    EXPECT_TRUE(narrow.volume_envelope.on);
    EXPECT_TRUE(narrow.volume_envelope.sustain_on);
    EXPECT_EQ(narrow.volume_envelope.count, 3);
    EXPECT_EQ(narrow.volume_envelope.points[1].tick, 10);
    EXPECT_EQ(narrow.volume_envelope.points[1].value, 32);
    EXPECT_EQ(narrow.fadeout, 300);
    const auto& ws = m.instruments[1].samples[0];
    EXPECT_EQ(ws.loop, LoopType::kNone);
    EXPECT_EQ(ws.length, 5);
    EXPECT_EQ(std::vector<float>(ws.data.begin(), ws.data.begin() + 5), (std::vector<float>{1, -1, 32767, -32768, 7}));
    EXPECT_EQ(ws.relative_note, -12);
    EXPECT_EQ(ws.finetune, -16);
}

TEST(XmLoader, RefusesEveryTruncation) {
    const std::vector<uint8_t> bytes = gen::write_xm(small_song());
    // Starts at the empty file and stops one byte short of the whole one. The last cut takes a
    // byte from the second instrument's sample data, so even that small loss must be refused.
    for (size_t size = 0; size < bytes.size(); ++size) {
        // A copy of exactly `size` bytes, so ASan sees any read past it.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(size));
        Module m;
        std::string reason;
        EXPECT_FALSE(kestrin::xm::load_module(cut.data(), cut.size(), m, reason)) << "size " << size;
        EXPECT_FALSE(reason.empty()) << "size " << size;
    }
}

// Overwrites two bytes in place, low byte first, the order XM files use: 257 becomes 01 01 and
// 0x0103 becomes 03 01. The caller must keep at + 1 inside the vector.
void put16(std::vector<uint8_t>& b, size_t at, unsigned v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Offsets in the small song's file.
constexpr size_t kFirstPattern = 60 + 276;
// Walks over both patterns, each a 9-byte header plus the packed size held at its bytes 7 and 8.
// It reads those sizes from the buffer it is given, so call it before damaging them; the table's
// entries work out the offset first and write afterwards.
size_t first_instrument(const std::vector<uint8_t>& b) {
    size_t at = kFirstPattern;
    for (int p = 0; p < 2; ++p) at += 9 + size_t(b[at + 7] | b[at + 8] << 8);
    return at;
}

// One way to spoil a good file. The function changes the bytes in place, and the reason is matched
// as a substring, so it needs only the words that tell this refusal from others.
struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* reason;  // a part of the reason given
};

// A speed of 0 in the header is played as 6, as the Linux programs' library
// plays it.
TEST(XmLoader, ASpeedOfZeroIsSix) {
    std::vector<uint8_t> bytes = gen::write_xm(small_song());
    // The song itself has speed 5, so a result of 6 can come only from the handling of zero.
    put16(bytes, 76, 0);
    Module m;
    std::string reason;
    ASSERT_TRUE(kestrin::xm::load_module(bytes.data(), bytes.size(), m, reason)) << reason;
    EXPECT_EQ(m.speed, 6);
}

TEST(XmLoader, RefusesDamagedHeaders) {
    // Counts are mostly set to zero or just past a limit, such as 65 channels or 17 samples. The
    // huge sizes also test the arithmetic: 0xFFFFFFF0 added to offset 336 wraps to 320 in 32 bits,
    // which would look like a place inside the file. Patterns are numbered from 0 in the reasons,
    // so "pattern 2" is the first one the song lacks, while instruments are numbered from 1.
    const std::vector<Damage> table = {
        {"another format", [](auto& b) { std::memcpy(b.data(), "Extended Modulo: ", 17); }, "not an extended module"},
        {"older version", [](auto& b) { put16(b, 58, 0x0103); }, "version"},
        {"header size too small", [](auto& b) { put32(b, 60, 100); }, "header size"},
        {"header size past the end", [](auto& b) { put32(b, 60, 0x7FFFFFF0); }, "ends inside its header"},
        {"no orders", [](auto& b) { put16(b, 64, 0); }, "song length"},
        {"too many orders", [](auto& b) { put16(b, 64, 257); }, "song length"},
        {"no channels", [](auto& b) { put16(b, 68, 0); }, "channel count"},
        {"too many channels", [](auto& b) { put16(b, 68, 65); }, "channel count"},
        {"too many patterns", [](auto& b) { put16(b, 70, 257); }, "pattern count"},
        {"too many instruments", [](auto& b) { put16(b, 72, 129); }, "instrument count"},
        {"speed above 31", [](auto& b) { put16(b, 76, 32); }, "speed 32"},
        {"tempo 0", [](auto& b) { put16(b, 78, 0); }, "tempo 0"},
        {"tempo above 255", [](auto& b) { put16(b, 78, 256); }, "tempo 256"},
        {"more patterns than there are", [](auto& b) { put16(b, 70, 200); }, "pattern 2"},
        {"pattern without rows", [](auto& b) { put16(b, kFirstPattern + 5, 0); }, "0 rows"},
        {"pattern of too many rows", [](auto& b) { put16(b, kFirstPattern + 5, 257); }, "257 rows"},
        {"unknown packing", [](auto& b) { b[kFirstPattern + 4] = 1; }, "packing"},
        {"pattern header too short", [](auto& b) { put32(b, kFirstPattern, 3); }, "too short"},
        {"packed data past the end", [](auto& b) { put16(b, kFirstPattern + 7, 0xFFFF); }, "data of pattern 0"},
        {"instrument header past the end", [](auto& b) { put32(b, first_instrument(b), 0xFFFFFFF0); },
         "header of instrument 1"},
        {"instrument header too short", [](auto& b) { put32(b, first_instrument(b), 4); }, "too short"},
        {"too many samples", [](auto& b) { put16(b, first_instrument(b) + 27, 17); }, "17 samples"},
        {"huge sample header", [](auto& b) { put32(b, first_instrument(b) + 29, 0x10000000); },
         "sample header size"},
        {"huge sample", [](auto& b) { put32(b, first_instrument(b) + 263, 0xFFFFFFF0); },
         "sample data of instrument 1"},
    };
    const std::vector<uint8_t> good = gen::write_xm(small_song());
    for (const Damage& d : table) {
        // Each entry damages its own copy, so exactly one fault is present at a time.
        std::vector<uint8_t> bytes = good;
        d.apply(bytes);
        Module m;
        std::string reason;
        EXPECT_FALSE(kestrin::xm::load_module(bytes.data(), bytes.size(), m, reason)) << d.what;
        // Checking the reason as well shows that the intended check refused the file, not a later
        // one that stumbled over the same damage.
        EXPECT_NE(reason.find(d.reason), std::string::npos) << d.what << ": " << reason;
    }
}

}  // namespace
