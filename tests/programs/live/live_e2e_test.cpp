// kestrin-live end to end under a private Xvfb: saves rebuild the show in
// place while the music goes on, errors show over the picture, and the seek
// keys reach each scene.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/broken_productions.h"
#include "tests/support/session.h"
#include "tests/support/testdata.h"

namespace {

using namespace std::chrono_literals;
using namespace x11test;

const char* const kFarewell = "\n See you soon at Vantor 2000!\n";
constexpr uint32_t kErrorPaper = 0x800000;
constexpr uint32_t kNotePaper = 0x604000;  // the warnings' box

// A pixel of a screenshot; none (all ones) when the shot failed.
uint32_t pixel(const Shot& s, int x, int y) { return s.width > x && s.height > y ? s.at(x, y) : ~0u; }

// kestrin-live started in `dir`. Sanitizer builds: a third-party leak at
// exit is not the program's.
class Live : public Process {
public:
    Live(const std::string& dir, std::map<std::string, std::string> env, const std::vector<std::string>& args = {})
        : Process(dir, live_argv(args), with_suppressions(std::move(env))) {}

private:
    static std::vector<std::string> live_argv(const std::vector<std::string>& args) {
        std::vector<std::string> argv{KESTRIN_LIVE_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    static std::map<std::string, std::string> with_suppressions(std::map<std::string, std::string> env) {
        // Always in a real X window: SDL's X libraries, loaded and unloaded at
        // run time, leave blocks LeakSanitizer can only place in an unknown,
        // unloaded module (no suppression can name them); the player's own
        // parts are leak-checked in the unit tests.
        env["LSAN_OPTIONS"] = "suppressions=" KESTRIN_LSAN_SUPP ":detect_leaks=0";
        return env;
    }
};

class LiveWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (on_path("Xvfb") && on_path("xdotool") && on_path("import")) display = new VirtualDisplay(800, 600);
    }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }
    void SetUp() override {
        if (!display) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick import is not installed";
        ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
        dir = make_temp_dir();
    }
    void TearDown() override {
        if (!dir.empty()) remove_tree(dir);
    }

    std::map<std::string, std::string> env() const {
        return {{"DISPLAY", display->name()}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"}};
    }
    std::string wait_for_window(Live& run) { return display->wait_for_window(run, "Vantor 2k"); }
    // Waits until `ok` holds for a screenshot of the window; the last one.
    Shot WaitFor(const std::string& window, const std::function<bool(const Shot&)>& ok,
                 std::chrono::milliseconds limit = 10s) {
        Shot s;
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            s = screenshot(*display, window, dir + "/shot.ppm");
            if (s.width == 640 && s.height == 480 && ok(s)) return s;
            std::this_thread::sleep_for(50ms);
        }
        return s;
    }
    void press_key(const std::string& window, const std::string& key) {
        display->run("xdotool key --window " + window + " " + key);
        display->run("xdotool keyup --window " + window + " " + key);
    }
    // The scene a plain() production shows: blue 36 × scene index. Read
    // low in the picture, clear of an error box.
    static int scene_of(const Shot& s) {
        if (s.width == 0) return -1;
        const uint32_t c = s.at(320, 400);
        return (c & 0xFFFF00) == 0 && c % 36 == 0 ? int(c / 36) : -1;
    }

    // What a failed wait saw, for its message.
    static std::string described(const Shot& s) {
        if (s.width == 0) return "no picture could be taken";
        char text[64];
        std::snprintf(text, sizeof text, "%dx%d, 0x%06X at (320, 400)", s.width, s.height,
                      s.width == 640 && s.height == 480 ? unsigned(s.at(320, 400)) : 0u);
        return text;
    }

    static VirtualDisplay* display;
    std::string dir;
};

VirtualDisplay* LiveWindow::display = nullptr;

// A plain() production whose song moves on by itself within seconds.
Production moving_on() {
    Production p = Production::plain();
    p.song = Song{16, 1, 32, 2, 125};  // 40 ms rows: scene 2 after 3.6 s, scene 3 after 6.4 s
    return p;
}

// Every scene of a plain() production with green instead of blue.
void make_green(Production& p) {
    for (int i = 0; i < 7; ++i) {
        const std::string pal = "green" + std::to_string(i);
        p.entries.push_back({pal, palette_bytes({{0, 0, 9 * i + 1, 0}})});
        p.sections[i] = {"output: screen(pal=" + pal + ");"};
    }
}

// A production file made unreadable by a careless save, and the message
// kestrin-live gives for it.
struct Breakage {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* message;
};

