#include "programs/live/tweak_mode.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "programs/live/file_watch.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const char kScript[] =
    "b0.plg {\n"
    "k: constant(k=2.5);\n"
    "output: screen(pal=red,shade=10);\n"
    "o: oscilator(amp=k);\n"
    "}\n";

class Tweak : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestrin-tweak-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        script = (dir / "nivale.plg").string();
        save(kScript);
    }
    void TearDown() override { fs::remove_all(dir); }

    // An editor's save: a new file renamed over the script.
    void save(const std::string& text) const {
        const std::string temp = script + ".swp";
        std::ofstream(temp, std::ios::binary | std::ios::trunc) << text;
        fs::rename(temp, script);
    }
    std::string on_disk() const {
        std::ifstream in(script, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // `text` with its one `from` replaced by `to`.
    static std::string with(std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }

    // Nothing but the script in the folder: no temporary file left behind.
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }
    std::string changed_note() const { return script + " changed on disk; step again once it is saved"; }

    fs::path dir;
    std::string script;
};

TEST_F(Tweak, StepsAndUndoesItsOwnNumberKeepingAnEditorsSave) {
    // The quiet time holds back a step after another's save, not after the
    // tweak's own (steps and undos in quick succession).
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now() + 2h;
    TweakMode tweak(script, 1h, [&] { return now; });
    tweak.built(kScript);
    tweak.toggle(0);
    ASSERT_TRUE(tweak.on());
    tweak.choose(+1);  // k, then the shade
    std::string bytes;
    ASSERT_TRUE(tweak.nudge(+1, false, &bytes)) << tweak.text();
    const std::string first = with(kScript, "shade=10", "shade=11");
    now = std::chrono::system_clock::now();
    EXPECT_EQ(bytes, first);
    EXPECT_EQ(on_disk(), first);
    EXPECT_TRUE(tweak.own_write());

    const std::string saved = with(first, "pal=red", "pal=green");
    save(saved);
    // The file system stamps with a coarser clock, which can run a tick
    // ahead: a change time just past the clock is a moment ago all the same.
    struct stat st;
    ASSERT_EQ(stat(script.c_str(), &st), 0);
    now = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))) -
          1ms;
    EXPECT_FALSE(tweak.own_write()) << "an editor's save taken for the tweak's own";
    // Not stepped until the show runs the saved text and it has held still.
    EXPECT_FALSE(tweak.nudge(+1, true, &bytes));
    EXPECT_EQ(on_disk(), saved);
    tweak.built(saved);
    EXPECT_FALSE(tweak.nudge(+1, true, &bytes));
    EXPECT_NE(tweak.text().find(script + " changed on disk; step again once it is saved"), std::string::npos);
    EXPECT_EQ(on_disk(), saved);
    now += 2h;
    ASSERT_TRUE(tweak.nudge(+1, true, &bytes)) << tweak.text();
    EXPECT_EQ(on_disk(), with(saved, "shade=11", "shade=12"));
    EXPECT_EQ(bytes, on_disk());

    ASSERT_TRUE(tweak.undo(&bytes)) << tweak.text();
    EXPECT_EQ(on_disk(), saved);
    ASSERT_TRUE(tweak.undo(&bytes)) << tweak.text();
    EXPECT_EQ(on_disk(), with(saved, "shade=11", "shade=10"));
    EXPECT_FALSE(tweak.undo(&bytes));
    EXPECT_NE(tweak.text().find("nothing to undo"), std::string::npos) << tweak.text();
}

