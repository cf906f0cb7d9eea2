// kestrin-xm run as a program: its timeline and render give what the player
// gives, and bad calls or modules end with the right status and reason.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"
#include "tests/xm/test_modules.h"
#include "tests/xm/xmp_reference.h"

namespace {

// Finds the module by name in the shared list and returns it as XM file bytes, or an empty vector
// when the list has no such name.
std::vector<uint8_t> speed_tempo_module() {
    for (const xmtest::TestModule& m : xmtest::test_modules())
        if (m.name == "speed_tempo") return gen::write_xm(m.song);
    return {};
}

// Runs the tool on a module file and renders the same bytes in this process for the same 5
// seconds; the two lists of row starts must agree exactly.
TEST(KestrinXmTool, TimelineListsTheRowStartsOfThePlayer) {
    tt::TempDir dir;
    const std::vector<uint8_t> module = speed_tempo_module();
    tt::write(dir / "song.xm", module);
    const tt::Result r = tt::run(KESTRIN_XM, {"timeline", dir / "song.xm", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string error;
    const xmtest::Render own = xmtest::render_own(module, 5 * xmtest::kRate, error);
    std::ostringstream expected;
    // The tool's line format, one per row start: sample position, order and row, separated by
    // single spaces.
    for (const xmtest::RowStart& s : own.timeline) expected << s.sample << ' ' << s.order << ' ' << s.row << '\n';
    EXPECT_EQ(r.out, expected.str());
}

TEST(KestrinXmTool, RenderWritesTheMusicAsWav) {
    tt::TempDir dir;
    const std::vector<uint8_t> module = speed_tempo_module();
    tt::write(dir / "song.xm", module);
    const tt::Result r = tt::run(KESTRIN_XM, {"render", dir / "song.xm", dir / "out.wav", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const tt::Bytes wav = tt::read(dir / "out.wav");
    const size_t frames = 2 * xmtest::kRate;
    // A 44-byte header, then 4 bytes per frame: two channels of 16-bit samples. This also guards
    // the fixed offsets read below.
    ASSERT_EQ(wav.size(), 44 + frames * 4);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(wav[22], 2);                                       // channels
    // WAV numbers are little-endian: 44100 is 0xAC44, stored as 0x44, 0xAC, 0x00, and 68 + 172 *
    // 256 = 44100.
    EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, 44100);  // rate
    EXPECT_EQ(wav[34], 16);                                      // bits
    std::string error;
    const xmtest::Render own = xmtest::render_own(module, frames, error);
    std::vector<int16_t> pcm(frames * 2);
    // Copied rather than cast, as a byte buffer may not be read through an int16_t pointer. The
    // comparison takes the host to be little-endian like the file.
    std::memcpy(pcm.data(), wav.data() + 44, frames * 4);
    EXPECT_EQ(pcm, own.pcm);
}

// Pins the exit statuses: 0 for help, 2 for a command line that cannot be used, 1 for a module or
// output file that fails.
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
        {{"timeline", dir / "song.xm", "soon"}, 2, "bad SECONDS"},
        {{"render", dir / "song.xm"}, 2, "usage"},
        {{"timeline", dir / "text.xm"}, 1, "not an extended module"},
        {{"render", dir / "text.xm", dir / "out.wav"}, 1, "not an extended module"},
        {{"timeline", dir / "missing.xm"}, 1, "missing.xm"},
        {{"render", dir / "song.xm", dir / "no/such/folder/out.wav", "1"}, 1, "out.wav"},
    };
    for (const Case& c : cases) {
        const tt::Result r = tt::run(KESTRIN_XM, c.args);
        // The call without arguments has no args[0], so it gets a label of its own.
        const std::string call = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << call;
        // Help is expected on standard output and the reasons for failure on standard error, so
        // the stream searched follows from the expected status.
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.says), std::string::npos) << call << ": " << r.err;
    }
    // The render of text.xm names this file as its output, so a refused module must not leave a
    // WAV behind.
    EXPECT_FALSE(tt::exists(dir / "out.wav"));
}

}  // namespace