void replace_by_fifo(const std::string& path) {
    std::filesystem::remove_all(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
}

void replace_by_zero(const std::string& path) {
    std::filesystem::remove_all(path);
    std::filesystem::create_symlink("/dev/zero", path);
}

// A good file again, in place of whatever the breakage left.
void restore(const std::string& path, const Bytes& bytes) {
    std::filesystem::remove_all(path);
    write_file(path, bytes);
}

// How many shows were built in a run: each build's trace names the archive,
// by the production's name.
int builds_in(const std::string& out) {
    int builds = 0;
    for (size_t at = 0; (at = out.find(" -> dat_InitFileSystem(name=nivale.dat);", at)) != std::string::npos; ++at)
        ++builds;
    return builds;
}

// The error box's paper at the top left corner.
bool error_shown(const Shot& s) { return pixel(s, 3, 3) == kErrorPaper; }

// The tweak mode's panel at the window's right side, in its top margin over
// a picture of one colour: a paper of its own there, not the error box's,
// the picture's left side as it was.
bool panel_shown(const Shot& s) {
    const uint32_t panel = pixel(s, 500, 2), picture = pixel(s, 100, 2);
    return s.width == 640 && panel != kErrorPaper && picture != kErrorPaper && panel != picture;
}

// The rows of the panel's scroll mark at the window's right edge; -1 when none.
constexpr uint32_t kScrollMark = 0xC8C8C8;
int scroll_mark_top(const Shot& s) {
    for (int y = 0; y < s.height; ++y)
        if (pixel(s, s.width - 2, y) == kScrollMark) return y;
    return -1;
}

TEST_F(LiveWindow, ASavedScriptTakesOverOnTheSameSceneWhileTheMusicGoesOn) {
    Production p = moving_on();
    p.write_to(dir);
    Live run(dir, env());
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    Shot s = WaitFor(window, [](const Shot& s) { return scene_of(s) >= 1; }, 15s);
    const int before = scene_of(s);
    ASSERT_GE(before, 1) << std::hex << pixel(s, 320, 240);

    // The same scenes in green, written into the archive first (the old
    // script ignores the new entries), then the script.
    make_green(p);
    p.write_archive(dir);
    std::this_thread::sleep_for(300ms);
    const auto saved = std::chrono::steady_clock::now();
    p.write_script(dir);
    s = WaitFor(window, [](const Shot& s) { return (s.at(320, 240) & 0xFF00FF) == 0 && s.at(320, 240) != 0; });
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - saved).count();
    std::printf("the new picture showed %.2f s after the save\n", took);
    // Well under a second on a quiet machine; the bound only catches a reload
    // that waits for something (a slow poll, a restart), not a busy machine.
    EXPECT_LT(took, 5.0) << "the new picture took " << took << " s";
    // Green 4 × (9 × scene + 1): the scene did not go back to the start.
    const uint32_t green = (pixel(s, 320, 240) >> 8) & 0xFF;
    ASSERT_EQ(green % 36, 4u) << std::hex << pixel(s, 320, 240);
    EXPECT_GE(int(green / 36), before);
    // And the song goes on: a later scene still comes.
    const int now = int(green / 36);
    s = WaitFor(window, [&](const Shot& s) { return int(((s.at(320, 240) >> 8) & 0xFF) / 36) > now; }, 15s);
    EXPECT_GT(int(((pixel(s, 320, 240) >> 8) & 0xFF) / 36), now);

    press_key(window, "Escape");
    ASSERT_EQ(run.wait(), 0) << run.stderr_text();
    EXPECT_NE(run.stdout_text().find(kFarewell), std::string::npos) << run.stdout_text();
}

TEST_F(LiveWindow, ABrokenSaveKeepsTheShowWithTheErrorOverItUntilFixed) {
    Production p = Production::plain();
    p.song = Song{16, 1, 64, 31, 32};  // slow: the show stays in scene 1
    p.entries.push_back({"red", palette_bytes({{0, 63, 0, 0}})});
    p.sections[0] = {"output: screen(pal=red);"};
    p.write_to(dir);
    Live run(dir, env());
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    ASSERT_EQ(pixel(WaitFor(window, [](const Shot& s) { return s.at(320, 240) == 0xFC0000; }), 320, 240), 0xFC0000u);

    // Only the archive changes: the palette of the same name is now green.
    for (auto& [name, bytes] : p.entries)
        if (name == "red") bytes = palette_bytes({{0, 0, 63, 0}});
    p.write_archive(dir);
    ASSERT_EQ(pixel(WaitFor(window, [](const Shot& s) { return s.at(320, 240) == 0x00FC00; }), 320, 240), 0x00FC00u)
        << "the changed archive did not show";

    // A misspelled type word on the section's first line (line 3 of the file).
    Production broken = p;
    broken.sections[0] = {"output: Screen(pal=red);"};
    broken.write_script(dir);
    Shot s = WaitFor(window, [](const Shot& s) { return s.at(3, 3) == kErrorPaper; });
    EXPECT_EQ(pixel(s, 3, 3), kErrorPaper) << "no error box";
    EXPECT_EQ(pixel(s, 320, 400), 0x00FC00u) << "the old show is no longer shown";
    EXPECT_NE(run.stderr_text().find("kestrin-live: nivale.plg:3: b0.plg 'output': unknown type word 'Screen'; did you "
                                     "mean screen?\n"),
              std::string::npos)
        << run.stderr_text();

    // A changed picture in the archive and a fixed script: the box goes.
    p.entries.push_back({"blue", palette_bytes({{0, 0, 0, 63}})});
    p.sections[0] = {"output: screen(pal=blue);"};
    p.write_archive(dir);
    p.write_script(dir);
    s = WaitFor(window, [](const Shot& s) { return s.at(3, 3) == 0x0000FC && s.at(320, 240) == 0x0000FC; });
    EXPECT_EQ(pixel(s, 3, 3), 0x0000FCu);
    EXPECT_EQ(pixel(s, 320, 240), 0x0000FCu);

    kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.wait(), 0) << run.stderr_text();
}

