// kestrin-x11 end to end, run as a separate process in a temporary directory
// holding a small production: in a real window under Xvfb (started here; the
// tests skip when Xvfb, xdotool or ImageMagick's import is missing), and the
// error paths under SDL's dummy video driver.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/session.h"
#include "tests/support/x11_support.h"

namespace {

using namespace std::chrono_literals;
using x11test::Bytes;

const char* const kBanner = "\n=== OOP-Kestrin32b (Linux) v0.9 ";
const char* const kFarewell = "\n See you soon at Vantor 2000!\n";

using x11test::on_path;
using x11test::Shot;

using x11test::Production;

// One run of the program. Sanitizer builds: a third-party leak at exit is
// not the program's.
class Program : public x11test::Process {
public:
    Program(const std::string& dir, std::map<std::string, std::string> env)
        : Process(dir, {KESTRIN_X11_PROGRAM}, with_suppressions(std::move(env))) {}

private:
    static std::map<std::string, std::string> with_suppressions(std::map<std::string, std::string> env) {
        env["LSAN_OPTIONS"] = "suppressions=" KESTRIN_X11_LSAN_SUPP;
        // In a real X window, SDL's X libraries (loaded and unloaded at run
        // time) leave blocks that LeakSanitizer can only place in an unknown,
        // unloaded module, so no suppression can name them: leaks are checked
        // in the runs without a display and in the unit tests instead.
        const auto display = env.find("DISPLAY");
        if (display != env.end() && !display->second.empty()) env["LSAN_OPTIONS"] += ":detect_leaks=0";
        return env;
    }
};

// The normal output of a whole run, from after the banner line.
std::string normal_run_after_banner() {
    std::string s = "\n -> dat_InitFileSystem(name=nivale.dat);\n";
    for (int i = 0; i < 7; ++i) s += " -> plg_Compile(b" + std::to_string(i) + ".plg);\n";
    return s + kFarewell;
}

::testing::AssertionResult has_banner_then(const std::string& out, const std::string& rest) {
    std::string why;
    if (x11test::has_banner_then(out, kBanner, rest, why)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

class ProductionDir : public ::testing::Test {
protected:
    void SetUp() override { dir = x11test::make_temp_dir(); }
    void TearDown() override { x11test::remove_tree(dir); }
    std::string dir;
};

// ---- Under Xvfb, in a real window -------------------------------------

class RealWindow : public ProductionDir {
protected:
    static void SetUpTestSuite() {
        if (on_path("Xvfb") && on_path("xdotool") && on_path("import")) display = new x11test::VirtualDisplay(800, 600);
    }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }
    void SetUp() override {
        if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("import"))
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick import is not installed";
        ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
        ProductionDir::SetUp();
    }

    std::map<std::string, std::string> env() const {
        return {{"DISPLAY", display->name()}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"}};
    }
    std::string X(const std::string& command) const { return display->run(command); }
    std::string wait_for_window(Program& run) { return display->wait_for_window(run, "Vantor 2k"); }
    Shot screenshot(const std::string& window) { return x11test::screenshot(*display, window, dir + "/shot.ppm"); }

    static x11test::VirtualDisplay* display;
};

x11test::VirtualDisplay* RealWindow::display = nullptr;

TEST_F(RealWindow, ShowsTheSceneAndEndsOnEscape) {
    Production p = Production::plain();
    // Scene 1: a two-colour picture stretched over the screen, with a
    // one-colour picture pasted into a window rectangle.
    p.entries.push_back({"pal", x11test::palette_bytes({{1, 63, 0, 0}, {2, 0, 63, 0}, {3, 63, 63, 0}})});
    p.entries.push_back({"halves.png", x11test::indexed_png(4, 4, {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2})});
    p.entries.push_back({"dot.png", x11test::indexed_png(1, 1, {3})});
    p.sections[0] = {
        "output: screen(pal=pal,in=w);",
        "w: window(in=t,win=d,x=120,y=90,w=80,h=60);",
        "t: texture(in=halves.png);",
        "d: texture(in=dot.png);",
    };
    p.write_to(dir);

    Program run(dir, env());
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    // The window opens before the scenes are built: wait for the first frame.
    Shot shot;
    for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;) {
        shot = screenshot(window);
        if (shot.width == 640 && shot.height == 480 && shot.at(10, 10) != 0) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    // The 320 × 240 frame doubled: red left half, green right half, yellow
    // window rectangle from (240, 180) to (400, 300).
    const struct {
        int x, y;
        uint32_t rgb;
    } points[] = {
        {10, 10, 0xFC0000},   {310, 470, 0xFC0000}, {330, 10, 0x00FC00},  {630, 470, 0x00FC00},
        {240, 180, 0xFCFC00}, {399, 299, 0xFCFC00}, {320, 240, 0xFCFC00},     {239, 180, 0xFC0000},
        {400, 299, 0x00FC00}, {300, 179, 0xFC0000}, {300, 300, 0xFC0000},
    };
    for (const auto& pt : points)
        EXPECT_EQ(shot.at(pt.x, pt.y), pt.rgb) << std::hex << "at " << std::dec << pt.x << "," << pt.y;

    X("xdotool key --window " + window + " Escape");
    ASSERT_EQ(run.wait(), 0) << run.stderr_text();
    EXPECT_TRUE(has_banner_then(run.stdout_text(), normal_run_after_banner()));
}

TEST_F(RealWindow, SignalsEndTheShowLikeEscape) {
    Production::plain().write_to(dir);
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        Program run(dir, env());
        ASSERT_FALSE(wait_for_window(run).empty()) << run.stdout_text() << run.stderr_text();
        // The window opens before the scenes are built: signal a running show
        // (the last scene compiled and flushed), not one still starting up.
        for (auto end = std::chrono::steady_clock::now() + 15s;
             std::chrono::steady_clock::now() < end && run.stdout_text().find("b6.plg") == std::string::npos;)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(300ms);
        kill(run.pid(), sig);
        ASSERT_EQ(run.wait(), 0) << run.stderr_text();
        EXPECT_TRUE(has_banner_then(run.stdout_text(), normal_run_after_banner()));
    }
}

TEST_F(RealWindow, ScenesFollowTheSong) {
    Production p = Production::plain();
    // 9.8 ms rows in 32-row patterns: the last scene (order 14, row 30)
    // comes about 4.7 s into the song.
    p.song = x11test::Song{16, 1, 32, 1, 255};
    p.write_to(dir);
    Program run(dir, env());
    const std::string window = wait_for_window(run);
    ASSERT_FALSE(window.empty()) << run.stdout_text() << run.stderr_text();
    const auto shown = std::chrono::steady_clock::now();

    std::vector<int> scenes;  // each scene seen, in order
    double last_scene_after = 0;
    const auto end = shown + 20s;
    while (std::chrono::steady_clock::now() < end && (scenes.empty() || scenes.back() != 6)) {
        const Shot s = screenshot(window);
        if (s.width == 0) continue;
        const uint32_t blue = s.at(320, 240);
        ASSERT_EQ(blue % 36, 0u) << std::hex << blue;  // 9 × 4 per scene
        const int scene = int(blue / 36);
        if (scenes.empty() || scenes.back() != scene) scenes.push_back(scene);
        last_scene_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
        std::this_thread::sleep_for(150ms);
    }
    ASSERT_FALSE(scenes.empty());
    EXPECT_EQ(scenes.back(), 6);
    for (size_t i = 1; i < scenes.size(); ++i) EXPECT_GT(scenes[i], scenes[i - 1]) << "scenes only move forward";
    EXPECT_GT(last_scene_after, 4.0) << "the last scene came before the song reached it";
    // The song loops back to the start; the show stays in the last scene.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(screenshot(window).at(320, 240), 6u * 36);
    kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.wait(), 0);
}

