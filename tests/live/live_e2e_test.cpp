// kestrin-live end to end under a private Xvfb: saves rebuild the show in
// place while the music goes on, errors show over the picture, and the seek
// keys reach each scene.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "tests/x11/session.h"

namespace {

using namespace std::chrono_literals;
using namespace x11test;

const char* const kFarewell = "\n See you soon at Vantor 2000!\n";
constexpr uint32_t kErrorPaper = 0x800000;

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
    // The scene a plain() production shows: blue 36 × scene index.
    static int scene_of(const Shot& s) {
        if (s.width == 0) return -1;
        const uint32_t c = s.at(320, 240);
        return (c & 0xFFFF00) == 0 && c % 36 == 0 ? int(c / 36) : -1;
    }

    static VirtualDisplay* display;
    std::string dir;
};

VirtualDisplay* LiveWindow::display = nullptr;

// Every scene of a plain() production with green instead of blue.
void make_green(Production& p) {
    for (int i = 0; i < 7; ++i) {
        const std::string pal = "green" + std::to_string(i);
        p.entries.push_back({pal, palette_bytes({{0, 0, 9 * i + 1, 0}})});
        p.sections[i] = {"output: screen(pal=" + pal + ");"};
    }
}

TEST_F(LiveWindow, ASavedScriptTakesOverOnTheSameSceneWhileTheMusicGoesOn) {
    Production p = Production::plain();
    p.song = Song{16, 1, 32, 2, 125};  // 40 ms rows: scene 2 after 3.6 s, scene 3 after 6.4 s
    p.write_to(dir);
    Live run(dir, env());
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    Shot s = WaitFor(window, [](const Shot& s) { return scene_of(s) >= 1; }, 15s);
    const int before = scene_of(s);
    ASSERT_GE(before, 1) << std::hex << s.at(320, 240);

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
    const uint32_t green = (s.at(320, 240) >> 8) & 0xFF;
    ASSERT_EQ(green % 36, 4u) << std::hex << s.at(320, 240);
    EXPECT_GE(int(green / 36), before);
    // And the song goes on: a later scene still comes.
    const int now = int(green / 36);
    s = WaitFor(window, [&](const Shot& s) { return int(((s.at(320, 240) >> 8) & 0xFF) / 36) > now; }, 15s);
    EXPECT_GT(int(((s.at(320, 240) >> 8) & 0xFF) / 36), now);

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
    ASSERT_EQ(WaitFor(window, [](const Shot& s) { return s.at(320, 240) == 0xFC0000; }).at(320, 240), 0xFC0000u);

    // Only the archive changes: the palette of the same name is now green.
    for (auto& [name, bytes] : p.entries)
        if (name == "red") bytes = palette_bytes({{0, 0, 63, 0}});
    p.write_archive(dir);
    ASSERT_EQ(WaitFor(window, [](const Shot& s) { return s.at(320, 240) == 0x00FC00; }).at(320, 240), 0x00FC00u)
        << "the changed archive did not show";

    // A misspelled type word on the section's first line (line 3 of the file).
    Production broken = p;
    broken.sections[0] = {"output: Screen(pal=red);"};
    broken.write_script(dir);
    Shot s = WaitFor(window, [](const Shot& s) { return s.at(3, 3) == kErrorPaper; });
    EXPECT_EQ(s.at(3, 3), kErrorPaper) << "no error box";
    EXPECT_EQ(s.at(320, 400), 0x00FC00u) << "the old show is no longer shown";
    EXPECT_NE(run.stderr_text().find("kestrin-live: nivale.plg:3: section b0.plg 'output': plg_Get(): plugin 'Screen' "
                                     "doesn't exists"),
              std::string::npos)
        << run.stderr_text();

    // A changed picture in the archive and a fixed script: the box goes.
    p.entries.push_back({"blue", palette_bytes({{0, 0, 0, 63}})});
    p.sections[0] = {"output: screen(pal=blue);"};
    p.write_archive(dir);
    p.write_script(dir);
    s = WaitFor(window, [](const Shot& s) { return s.at(3, 3) == 0x0000FC && s.at(320, 240) == 0x0000FC; });
    EXPECT_EQ(s.at(3, 3), 0x0000FCu);
    EXPECT_EQ(s.at(320, 240), 0x0000FCu);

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
    EXPECT_EQ(WaitFor(window, [](const Shot& s) { return s.at(3, 3) == kErrorPaper; }).at(3, 3), kErrorPaper);
    EXPECT_NE(run.stderr_text().find("section 'b4.plg' not found in 'nivale.plg'"), std::string::npos) << run.stderr_text();
    Production::plain().write_script(dir);
    EXPECT_EQ(scene_of(WaitFor(window, [](const Shot& s) { return s.at(3, 3) != kErrorPaper; })), 0);
    kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.wait(), 0) << run.stderr_text();
}

TEST_F(LiveWindow, SeekKeysReachEachScene) {
    Production p = Production::plain();
    p.song = Song{16, 1, 64, 31, 32};  // slow: no scene comes by itself during the test
    p.write_to(dir);
    Live run(dir, env(), {"--scene", "3"});
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    EXPECT_EQ(scene_of(WaitFor(window, [&](const Shot& s) { return scene_of(s) == 2; })), 2) << "--scene 3";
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

}  // namespace