// An error the engine finds while the show runs (an operation a growing
// oscilator reaches after 0.7 s) is placed and worded as the tools do it.
TEST_F(LiveWindow, AnErrorWhileTheShowRunsNamesItsPlaceAndValues) {
    Production p = Production::plain();
    p.song = Song{16, 1, 64, 31, 32};  // slow: the show stays in scene 1
    p.entries.push_back({"red", palette_bytes({{0, 63, 0, 0}})});
    p.sections[0] = {"output: screen(pal=red,in=m);", "m: mixer(op=o);", "o: oscilator(fce=4,freq=20);"};
    p.write_to(dir);
    Live run(dir, env());
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    EXPECT_EQ(pixel(WaitFor(window, [](const Shot& s) { return s.at(3, 3) == kErrorPaper; }), 3, 3), kErrorPaper);
    EXPECT_NE(run.stderr_text().find("kestrin-live: nivale.plg:4: b0.plg 'm': unknown operation request: mixer op 14 "
                                     "is not an operation: 0-13, 21\n"),
              std::string::npos)
        << run.stderr_text();
    kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.wait(), 0) << run.stderr_text();
}

TEST_F(LiveWindow, ABrokenFirstStartWaitsForAFix) {
    Production p = Production::plain();
    p.sections.erase(4);
    p.write_to(dir);
    Live run(dir, env());
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    EXPECT_EQ(pixel(WaitFor(window, [](const Shot& s) { return s.at(3, 3) == kErrorPaper; }), 3, 3), kErrorPaper);
    EXPECT_NE(run.stderr_text().find("kestrin-live: nivale.plg: b4.plg: missing, or holds no declaration\n"),
              std::string::npos)
        << run.stderr_text();
    Production::plain().write_script(dir);
    EXPECT_EQ(scene_of(WaitFor(window, [](const Shot& s) { return s.at(3, 3) != kErrorPaper; })), 0);
    kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.wait(), 0) << run.stderr_text();
}

TEST_F(LiveWindow, ABrokenSongSaveKeepsTheMusicGoingAndTheFixGoesOnFromThere) {
    Production p = Production::plain();
    p.song = Song{16, 1, 64, 31, 32};  // slow: the song stays on the order it is sent to
    p.write_to(dir);
    const Bytes song = xm_bytes(p.song);
    const std::string xm = dir + "/nivale.xm";
    const Breakage breakages[] = {
        {"garbage", [](const std::string& path) { write_file(path, std::string(3000, 'g')); },
         "kestrin-live: cannot load module 'nivale.xm'"},
        {"truncated", [&](const std::string& path) { write_file(path, Bytes(song.begin(), song.begin() + 100)); },
         "kestrin-live: cannot load module 'nivale.xm'"},
        {"a folder",
         [](const std::string& path) {
             std::filesystem::remove_all(path);
             std::filesystem::create_directory(path);
         },
         "kestrin-live: nivale.xm: is a directory"},
        {"a FIFO", replace_by_fifo, "kestrin-live: nivale.xm: is not a regular file"},
        {"a link to /dev/zero", replace_by_zero, "kestrin-live: nivale.xm: is not a regular file"},
    };
    // Straight play is in scene 5 at orders 10 and 11 (reached at order 9,
    // row 30) and in scene 6 at orders 12 ... 14.
    Live run(dir, env(), {"--order", "11"});
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    ASSERT_EQ(scene_of(WaitFor(window, [](const Shot& s) { return scene_of(s) == 4; })), 4) << "--order 11";
    for (const Breakage& b : breakages) {
        SCOPED_TRACE(b.name);
        b.make(xm);
        EXPECT_TRUE(error_shown(WaitFor(window, error_shown))) << "no error box";
        EXPECT_NE(run.stderr_text().find(b.message), std::string::npos) << run.stderr_text();
        // The old song still plays: one order on is order 12, in scene 6, and
        // the picture follows.
        press_key(window, "Next");
        EXPECT_EQ(scene_of(WaitFor(window, [](const Shot& s) { return scene_of(s) == 5; })), 5) << "Page Down";
        // Fixed: the song takes over at order 12, so one back is order 11 in
        // scene 5 (from the song's start it would be order 0, scene 1).
        restore(xm, song);
        const Shot fixed = WaitFor(window, [](const Shot& s) { return !error_shown(s) && scene_of(s) == 5; });
        EXPECT_FALSE(error_shown(fixed));
        EXPECT_EQ(scene_of(fixed), 5);
        press_key(window, "Prior");
        EXPECT_EQ(scene_of(WaitFor(window, [](const Shot& s) { return scene_of(s) == 4; })), 4) << "Page Up";
    }
    EXPECT_EQ(run.stderr_text().find("kestrin-live-"), std::string::npos) << "a private folder named";
    press_key(window, "Escape");
    ASSERT_EQ(run.wait(), 0) << run.stderr_text();
}

