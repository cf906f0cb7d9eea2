// kestrin-xm run as a program: its timeline and render give what the player
// gives, and bad calls or modules end with the right status and reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"
#include "tests/support/note_song.h"
#include "tests/kit/xm/test_modules.h"
#include "tests/kit/xm/xmp_reference.h"

namespace {

// Generous bounds for a run that must end at once and small: a refusal
// reads nothing, so no waiting and no memory beyond the program's own.
constexpr double kTimeLimit = 60;
constexpr long kMemoryLimitKb = 256 * 1024;

std::vector<uint8_t> speed_tempo_module() {
    for (const xmtest::TestModule& m : xmtest::test_modules())
        if (m.name == "speed_tempo") return gen::write_xm(m.song);
    return {};
}

TEST(KestrinXmTool, TimelineListsTheRowStartsOfThePlayer) {
    tt::TempDir dir;
    const std::vector<uint8_t> module = speed_tempo_module();
    tt::write(dir / "song.xm", module);
    const tt::Result r = tt::run(KESTRIN_XM, {"timeline", dir / "song.xm", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string error;
    const xmtest::Render own = xmtest::render_own(module, 5 * xmtest::kRate, error);
    std::ostringstream expected;
    for (const xmtest::RowStart& s : own.timeline) expected << s.sample << ' ' << s.order << ' ' << s.row << '\n';
    EXPECT_EQ(r.out, expected.str());
}

// The known song's channels and instruments, with the rows each starts a
// note on: a tone portamento (channel 2, row 3) and a key off start none,
// a delayed note counts at its row, a note without an instrument keeps the
// channel's.
TEST(KestrinXmTool, NotesListsTheChannelsAndInstrumentsAndTheirRows) {
    tt::TempDir dir;
    gen::XmSong song = xmtest::note_song();
    song.patterns[0].at(14, 1) = gen::XmCell{40, 0, 0, 0, 0};  // channel 2 goes on with the bass
    tt::write(dir / "song.xm", gen::write_xm(song));
    const tt::Result r = tt::run(KESTRIN_XM, {"notes", dir / "song.xm"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "2 channels, 2 instruments, 6 notes on the first pass\n"
              "channel 1: 4 notes: 0:0 0:4 0:8 0:12\n"
              "channel 2: 2 notes: 0:2 0:14\n"
              "instrument 1 'kick': 3 notes, channel 1: 0:0 0:8 0:12\n"
              "instrument 2 'bass': 3 notes, channels 1,2: 0:2 0:4 0:14\n");
    EXPECT_EQ(tt::run(KESTRIN_XM, {"notes", dir / "missing.xm"}).status, 1);
}

TEST(KestrinXmTool, RenderWritesTheMusicAsWav) {
    tt::TempDir dir;
    const std::vector<uint8_t> module = speed_tempo_module();
    tt::write(dir / "song.xm", module);
    const tt::Result r = tt::run(KESTRIN_XM, {"render", dir / "song.xm", dir / "out.wav", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const tt::Bytes wav = tt::read(dir / "out.wav");
    const size_t frames = 2 * xmtest::kRate;
    ASSERT_EQ(wav.size(), 44 + frames * 4);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(wav[22], 2);                                       // channels
    EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, 44100);  // rate
    EXPECT_EQ(wav[34], 16);                                      // bits
    std::string error;
    const xmtest::Render own = xmtest::render_own(module, frames, error);
    std::vector<int16_t> pcm(frames * 2);
    std::memcpy(pcm.data(), wav.data() + 44, frames * 4);
    EXPECT_EQ(pcm, own.pcm);
}

TEST(KestrinXmTool, BadCallsAndModules) {
    tt::TempDir dir;
    tt::write(dir / "text.xm", std::string("not a module at all"));
    tt::write(dir / "song.xm", speed_tempo_module());
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;  // in standard output (status 0) or error
    };
    const Case cases[] = {
        {{"--help"}, 0, "kestrin-xm timeline MODULE"},
        {{}, 2, "usage"},
        {{"play", dir / "song.xm"}, 2, "usage"},
        {{"timeline", dir / "song.xm", "soon"}, 2, "SECONDS wants a number of seconds 0 ... 86400, not \"soon\""},
        {{"render", dir / "song.xm", dir / "out.wav", "1e309"}, 2, "SECONDS wants a number of seconds 0 ... 86400"},
        {{"render", dir / "song.xm"}, 2, "usage"},
        {{"timeline", dir / "text.xm"}, 1, "not an extended module"},
        {{"render", dir / "text.xm", dir / "out.wav"}, 1, "not an extended module"},
        {{"timeline", dir / "missing.xm"}, 1, "missing.xm"},
        {{"render", dir / "song.xm", dir / "no/such/folder/out.wav", "1"}, 1, "out.wav"},
    };
    for (const Case& c : cases) {
        const tt::Result r = tt::run(KESTRIN_XM, c.args);
        const std::string call = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << call;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.says), std::string::npos) << call << ": " << r.err;
    }
    EXPECT_FALSE(tt::exists(dir / "out.wav"));
}

// A song that is not a regular file ends either command at once with the
// reason, whatever it is, and an earlier output stays as it was.
TEST(KestrinXmTool, SongsThatAreNotFilesAreRefused) {
    tt::TempDir dir;
    tt::write(dir / "out.wav", std::string("an earlier render"));
    struct Song {
        std::string what, path, says;
    };
    std::vector<Song> songs = {{"/dev/zero itself", "/dev/zero", "/dev/zero: is not a regular file"}};
    int n = 0;
    for (const tt::SpecialFile& special : tt::special_files()) {
        const std::string path = dir / ("song" + std::to_string(n++) + ".xm");
        special.make(path);
        songs.push_back({special.what, path, path + ": " + special.says});
    }
    for (const Song& song : songs)
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"timeline", song.path, "1"}, {"render", song.path, dir / "out.wav", "1"}}) {
            SCOPED_TRACE(song.what + ", " + args[0]);
            tt::Usage usage;
            const tt::Result r = tt::run_bounded(KESTRIN_XM, args, "", kTimeLimit, &usage);
            EXPECT_FALSE(usage.timed_out);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "kestrin-xm: " + song.says + "\n");
            EXPECT_LT(usage.peak_rss_kb, kMemoryLimitKb);
        }
    EXPECT_EQ(tt::read(dir / "out.wav"), tt::Bytes({'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'r', 'e', 'n',
                                                    'd', 'e', 'r'}));
}

