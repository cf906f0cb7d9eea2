// Music: the player's order/row timeline (checked by
// rendering a generated module, not by waiting), its error texts, and the
// music layer's error report and start/stop rules.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/platform.h"
#include "kit/module_player.h"
#include "programs/nivale-gen/xm_writer.h"
#include "tests/support/note_song.h"
#include "tests/support/engine_errors.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_support.h"

namespace {

namespace music = kit::music;

class ModuleFile : public ::testing::Test {
protected:
    void SetUp() override { dir = x11test::make_temp_dir(); }
    void TearDown() override { x11test::remove_tree(dir); }
    std::string write_module(const std::string& name, const x11test::Bytes& bytes) {
        x11test::write_file(dir + "/" + name, bytes);
        return dir + "/" + name;
    }
    std::string dir;
};

// 6 orders of 8-row patterns at speed 3, 125 BPM: one row is 3 ticks of
// 882 samples at 44100 Hz.
constexpr int kRate = 44100;
constexpr int kRowFrames = 3 * 882;
const x11test::Song kSong{6, 2, 8, 3, 125};
constexpr int kSongRows = 6 * 8;

TEST_F(ModuleFile, RendererReportsTheOrderAndRowOfItsFirstSample) {
    music::ModuleRenderer r(write_module("song.xm", x11test::xm_bytes(kSong)).c_str(), kRate, true);
    ASSERT_TRUE(r.ok()) << music::error_message(music::last_error());
    // Blocks of an odd size start anywhere inside ticks and rows; the song
    // is played well past its loop.
    std::vector<int16_t> buf(2 * 1013);
    for (uint64_t first = 0; first < uint64_t(kRowFrames) * kSongRows * 5 / 2; first += 1013) {
        music::PlayStatus st;
        ASSERT_EQ(r.render(buf.data(), 1013, &st), 1013);
        const uint64_t row_index = (first / kRowFrames) % kSongRows;
        ASSERT_EQ(st.position, row_index / 8) << "frame " << first;
        ASSERT_EQ(st.row, row_index % 8) << "frame " << first;
        ASSERT_EQ(st.pattern, (row_index / 8) % 2) << "frame " << first;
    }
    EXPECT_FALSE(r.ended());
}

TEST_F(ModuleFile, RendererSeeksToAnOrderAndRow) {
    struct Case {
        unsigned position, row;
        bool ok;
    };
    // Forwards, backwards, the first row, the last order's last row, and
    // positions past the song's end (refused, playing on from where it was).
    const Case cases[] = {{3, 5, true}, {1, 0, true}, {0, 0, true}, {5, 7, true}, {2, 3, true},
                          {6, 0, false}, {1000, 0, false}};
    music::ModuleRenderer r(write_module("song.xm", x11test::xm_bytes(kSong)).c_str(), kRate, true);
    ASSERT_TRUE(r.ok());
    std::vector<int16_t> buf(2 * kRowFrames);
    music::PlayStatus st;
    r.render(buf.data(), kRowFrames / 2, &st);  // leave a row half played
    unsigned expect_position = 0, expect_row = 1;  // ignored: the first case seeks
    for (const Case& c : cases) {
        EXPECT_EQ(r.seek(c.position, c.row), c.ok) << c.position << "," << c.row;
        if (c.ok) expect_position = c.position, expect_row = c.row;
        ASSERT_EQ(r.render(buf.data(), kRowFrames, &st), kRowFrames);
        EXPECT_EQ(st.position, expect_position) << c.position << "," << c.row;
        EXPECT_EQ(st.row, expect_row) << c.position << "," << c.row;
        if (expect_row == 7) expect_position = (expect_position + 1) % 6;
        expect_row = (expect_row + 1) % 8;
    }
}

TEST_F(ModuleFile, RendererWithoutLoopEndsWithTheSong) {
    music::ModuleRenderer r(write_module("song.xm", x11test::xm_bytes(kSong)).c_str(), kRate, false);
    ASSERT_TRUE(r.ok());
    const int song_frames = kRowFrames * kSongRows;
    std::vector<int16_t> buf(2 * (song_frames + 5000), 1);
    EXPECT_EQ(r.render(buf.data(), song_frames + 5000), song_frames);
    EXPECT_TRUE(r.ended());
    for (size_t i = 2 * size_t(song_frames); i < buf.size(); ++i) ASSERT_EQ(buf[i], 0) << i;
    EXPECT_EQ(r.render(buf.data(), 100), 0);
    EXPECT_EQ(r.rendered(), uint64_t(song_frames) + 5100);
}

TEST_F(ModuleFile, LoadErrorsNameTheFileAndTheCause) {
    const std::string garbage = write_module("garbage.xm", x11test::Bytes(4000, 0x5A));
    const std::string empty = write_module("empty.xm", {});
    const std::string cut = write_module("cut.xm", [] {
        x11test::Bytes b = x11test::xm_bytes(kSong);
        b.resize(100);
        return b;
    }());
    const std::string fifo = dir + "/fifo.xm", zero = dir + "/zero.xm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no writer: opening it must not wait
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);  // endless: it must not be read
    const struct {
        std::string path, message;
    } cases[] = {
        {dir + "/missing.xm", "cannot load module '" + dir + "/missing.xm': No such file or directory"},
        {dir, "cannot load module '" + dir + "': is a directory"},
        {fifo, "cannot load module '" + fifo + "': is not a regular file"},
        {zero, "cannot load module '" + zero + "': is not a regular file"},
        {empty, "cannot load module '" + empty + "': the file is empty"},
        {garbage, "cannot load module '" + garbage + "': not a module format the player knows"},
    };
    for (const auto& c : cases) {
        music::ModuleRenderer r(c.path.c_str(), kRate, true);
        EXPECT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(std::string(music::error_message(music::last_error())), c.message);
    }
    // A truncated module fails with a message naming the file; libxmp decides
    // whether it calls it damaged or unknown.
    music::ModuleRenderer r(cut.c_str(), kRate, true);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(std::string(music::error_message(music::last_error())).rfind("cannot load module '" + cut + "': ", 0),
              0u);
}