TEST_F(LiveWindow, ASpecialFileSavedAsScriptOrArchiveShowsAnErrorAndEscapeStillEnds) {
    struct Case {
        const char* file;
        Breakage breakage;
    } const cases[] = {
        {"nivale.plg", {"a FIFO", replace_by_fifo, "kestrin-live: nivale.plg: is not a regular file"}},
        {"nivale.plg", {"a link to /dev/zero", replace_by_zero, "kestrin-live: nivale.plg: is not a regular file"}},
        {"nivale.dat", {"a FIFO", replace_by_fifo, "kestrin-live: nivale.dat: is not a regular file"}},
        {"nivale.dat", {"a link to /dev/zero", replace_by_zero, "kestrin-live: nivale.dat: is not a regular file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + c.breakage.name);
        Production p = Production::plain();
        make_green(p);  // scene 1 is green 4
        p.song = Song{16, 1, 64, 31, 32};
        p.write_to(dir);
        Live run(dir, env());
        const std::string window = wait_for_window(run);
        ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
        ASSERT_EQ(pixel(WaitFor(window, [](const Shot& s) { return s.at(320, 400) == 0x000400; }, 15s), 320, 400),
                  0x000400u);
        c.breakage.make(dir + "/" + c.file);
        const Shot s = WaitFor(window, error_shown);
        EXPECT_TRUE(error_shown(s)) << "no error box";
        EXPECT_EQ(pixel(s, 320, 400), 0x000400u) << "the old show is no longer shown";
        EXPECT_NE(run.stderr_text().find(c.breakage.message), std::string::npos) << run.stderr_text();
        press_key(window, "Escape");
        EXPECT_EQ(run.wait(), 0) << "Escape did not end it\n" << run.stderr_text();
        remove_tree(dir);
        dir = make_temp_dir();
    }
}

TEST_F(LiveWindow, ManySavesDuringRebuildsNeverShowAnError) {
    // Every script and archive below fits every other: no save, finished,
    // makes a production that fails. Archives differ in entry order and
    // padding (every offset moves); scripts in their palettes.
    Production blue = Production::plain();
    blue.song = Song{16, 1, 64, 31, 32};  // scene 1 throughout
    Production green = blue;
    make_green(green);
    std::vector<Bytes> archives, scripts;
    for (int pad = 0; pad < 4; ++pad)
        for (bool reversed : {false, true}) {
            std::vector<std::pair<std::string, Bytes>> entries = green.entries;
            entries.insert(entries.begin(), {"pad", Bytes(size_t(pad) * 700, uint8_t(pad))});
            if (reversed) std::reverse(entries.begin(), entries.end());
            archives.push_back(archive_bytes(entries));
        }
    for (const Production* p : {&blue, &green}) {
        p->write_script(dir);
        const std::string text = read_file(dir + "/nivale.plg");
        scripts.push_back(Bytes(text.begin(), text.end()));
    }
    write_file(dir + "/nivale.dat", archives[0]);
    write_file(dir + "/nivale.xm", xm_bytes(blue.song));

    Live run(dir, env());
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    ASSERT_EQ(pixel(WaitFor(window, [](const Shot& s) { return s.at(320, 400) == 0x000400; }, 15s), 320, 400),
              0x000400u);

    // In place (truncated, then written in two parts, with a pause between
    // them that may pass the player's settle time of 150 ms many times) or
    // by rename, with pauses around the settle time so saves land in
    // rebuilds. A half-written file looks finished to stat after such a
    // pause; it is never built all the same, as the writer has it open.
    const auto save = [&](const std::string& name, const Bytes& bytes, bool by_rename, int halfway_ms) {
        const std::string path = dir + "/" + (by_rename ? "." + name + ".swp" : name);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const size_t half = bytes.size() / 2;
        ASSERT_EQ(::write(fd, bytes.data(), half), ssize_t(half));
        std::this_thread::sleep_for(std::chrono::milliseconds(halfway_ms));
        ASSERT_EQ(::write(fd, bytes.data() + half, bytes.size() - half), ssize_t(bytes.size() - half));
        close(fd);
        if (by_rename) std::filesystem::rename(path, dir + "/" + name);
    };
    std::mt19937 rng(23);
    const int pauses_ms[] = {0, 5, 60, 130, 145, 150, 155, 170, 220};
    const int halfway_ms[] = {1, 1, 1, 1, 170, 250, 400};
    for (int i = 0; i < 200; ++i) {
        const bool script = rng() % 2 == 0;
        const Bytes& bytes = script ? scripts[rng() % scripts.size()] : archives[rng() % archives.size()];
        save(script ? "nivale.plg" : "nivale.dat", bytes, rng() % 4 == 0, halfway_ms[rng() % std::size(halfway_ms)]);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauses_ms[rng() % std::size(pauses_ms)]));
    }
    save("nivale.dat", archives[5], false, 400);
    save("nivale.plg", scripts[1], false, 400);
    // Green 4: scene 1 of the green script, the last saved.
    const Shot s = WaitFor(window, [](const Shot& s) { return s.at(320, 400) == 0x000400 && !error_shown(s); });
    EXPECT_EQ(pixel(s, 320, 400), 0x000400u);
    EXPECT_FALSE(error_shown(s));
    // Each build warns about the entries no scene uses; no error, ever.
    std::istringstream said(run.stderr_text());
    int errors = 0;
    for (std::string line; std::getline(said, line);)
        if (line.find("warning: entry '") == std::string::npos) {
            ++errors;
            std::printf("not a warning: %s\n", line.c_str());
        }
    EXPECT_EQ(errors, 0) << run.stderr_text();
    press_key(window, "Escape");
    ASSERT_EQ(run.wait(), 0) << run.stderr_text();
    // The saves did come during rebuilds: many builds, fewer than the saves
    // (how many depends on the machine's load, so only a floor is asked).
    const std::string out = run.stdout_text();
    EXPECT_GE(builds_in(out), 8) << out;
    EXPECT_EQ(out.find("kestrin-live-"), std::string::npos) << "a private folder named";
}