TEST_F(Tweak, RefusesAChangeWhoseNumberAnEditorMovedOrChanged) {
    TweakMode tweak(script);
    tweak.built(kScript);
    tweak.toggle(0);
    tweak.choose(+1);
    std::string bytes;
    ASSERT_TRUE(tweak.nudge(+1, false, &bytes)) << tweak.text();

    // A line put in above the shade before the list was made again: the
    // step is refused and the editor's text stays.
    const std::string moved = with(on_disk(), "output:", "x: constant(k=1);\noutput:");
    save(moved);
    tweak.built(moved);
    EXPECT_FALSE(tweak.nudge(+1, false, &bytes));
    EXPECT_NE(tweak.text().find("is no longer at"), std::string::npos) << tweak.text();
    EXPECT_EQ(on_disk(), moved);
    // Undo finds the shade gone from its place as well.
    EXPECT_FALSE(tweak.undo(&bytes));
    EXPECT_NE(tweak.text().find("was changed in the file since"), std::string::npos) << tweak.text();
    EXPECT_EQ(on_disk(), moved);

    // The number the tweak wrote, changed by the editor: undo leaves it.
    save(kScript);
    tweak.built(kScript);
    tweak.list(0);
    tweak.choose(+1);
    ASSERT_TRUE(tweak.nudge(-1, false, &bytes)) << tweak.text();
    const std::string changed = with(on_disk(), "shade=9", "shade=40");
    save(changed);
    tweak.built(changed);
    EXPECT_FALSE(tweak.undo(&bytes));
    EXPECT_EQ(on_disk(), changed);
}

TEST_F(Tweak, ALabelIsListedButNotStepped) {
    TweakMode tweak(script);
    tweak.built(kScript);
    tweak.toggle(0);
    tweak.choose(-1);  // from the first, round to the last: amp=k names a line
    std::string bytes;
    EXPECT_FALSE(tweak.nudge(+1, false, &bytes));
    EXPECT_NE(tweak.text().find("label: k"), std::string::npos) << tweak.text();
    EXPECT_EQ(on_disk(), kScript);
    EXPECT_FALSE(tweak.own_write());
}

TEST_F(Tweak, AStepDuringAnEditorsSaveInPlaceIsRefusedAndTheSaveEndsWhole) {
    // The editor's text begins with the one the show runs, so a save cut
    // just after it holds, for a moment, that very text.
    const std::string saved = std::string(kScript) + "b1.plg {\noutput: screen(pal=red,shade=3);\n}\n";
    const size_t cuts[] = {0, saved.size() / 2, std::strlen(kScript), saved.size() - 1};
    // How long the editor has paused, by the clock the tweak is given,
    // against its quiet time of 150 ms.
    struct Pause {
        const char* name;
        std::chrono::milliseconds paused;
    } const pauses[] = {{"no pause", 0ms}, {"a short pause", 100ms}, {"a pause past the quiet time", 200ms},
                        {"a long pause", 1h}};
    for (const Pause& pause : pauses)
        for (size_t cut : cuts) {
            SCOPED_TRACE(std::string(pause.name) + ", cut after " + std::to_string(cut) + " bytes");
            save(kScript);
            FileWatch watch(dir.string(), {"nivale.plg"});
            std::chrono::system_clock::time_point now = std::chrono::system_clock::now() + 1h;
            TweakMode tweak(script, 150ms, [&] { return now; });
            tweak.built(kScript);
            tweak.toggle(0);
            tweak.choose(+1);
            const int fd = open(script.c_str(), O_WRONLY | O_TRUNC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, saved.data(), cut), ssize_t(cut));
            now = std::chrono::system_clock::now() + pause.paused;
            watch.changes();
            tweak.set_busy(watch.writing() & 1);
            std::string bytes;
            EXPECT_FALSE(tweak.nudge(+1, false, &bytes));
            EXPECT_NE(tweak.text().find(changed_note()), std::string::npos) << tweak.text();
            EXPECT_FALSE(tweak.undo(&bytes));
            EXPECT_EQ(on_disk(), saved.substr(0, cut));
            EXPECT_EQ(folder(), std::vector<std::string>{"nivale.plg"});
            // The editor's rest lands in the file under its name.
            ASSERT_EQ(::write(fd, saved.data() + cut, saved.size() - cut), ssize_t(saved.size() - cut));
            ASSERT_EQ(close(fd), 0);
            watch.changes();
            EXPECT_EQ(watch.writing(), 0u);
            tweak.set_busy(false);
            EXPECT_EQ(on_disk(), saved);
            // Finished, but not what the show runs until it is built.
            now = std::chrono::system_clock::now() + 1h;
            EXPECT_FALSE(tweak.nudge(+1, false, &bytes));
            EXPECT_EQ(on_disk(), saved);
            tweak.built(saved);
            ASSERT_TRUE(tweak.nudge(+1, false, &bytes)) << tweak.text();
            EXPECT_EQ(on_disk(), with(saved, "shade=10", "shade=11"));
        }
}