// ---- Error paths, SDL's dummy video driver -----------------------------

TEST_F(ProductionDir, ErrorPathsEndWithTheirTextAndStatus) {
    const auto compiled = [](int sections) {
        std::string s = "\n -> dat_InitFileSystem(name=nivale.dat);\n";
        for (int i = 0; i < sections; ++i) s += " -> plg_Compile(b" + std::to_string(i) + ".plg);\n";
        return s;
    };
    const struct {
        const char* what;
        std::function<void(Production&)> spoil;
        std::string after_banner;
    } cases[] = {
        {"missing archive entry",
         [](Production& p) { p.sections[2] = {"output: screen(pal=pal2,in=t);", "t: texture(in=nope.png);"}; },
         compiled(3) + "-> Error: texture 'nope.png' not found !\n"},
        {"missing palette", [](Production& p) { p.sections[1] = {"output: screen(pal=nopal);"}; },
         compiled(2) + "-> Error: palette 'nopal' not found !\n"},
        {"missing module", [](Production& p) { p.with_module = false; },
         "\n -> dat_InitFileSystem(name=nivale.dat);\n MIDAS error: cannot load module 'nivale.xm': No such file or "
         "directory\n"},
        {"missing section", [](Production& p) { p.sections.erase(3); },
         compiled(4) + "-> Error: section 'b3.plg' not found in 'nivale.plg' !\n"},
        {"bad type word", [](Production& p) { p.sections[0] = {"output: Screen(pal=pal0);"}; },
         compiled(1) + "-> Error: plg_Get(): plugin 'Screen' doesn't exists !\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Production p = Production::plain();
        c.spoil(p);
        std::remove((dir + "/nivale.xm").c_str());
        p.write_to(dir);
        Program run(dir, {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}});
        EXPECT_EQ(run.wait(), 1);
        EXPECT_TRUE(has_banner_then(run.stdout_text(), c.after_banner));
    }
}

TEST_F(ProductionDir, NoDisplayIsTheKitErrorReport) {
    Production::plain().write_to(dir);
    Program run(dir, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(run.wait(), 1);
    EXPECT_TRUE(has_banner_then(run.stdout_text(), "\n"));
    EXPECT_NE(run.stderr_text().find("pixel console: cannot open the display: no display available"), std::string::npos)
        << run.stderr_text();
}

}  // namespace