TEST_F(ModuleFile, MusicLayerReportsAMissingModule) {
    const std::string path = dir + "/nivale.xm";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    KESTRIN_EXPECT_ENGINE_REPORT(MUSIC_init(path.c_str()), 1,
                                 " MIDAS error: cannot load module '" + path + "': No such file or directory\n");
    // The player was shut down on the way: it opens again.
    EXPECT_EQ(MUSIC_init(nullptr), 1);
    EXPECT_EQ(MUSIC_done(), 1);
}

TEST_F(ModuleFile, MusicLayerStartsPlaysAndStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = write_module("nivale.xm", x11test::xm_bytes(kSong));
    // Done before play stops nothing that was not started; done twice is harmless.
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            MUSIC_init(path.c_str());
            MUSIC_done();
            MUSIC_done();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            MUSIC_init(path.c_str());
            MUSIC_play();
            const int scene = MUSIC_sync();  // the song has just started
            MUSIC_done();
            std::exit(scene == 0 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

// The music layer answers the music values at the place MUSIC_sync found
// heard: on the known song (a row of 4 ticks of 882 samples) the beat tells
// the tick and its part, and the notes, volumes and global volume asked
// after the same sync are exactly those of that place, however late the
// output is. The exit status: 0 when every answer agreed.
int play_known_song(const std::string& path) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    MUSIC_init(path.c_str());
    MUSIC_play();
    // Channel 1's notes (tick), channel 2 sounding from tick 8 to 23, the
    // global volume halved from tick 40.
    const int notes1[] = {0, 16, 32, 50};
    int seen = 0, failures = 0;
    for (int i = 0; i < 3000 && failures == 0; ++i) {
        usleep(2000);
        MUSIC_sync();
        const double ticks = MUSIC_query(MusicQuery{MusicQuery::kBeat, 0, 0, 0, 0}) * 4;
        const int tick = int(ticks);
        int last = -1;
        for (int n : notes1)
            if (n <= tick) last = n;
        const double since = MUSIC_query(MusicQuery{MusicQuery::kSinceNote, 1, 0, 0, 0});
        const double want = last < 0 ? -1 : (ticks - last) * 882 / 44100.0;
        const double v2 = MUSIC_query(MusicQuery{MusicQuery::kVolume, 2, 0, 0, 0});
        const double g = MUSIC_query(MusicQuery{MusicQuery::kGlobal, 0, 0, 0, 0});
        if (g == 0 && since < 0) continue;  // nothing heard yet: the output has not started
        if (std::abs(since - want) > 1e-6 || v2 != ((tick >= 8 && tick < 24) ? 1 : 0) || g != (tick >= 40 ? 0.5 : 1)) {
            std::fprintf(stderr, "tick %.4f: since %.6f (want %.6f), volume %.3f, global %.3f\n", ticks, since, want, v2,
                         g);
            ++failures;
        }
        if (tick > 0) ++seen;
        if (tick >= 60) break;  // near the end of the song's one pattern
    }
    MUSIC_done();
    if (seen < 20) std::fprintf(stderr, "only %d answers while the song played\n", seen);
    return failures == 0 && seen >= 20 ? 0 : 2;
}

TEST_F(ModuleFile, MusicLayerAnswersAtThePlaceBeingHeard) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = write_module("nivale.xm", gen::write_xm(xmtest::note_song()));
    EXPECT_EXIT(std::exit(play_known_song(path)), testing::ExitedWithCode(0), "");
}

TEST(MusicOutput, WithoutAnAudioDeviceFallsBackToSilenceAndSaysSoOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
            music::startup();
            const bool ok = music::init() && music::silent_output() && music::close();
            music::startup();
            const bool again = music::init() && music::close();  // no second notice
            std::exit(ok && again ? 0 : 2);
        },
        testing::ExitedWithCode(0), "^module player: no audio device \\([^\n]*\\); playing silently\n$");
}

}  // namespace