TEST_F(Tweak, AReadOnlyScriptIsRefusedAndAWriteBackKeepsOwnerGroupAndMode) {
    // Another owner and group where this user may give them (root), else
    // a group of this user's other than the one new files get.
    uid_t owner = getuid();
    gid_t group = getgid();
    if (geteuid() == 0) {
        owner = 4242;
        group = 4243;
    } else {
        gid_t groups[64];
        const int n = getgroups(64, groups);
        for (int i = 0; i < n; ++i)
            if (groups[i] != getegid()) group = groups[i];
    }
    struct Case {
        mode_t mode;
        bool stepped;
    } const cases[] = {{0444, false}, {0400, false}, {0664, true}, {02640, true}, {0600, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        save(kScript);
        ASSERT_EQ(chown(script.c_str(), owner, group), 0);
        ASSERT_EQ(chmod(script.c_str(), c.mode), 0);
        TweakMode tweak(script);
        tweak.built(kScript);
        tweak.toggle(0);
        tweak.choose(+1);
        std::string bytes;
        EXPECT_EQ(tweak.nudge(+1, false, &bytes), c.stepped) << tweak.text();
        EXPECT_EQ(on_disk(), c.stepped ? with(kScript, "shade=10", "shade=11") : std::string(kScript));
        if (!c.stepped) {
            EXPECT_NE(tweak.text().find(script + " is read-only; make it writable to step its numbers"),
                      std::string::npos)
                << tweak.text();
        }
        struct stat st;
        ASSERT_EQ(stat(script.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
        EXPECT_EQ(folder(), std::vector<std::string>{"nivale.plg"});
        chmod(script.c_str(), 0644);
    }
}

TEST_F(Tweak, OnlyNumbersTheEngineReadsWholeAreStepped) {
    struct Case {
        const char* line;  // the declaration in scene 1
        int choose;        // how far down the list the number is
        int direction;
        bool fine;
        const char* after;  // the declaration afterwards ("": as it was)
        const char* shown;  // in the list, or the note
    } const cases[] = {
        {"k: constant(k=0x10);", 0, +1, false, "", "0x10 (not stepped: not a plain decimal number)"},
        {"k: constant(k=0abc);", 0, +1, false, "", "0abc (not stepped: not a plain decimal number)"},
        {"k: constant(k=1e309);", 0, +1, false, "", "1e309 (not stepped: beyond a float's range)"},
        {"k: constant(k=1e39);", 0, -1, false, "", "1e39 (not stepped: beyond a float's range)"},
        {"k: constant(k=1e-50);", 0, +1, false, "", "1e-50 (not stepped: too small for a float)"},
        {"k: constant(k=1234567890123456789012345678901234567890);", 0, +1, false, "",
         "1234567890123456789012345678901234567890 (not stepped: more than 15 digits)"},
        {"k: constant(k=0.0000000000000001);", 0, +1, false, "", "(not stepped: more than 15 digits)"},
        {"k: constant(k=1e0005);", 0, +1, false, "", "1e0005 (not stepped: more than 3 exponent digits)"},
        {"k: constant(k=3.4e38);", 0, +1, false, "", "k k = 3.4e38 goes no further that way"},
        {"k: constant(k=123456789012345);", 0, +1, false, "k: constant(k=133456789012345);", "133456789012345"},
        {"k: constant(k=-0.5);", 0, +1, false, "k: constant(k=-0.49);", "-0.49"},
        {"k: constant(k=1e-3);", 0, +1, false, "k: constant(k=1.1e-3);", "1.1e-3"},
        {"k: constant(k=12.);", 0, +1, false, "k: constant(k=13.);", "13."},
        {"k: constant(k=.5);", 0, -1, true, "k: constant(k=.499);", ".499"},
        {"o: oscilator(amp=0x10);", 0, +1, false, "", "0x10 (not stepped: not a plain decimal number)"},
        // A blur's passes, read whole, step by whole passes.
        {"m: mixer(op=10,int=3);", 1, +1, false, "m: mixer(op=10,int=4);", "int  4"},
        {"m: mixer(op=10,int=3);", 1, -1, true, "m: mixer(op=10,int=2);", "int  2"},
        {"w: window(x=-7.5);", 0, +1, false, "w: window(x=-6);", "x  -6"},
        // Whole numbers the plug-in allows only.
        {"m: mixer(op=13);", 0, +1, false, "m: mixer(op=21);", "op  21"},
        {"m: mixer(op=21);", 0, +1, false, "", "m op = 21 goes no further that way (an operation: 0-13, 21)"},
        {"o: oscilator(fce=0);", 0, -1, false, "", "o fce = 0 goes no further that way (a function: 0-4)"},
        // The music values' parameters: channels, half-lives and beats within their sets.
        {"n: note(ch=64);", 0, +1, false, "", "n ch = 64 goes no further that way (a channel: 1-64)"},
        {"n: note(ch=3,half=200);", 1, +1, false, "n: note(ch=3,half=210);", "half  210"},
        {"n: note(ch=3,half=1);", 1, -1, true, "", "n half = 1 goes no further that way (a half-life in milliseconds: at least 1)"},
        {"v: volume(ch=1);", 0, -1, false, "v: volume(ch=0);", "ch  0"},
        {"b: beat(rows=4,amp=0.5);", 1, +1, false, "b: beat(rows=4,amp=0.51);", "amp  0.51"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = std::string("b0.plg {\n") + c.line + "\noutput: screen(pal=red);\n}\n";
        save(text);
        TweakMode tweak(script);
        tweak.built(text);
        tweak.toggle(0);
        tweak.choose(c.choose);
        std::string bytes;
        const bool stepped = *c.after != '\0';
        EXPECT_EQ(tweak.nudge(c.direction, c.fine, &bytes), stepped) << tweak.text();
        EXPECT_EQ(on_disk(), stepped ? with(text, c.line, c.after) : text);
        EXPECT_NE(tweak.text().find(c.shown), std::string::npos) << tweak.text();
    }
}

// A script that is a symbolic link (to the production's sources kept
// elsewhere): each change reaches the file the link leads to, and the link
// stays a link, so the script the author edits gets the change and live
// goes on watching that file.
TEST_F(Tweak, WritesThroughALinkedScript) {
    fs::create_directory(dir / "sources");
    fs::rename(script, dir / "sources" / "show.plg");
    fs::create_symlink("sources/show.plg", script);
    const std::chrono::system_clock::time_point now = std::chrono::system_clock::now() + 2h;
    TweakMode tweak(script, 1h, [&] { return now; });
    tweak.built(kScript);
    tweak.toggle(0);
    tweak.choose(+1);
    std::string bytes;
    ASSERT_TRUE(tweak.nudge(+1, false, &bytes)) << tweak.text();
    EXPECT_TRUE(fs::is_symlink(script));
    EXPECT_EQ(fs::read_symlink(script), "sources/show.plg");
    EXPECT_EQ(on_disk(), with(kScript, "shade=10", "shade=11"));
    EXPECT_TRUE(tweak.own_write());
    ASSERT_TRUE(tweak.undo(&bytes)) << tweak.text();
    EXPECT_TRUE(fs::is_symlink(script));
    EXPECT_EQ(on_disk(), kScript);
    std::vector<std::string> sources;
    for (const auto& e : fs::directory_iterator(dir / "sources")) sources.push_back(e.path().filename().string());
    EXPECT_EQ(sources, std::vector<std::string>{"show.plg"});
}

}  // namespace