TEST_F(LiveWindow, SeekKeysReachEachScene) {
    Production p = Production::plain();
    p.song = Song{16, 1, 64, 31, 32};  // slow: no scene comes by itself during the test
    p.write_to(dir);
    Live run(dir, env(), {"--scene", "3"});
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    const Shot start = WaitFor(window, [&](const Shot& s) { return scene_of(s) == 2; });
    EXPECT_EQ(scene_of(start), 2) << "--scene 3: " << described(start) << "\n"
        << run.stdout_text() << run.stderr_text();
    // Forwards and backwards by scene keys, then by orders.
    for (int scene : {5, 1, 7, 4}) {
        press_key(window, "F" + std::to_string(scene));
        EXPECT_EQ(scene_of(WaitFor(window, [&](const Shot& s) { return scene_of(s) == scene - 1; })), scene - 1)
            << "F" << scene;
    }
    // Scene 4 starts at order 6 row 22. One order back is order 5 (scene 3);
    // seven forward, order 12 (scene 6).
    press_key(window, "Prior");
    EXPECT_EQ(scene_of(WaitFor(window, [&](const Shot& s) { return scene_of(s) == 2; })), 2) << "Page Up";
    for (int i = 0; i < 7; ++i) press_key(window, "Next");
    EXPECT_EQ(scene_of(WaitFor(window, [&](const Shot& s) { return scene_of(s) == 5; })), 5) << "Page Down";
    press_key(window, "Escape");
    ASSERT_EQ(run.wait(), 0) << run.stderr_text();
}

TEST_F(LiveWindow, ASceneKeyTheSongNeverGetsToIsRefusedOverThePicture) {
    Production p = Production::plain();
    p.song = Song{5, 1, 64, 31, 32};  // five orders: scenes 1 ... 3 only
    p.write_to(dir);
    Live run(dir, env(), {"--scene", "2"});
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    // A slow start (the production judged and the song walked first, slower
    // still under the sanitizers) is waited for; the wait bounds a hang only.
    const Shot start = WaitFor(window, [&](const Shot& s) { return scene_of(s) == 1; }, 40s);
    ASSERT_EQ(scene_of(start), 1) << "--scene 2: " << described(start) << "\n"
        << run.stdout_text() << run.stderr_text();
    press_key(window, "F7");
    const Shot refused = WaitFor(window, error_shown);
    EXPECT_TRUE(error_shown(refused));
    EXPECT_EQ(scene_of(refused), 1) << "the show stays where it was";
    EXPECT_NE(run.stderr_text().find("kestrin-live: F7: the song's first pass never shows scene 7\n"), std::string::npos)
        << run.stderr_text();
    press_key(window, "Escape");
    ASSERT_EQ(run.wait(), 0) << run.stderr_text();
}