// The render's output naming its own song, by any name, is refused before
// anything is written: the song keeps its bytes and no file is added.
TEST(KestrinXmTool, RenderNeverWritesOverItsSong) {
    tt::TempDir dir;
    const std::vector<uint8_t> module = speed_tempo_module();
    tt::write(dir / "song.xm", module);
    std::filesystem::create_symlink("song.xm", dir / "link.xm");
    std::filesystem::create_hard_link(dir / "song.xm", dir / "hard.xm");
    const std::vector<std::string> files = tt::list_dir(dir.path());
    struct Case {
        std::string out;  // as given, the command run in the song's folder
        std::string input;
    };
    const Case cases[] = {
        {"song.xm", "song.xm"},
        {"./song.xm", "song.xm"},
        {dir / "song.xm", "song.xm"},
        {"link.xm", "song.xm"},
        {"hard.xm", "song.xm"},
        {"song.xm", "link.xm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.out);
        const tt::Result r = tt::run(KESTRIN_XM, {"render", c.input, c.out, "1"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kestrin-xm: " + c.out + ": is an input of this run (" + c.input + ")\n");
        EXPECT_EQ(tt::read(dir / "song.xm"), module);
        EXPECT_EQ(tt::list_dir(dir.path()), files);
    }
}

// A long render streams to its file: its peak memory is a short render's,
// not a copy of the music (30 minutes are 300 MB of samples), and its
// start is the short render's music.
TEST(KestrinXmTool, LongRenderStreamsWithFlatMemory) {
    tt::TempDir dir;
    tt::write(dir / "song.xm", speed_tempo_module());
    tt::Usage short_use, long_use;
    const tt::Result s = tt::run_bounded(KESTRIN_XM, {"render", dir / "song.xm", dir / "short.wav", "2"}, "", 600,
                                         &short_use);
    ASSERT_EQ(s.status, 0) << s.err;
    const tt::Result l = tt::run_bounded(KESTRIN_XM, {"render", dir / "song.xm", dir / "long.wav", "1800"}, "", 600,
                                         &long_use);
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_LT(long_use.peak_rss_kb, short_use.peak_rss_kb + 32 * 1024)
        << "short " << short_use.peak_rss_kb << " kB, long " << long_use.peak_rss_kb << " kB";
    const tt::Bytes head = tt::read(dir / "short.wav");
    ASSERT_EQ(std::filesystem::file_size(dir / "long.wav"), 44u + 1800u * 44100 * 4);
    FILE* f = std::fopen((dir / "long.wav").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    tt::Bytes start(head.size());
    ASSERT_EQ(std::fread(start.data(), 1, start.size(), f), start.size());
    std::fclose(f);
    EXPECT_TRUE(std::equal(head.begin() + 44, head.end(), start.begin() + 44));
    EXPECT_EQ(tt::list_dir(dir.path()), (std::vector<std::string>{"long.wav", "short.wav", "song.xm"}));
}

// SIGINT or SIGTERM during a render, as soon as its temporary file is there
// or once it holds music, leaves the earlier file as it was and no
// temporary file.
TEST(KestrinXmTool, InterruptedRenderLeavesTheEarlierFile) {
    struct Case {
        int sig;
        uintmax_t after_bytes;  // the temporary file's size when the signal is sent
    };
    const Case cases[] = {{SIGINT, 0}, {SIGTERM, 0}, {SIGINT, 20u << 20}, {SIGTERM, 20u << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + " after " + std::to_string(c.after_bytes) + " bytes");
        tt::TempDir dir;
        tt::write(dir / "song.xm", speed_tempo_module());
        tt::write(dir / "out.wav", std::string("earlier"));
        tt::Started render(KESTRIN_XM, {"render", "song.xm", "out.wav", "86400"}, dir.path());
        bool seen = false;
        for (int tries = 0; tries < 6000 && !seen; ++tries) {
            for (const std::string& name : tt::list_dir(dir.path())) {
                std::error_code ec;
                if (name.rfind(".out.wav.part-", 0) == 0 && std::filesystem::file_size(dir / name, ec) >= c.after_bytes)
                    seen = !ec;
            }
            if (!seen) usleep(10000);
        }
        ASSERT_TRUE(seen) << "no temporary file appeared";
        kill(render.pid(), c.sig);
        tt::Usage usage;
        const tt::Result r = render.wait(kTimeLimit, &usage);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "kestrin-xm: interrupted; out.wav not written\n");
        EXPECT_EQ(tt::read(dir / "out.wav"), tt::Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
        EXPECT_EQ(tt::list_dir(dir.path()), (std::vector<std::string>{"out.wav", "song.xm"}));
    }
}

}  // namespace