// Seeking follows the production's cues from the start, and the new cues of
// a saved script: scene 4 has no cue at first (the built-in table would give
// it at order 6), then one at order 2.
TEST_F(LiveWindow, SeekingFollowsTheCuesAndTheCuesOfASave) {
    Production p = Production::plain();
    p.song = Song{16, 1, 64, 31, 32};  // slow: no scene comes by itself during the test
    p.write_to(dir);
    const std::string scenes = read_file(dir + "/nivale.plg");
    const auto write_cues = [&](const std::string& cues) {
        const std::string script = scenes + cues;
        write_file(dir + "/nivale.plg", Bytes(script.begin(), script.end()));
    };
    write_cues("cues.plg {\r\ns7: cue(order=1,row=0);\r\n}\r\n");
    Live run(dir, env(), {"--scene", "7"});
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    // A slow start (judged, the song walked) is waited for; the wait bounds a hang only.
    const Shot start = WaitFor(window, [&](const Shot& s) { return scene_of(s) == 6; }, 40s);
    ASSERT_EQ(scene_of(start), 6) << "--scene 7: " << described(start) << "\n"
        << run.stdout_text() << run.stderr_text();
    press_key(window, "F4");
    EXPECT_TRUE(error_shown(WaitFor(window, error_shown)));
    EXPECT_NE(run.stderr_text().find("kestrin-live: F4: the song's first pass never shows scene 4\n"), std::string::npos)
        << run.stderr_text();

    write_cues("cues.plg {\r\ns4: cue(order=2,row=0);\r\ns7: cue(order=3,row=0);\r\n}\r\n");
    // Each build is judged first, its findings on standard error: a key
    // pressed once the second judgement shows is taken after that build.
    const auto judged = [&] {
        const std::string err = run.stderr_text();
        int n = 0;
        for (size_t at = 0; (at = err.find("warning: scene 5 is never shown: it has no cue", at)) != std::string::npos;
             ++at)
            ++n;
        return n;
    };
    for (auto end = std::chrono::steady_clock::now() + 40s; judged() < 2 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(judged(), 2) << run.stderr_text();
    press_key(window, "F4");
    EXPECT_EQ(scene_of(WaitFor(window, [&](const Shot& s) { return scene_of(s) == 3; })), 3) << "F4 after the save";
    press_key(window, "Escape");
    ASSERT_EQ(run.wait(), 0) << run.stderr_text();
}

// Rows of the table of broken productions that kestrin-dat check and
// kestrin-capture also run: the same line on standard error; an error in the
// red box with no show, a warning in the amber box at the bottom while the
// show plays, until F8 hides it.
TEST_F(LiveWindow, ShowsTheSameFindingsAsCheckAndCapture) {
    KESTRIN_NEEDS_TESTDATA();
    int tried = 0;
    for (const broken::Row& row : broken::rows(KESTRIN_TESTDATA)) {
        const std::string what = row.what;
        if (what != "pal= names a picture" && what != "picture with an alpha channel" && what != "palette value above 63" &&
            what != "':' lines each named twice by the next")
            continue;
        ++tried;
        SCOPED_TRACE(what);
        Production p = Production::plain();
        row.spoil(p);
        p.write_to(dir);
        Live run(dir, env());
        const std::string window = wait_for_window(run);
        ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
        const uint32_t paper = row.error ? kErrorPaper : kNotePaper;
        const int y = row.error ? 3 : 478;
        EXPECT_EQ(pixel(WaitFor(window, [&](const Shot& s) { return s.at(3, y) == paper; }), 3, y), paper);
        EXPECT_NE(run.stderr_text().find("kestrin-live: " + row.line() + "\n"), std::string::npos) << run.stderr_text();
        if (!row.error) {
            EXPECT_EQ(scene_of(WaitFor(window, [](const Shot& s) { return scene_of(s) == 0; })), 0) << "the show plays";
            press_key(window, "F8");
            EXPECT_NE(pixel(WaitFor(window, [&](const Shot& s) { return s.at(3, y) != paper; }), 3, y), paper)
                << "F8 hides the warnings";
        }
        press_key(window, "Escape");
        EXPECT_EQ(run.wait(), 0) << run.stderr_text();
    }
    EXPECT_EQ(tried, 4);
}

// `text` with its one `from` replaced by `to`.
std::string with(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from << " is there twice";
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(LiveWindow, EndHoldsTheSceneUntilPressedAgain) {
    Production p = moving_on();
    p.write_to(dir);
    Live run(dir, env());
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    const Shot first = WaitFor(window, [](const Shot& s) { return scene_of(s) >= 0; }, 15s);
    ASSERT_GE(scene_of(first), 0) << described(first);
    press_key(window, "End");
    const int held = scene_of(WaitFor(window, [](const Shot& s) { return scene_of(s) >= 0; }));
    ASSERT_GE(held, 0);
    ASSERT_LE(held, 1) << "the song got past scene 2 before End";
    // Longer than the scene after the held one lasts: the song went back
    // each time it moved on.
    std::set<int> seen;
    for (auto end = std::chrono::steady_clock::now() + 8s; std::chrono::steady_clock::now() < end;) {
        seen.insert(scene_of(screenshot(*display, window, dir + "/shot.ppm")));
        std::this_thread::sleep_for(100ms);
    }
    seen.erase(-1);  // a shot taken as the window was being drawn
    EXPECT_EQ(seen, std::set<int>{held});
    press_key(window, "End");
    const Shot on = WaitFor(window, [&](const Shot& s) { return scene_of(s) > held; }, 15s);
    EXPECT_GT(scene_of(on), held) << described(on);
    press_key(window, "Escape");
    ASSERT_EQ(run.wait(), 0) << run.stderr_text();
}

// Tweak mode: a number of the scene chosen and stepped rebuilds the show and
// writes that number alone into the script; undo puts back picture and file;
// an editor's save in between is kept by every later step and undo.
TEST_F(LiveWindow, TweakedNumbersAreWrittenBackAndUndone) {
    Production p = Production::plain();
    p.song = Song{16, 1, 64, 31, 32};  // slow: the show stays in scene 1
    p.entries.push_back({"red", palette_bytes({{0, 40, 0, 0}})});
    p.entries.push_back({"green", palette_bytes({{0, 0, 40, 0}})});
    p.sections[0] = {"k: constant(k=2.5);", "output: screen(pal=red,shade=10);"};
    p.write_to(dir);
    const std::string script = dir + "/nivale.plg";
    const std::string original = read_file(script);
    // The blank canvas in colour 0 of a palette: every 6-bit level plus the shade, times 4.
    const auto lit = [](int red, int green, int shade) {
        return uint32_t((red + shade) * 4) << 16 | uint32_t((green + shade) * 4) << 8 | uint32_t(shade * 4);
    };
    const auto shows = [&](const std::string& window, uint32_t colour) {
        return pixel(WaitFor(window, [&](const Shot& s) { return s.at(320, 400) == colour; }, 15s), 320, 400);
    };
    Live run(dir, env());
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    ASSERT_EQ(shows(window, lit(40, 0, 10)), lit(40, 0, 10)) << "red, shade 10";

    // The list shows over the picture; the second number is the shade.
    press_key(window, "F12");
    EXPECT_TRUE(panel_shown(WaitFor(window, panel_shown))) << "no list beside the picture";
    press_key(window, "Down");
    press_key(window, "Right");
    EXPECT_EQ(shows(window, lit(40, 0, 11)), lit(40, 0, 11)) << "shade 11";
    EXPECT_EQ(read_file(script), with(original, "shade=10", "shade=11"));

    // An editor's save: the palette changed, the shade as the tweak left it.
    const std::string edited = with(read_file(script), "pal=red", "pal=green");
    write_file(script, Bytes(edited.begin(), edited.end()));
    EXPECT_EQ(shows(window, lit(0, 40, 11)), lit(0, 40, 11)) << "the editor's save";
    press_key(window, "Right");
    EXPECT_EQ(shows(window, lit(0, 40, 12)), lit(0, 40, 12)) << "shade 12 on the saved text";
    EXPECT_EQ(read_file(script), with(edited, "shade=11", "shade=12"));
    press_key(window, "BackSpace");
    EXPECT_EQ(shows(window, lit(0, 40, 11)), lit(0, 40, 11)) << "undo to shade 11";
    EXPECT_EQ(read_file(script), edited);
    press_key(window, "BackSpace");
    EXPECT_EQ(shows(window, lit(0, 40, 10)), lit(0, 40, 10)) << "undo to shade 10";
    EXPECT_EQ(read_file(script), with(edited, "shade=11", "shade=10"));

    press_key(window, "Escape");
    ASSERT_EQ(run.wait(), 0) << run.stderr_text();
    // One build at the start, one for the editor's save and one for each of
    // the four changes: the program's own writes are not built again.
    EXPECT_EQ(builds_in(run.stdout_text()), 6) << run.stdout_text();
}

// A list longer than the panel: the chosen line stays listed as Down goes
// past the last one shown, and the scroll mark at the panel's edge moves
// down with it. The panel covers the right side only.
TEST_F(LiveWindow, ALongTweakListScrollsWithItsMark) {
    Production p = Production::plain();
    p.song = Song{16, 1, 64, 31, 32};  // slow: the show stays in scene 1
    p.sections[0].clear();
    for (int i = 0; i < 20; ++i) p.sections[0].push_back("k" + std::to_string(i) + ": constant(k=" + std::to_string(i) + ");");
    p.sections[0].push_back("output: screen(pal=pal1,shade=k0);");
    p.write_to(dir);
    Live run(dir, env());
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    const Shot before = WaitFor(window, [](const Shot& s) { return scene_of(s) == 1; });
    ASSERT_EQ(scene_of(before), 1) << described(before);  // pal1's blue

    press_key(window, "F12");
    const Shot listed = WaitFor(window, [](const Shot& s) { return panel_shown(s) && scroll_mark_top(s) >= 0; });
    ASSERT_TRUE(panel_shown(listed)) << "no list beside the picture";
    const int top = scroll_mark_top(listed);
    ASSERT_GE(top, 0) << "no scroll mark on a list longer than the panel";
    EXPECT_EQ(pixel(listed, 3, 3), pixel(before, 3, 3)) << "the panel covers the picture's left side";
    EXPECT_EQ(scene_of(listed), 1) << "the panel covers the picture's middle";

    for (int i = 0; i < 14; ++i) press_key(window, "Down");
    const Shot scrolled = WaitFor(window, [top](const Shot& s) { return scroll_mark_top(s) > top; });
    EXPECT_GT(scroll_mark_top(scrolled), top) << "the mark stayed at row " << top;

    press_key(window, "Escape");
    ASSERT_EQ(run.wait(), 0) << run.stderr_text();
}

// The rows of a scroll mark standing in column `x`: its first; -1 when none.
int mark_top_at(const Shot& s, int x) {
    for (int y = 0; y < s.height; ++y)
        if (pixel(s, x, y) == kScrollMark) return y;
    return -1;
}

// A graph taller than the window (a chain of ten pictures): F11 shows its
// top at twice its size with a mark at its right edge; S moves the part in
// view down and the mark with it, W back up.
TEST_F(LiveWindow, TheGraphViewPansWithItsKeysAndItsMarkFollows) {
    Production p = Production::plain();
    p.song = Song{16, 1, 64, 31, 32};  // slow: the show stays in scene 1
    p.entries.push_back({"t.png", indexed_png(8, 8, Bytes(64, 0))});
    p.sections[0] = {"t = texture(in=t.png);", "c1: mixer(op=12,in=t);"};
    for (int i = 2; i <= 9; ++i)
        p.sections[0].push_back("c" + std::to_string(i) + ": mixer(op=12,in=c" + std::to_string(i - 1) + ");");
    p.sections[0].push_back("output: screen(pal=pal1,in=c9);");
    p.write_to(dir);
    Live run(dir, env());
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    ASSERT_EQ(scene_of(WaitFor(window, [](const Shot& s) { return scene_of(s) == 1; })), 1);

    press_key(window, "F11");
    // The mark's column: the first of the mark's colour on a row below the hint.
    int column = -1;
    const Shot shown = WaitFor(window, [&](const Shot& s) {
        for (int x = 0; x < s.width && column < 0; ++x)
            if (pixel(s, x, 30) == kScrollMark) column = x;
        return column >= 0;
    });
    ASSERT_GE(column, 0) << "no mark beside a graph taller than the window";
    const int top = mark_top_at(shown, column);
    for (int i = 0; i < 3; ++i) press_key(window, "s");
    const Shot down = WaitFor(window, [&](const Shot& s) { return mark_top_at(s, column) > top; });
    EXPECT_GT(mark_top_at(down, column), top) << "S left the mark at row " << top;
    for (int i = 0; i < 3; ++i) press_key(window, "w");
    const Shot up = WaitFor(window, [&](const Shot& s) { return mark_top_at(s, column) == top; });
    EXPECT_EQ(mark_top_at(up, column), top) << "W did not bring the view back to the top";

    press_key(window, "Escape");
    ASSERT_EQ(run.wait(), 0) << run.stderr_text();
}

// The chunks the PNG decoder keeps aside stay with kestrin-live: neither the
// first build nor a rebuild after a save adds a side file to the
// production's folder (kestrin-x11 appends to one; live would at each build).
TEST_F(LiveWindow, BuildsAddNoSideFileToTheProductionsFolder) {
    Production p = Production::plain();
    p.song = Song{16, 1, 64, 31, 32};  // slow: the show stays in scene 1
    Bytes picture = indexed_png(8, 8, Bytes(64, 0));
    const Bytes sbit = {0, 0, 0, 1, 's', 'B', 'I', 'T', 8, 0, 0, 0, 0};  // kept aside by the decoder
    picture.insert(picture.begin() + 8 + 25, sbit.begin(), sbit.end());  // behind the signature and IHDR
    p.entries.push_back({"t.png", picture});
    p.entries.push_back({"red", palette_bytes({{0, 40, 0, 0}})});
    p.entries.push_back({"green", palette_bytes({{0, 0, 40, 0}})});
    p.sections[0] = {"t = texture(in=t.png);", "output: screen(pal=red,in=t);"};
    p.write_to(dir);
    const auto shows = [&](const std::string& window, uint32_t colour) {
        return pixel(WaitFor(window, [&](const Shot& s) { return s.at(320, 400) == colour; }, 15s), 320, 400);
    };
    Live run(dir, env());
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    ASSERT_EQ(shows(window, 0xA00000u), 0xA00000u) << "the picture in red";
    p.sections[0] = {"t = texture(in=t.png);", "output: screen(pal=green,in=t);"};
    p.write_script(dir);
    ASSERT_EQ(shows(window, 0x00A000u), 0x00A000u) << "the save, built: green";
    press_key(window, "Escape");
    ASSERT_EQ(run.wait(), 0) << run.stderr_text();
    EXPECT_EQ(builds_in(run.stdout_text()), 2) << run.stdout_text();
    EXPECT_FALSE(std::filesystem::exists(dir + "/pngextra.tmp"));
}

// Refused before any window opens, so no display is needed.
TEST(LiveStart, AStartPastTheSongIsAUsageError) {
    struct Case {
        std::vector<std::string> args;
        int orders;
        std::string message;
    } const cases[] = {
        {{"--order", "200"}, 17, "the song's first pass never plays order 200"},
        {{"--order", "17"}, 17, "the song's first pass never plays order 17"},
        {{"--scene", "3"}, 4, "the song's first pass never shows scene 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const std::string dir = make_temp_dir();
        Production p = Production::plain();
        p.song.orders = c.orders;
        p.write_to(dir);
        Live run(dir, {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"}}, c.args);
        EXPECT_EQ(run.wait(), 2);
        EXPECT_EQ(run.stderr_text(), "kestrin-live: " + c.message + "\n(see kestrin-live --help)\n");
        remove_tree(dir);
    }
}

}  // namespace
