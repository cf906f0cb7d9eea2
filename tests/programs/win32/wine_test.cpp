// kestrin-win32 end to end under Wine, in a temporary production directory
// holding the program, its ptc.dll and (unless a case takes it away) its
// BASS.DLL. Wine runs in a prefix of the build's own, with a persistent
// wineserver for the test's life and an Xvfb display of its own; every wine
// call is bounded by timeout. The banner line is checked in every run: a
// program that Wine cannot start prints nothing and may still exit 0.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "programs/nivale-gen/xm_writer.h"
#include "tests/support/note_song.h"
#include "tests/support/session.h"
#include "tests/support/x11_support.h"

namespace {

using namespace std::chrono_literals;
using x11test::Production;
using x11test::Shot;

const char kBanner[] = "\n\xB0\xB1\xB2 OOP-Kestrin32b (Win32) v0.9 ";
const char kOpened[] = "\n -> dat_InitFileSystem(name=nivale.dat);\n";
const char kFarewell[] = "\n See you soon at Vantor 2000!\n";

std::string without_carriage_returns(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

std::string normal_run_after_banner() {
    std::string s = kOpened;
    for (int i = 0; i < 7; ++i) s += " -> plg_Compile(b" + std::to_string(i) + ".plg);\n";
    return s + kFarewell;
}

const std::map<std::string, std::string> kWineEnv = {
    {"WINEPREFIX", KESTRIN_WINE_PREFIX},
    {"WINEDEBUG", "-all,err+module"},
    {"WINEDLLOVERRIDES", "mscoree,mshtml=;winealsa.drv,winepulse.drv="},
};

// A shell command with the Wine variables set, bounded by `seconds`. Its
// output goes nowhere: a wineserver it starts outlives it.
void wine(const std::string& command, int seconds) {
    std::string env;
    for (const auto& [k, v] : kWineEnv) env += k + "='" + v + "' ";
    const std::string line = env + "timeout " + std::to_string(seconds) + " " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) == -1) ADD_FAILURE() << "cannot run " << line;
}

bool copy_file(const std::string& from, const std::string& to) {
    const std::string bytes = x11test::read_file(from);
    if (bytes.empty()) return false;
    x11test::write_file(to, bytes);
    return chmod(to.c_str(), 0755) == 0;
}

class UnderWine : public ::testing::Test {
protected:
    static bool tools_present() {
        for (const char* tool : {"wine", "wineserver", "wineboot", "timeout", "Xvfb", "xdotool", "import"})
            if (!x11test::on_path(tool)) return false;
        return true;
    }

    // The prefix is made once per build; its X11 driver leaves windows
    // unmanaged, so that closing one is not slowed down by the window manager
    // wait.
    static void SetUpTestSuite() {
        if (!tools_present()) return;
        struct stat st;
        if (stat(KESTRIN_WINE_PREFIX "/system.reg", &st) != 0) {
            wine("wineboot --init", 300);
            wine("wineserver -w", 120);
            wine("wine reg add 'HKCU\\Software\\Wine\\X11 Driver' /v Managed /t REG_SZ /d N /f", 60);
            wine("wineserver -w", 60);
        }
        wine("wineserver -p", 10);
        display = new x11test::VirtualDisplay(800, 600);
    }
    static void TearDownTestSuite() {
        if (!tools_present()) return;
        wine("wineserver -k", 10);
        delete display;
        display = nullptr;
    }

    void SetUp() override {
        if (!tools_present()) GTEST_SKIP() << "wine, Xvfb, xdotool or ImageMagick is not installed";
        ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
        dir = x11test::make_temp_dir();
    }
    void TearDown() override {
        if (!dir.empty()) x11test::remove_tree(dir);
    }

    // Puts the program and its libraries into the production directory.
    void install(bool with_bass = true) {
        ASSERT_TRUE(copy_file(KESTRIN_WIN32_BIN "/kestrin-win32.exe", dir + "/kestrin-win32.exe"));
        ASSERT_TRUE(copy_file(KESTRIN_WIN32_BIN "/ptc.dll", dir + "/ptc.dll"));
        if (with_bass) {
            ASSERT_TRUE(copy_file(KESTRIN_WIN32_BIN "/BASS.DLL", dir + "/BASS.DLL"));
        }
    }

    std::unique_ptr<x11test::Process> Start() {
        std::map<std::string, std::string> env = kWineEnv;
        env["DISPLAY"] = display->name();
        return std::make_unique<x11test::Process>(
            dir, std::vector<std::string>{"timeout", "90", "wine", "./kestrin-win32.exe"}, env);
    }

    ::testing::AssertionResult has_banner_then(const x11test::Process& run, const std::string& rest) {
        std::string why;
        if (x11test::has_banner_then(without_carriage_returns(run.stdout_text()), kBanner, rest, why))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << why << "\nstderr:\n" << run.stderr_text();
    }

    // One key press and its release, sent to the program's window.
    void press(const std::string& window, const std::string& key) {
        display->run("xdotool key --window " + window + " " + key);
        display->run("xdotool keyup --window " + window + " " + key);
    }

    Shot screenshot(const std::string& window) { return x11test::screenshot(*display, window, dir + "/shot.ppm"); }

    // The client area of a screenshot of the window: Wine draws the frame of
    // an unmanaged window itself, the same width left, right and below, the
    // caption above.
    static Shot client_area(const Shot& window, int width, int height) {
        Shot c;
        const int border = (window.width - width) / 2;
        const int top = window.height - height - border;
        if (border < 0 || top < 0) return c;
        c.width = width;
        c.height = height;
        for (int y = 0; y < height; ++y) {
            const auto row = window.rgb.begin() + 3 * ((long(y) + top) * window.width + border);
            c.rgb.insert(c.rgb.end(), row, row + 3 * long(width));
        }
        return c;
    }

    // A pixel of a 320 x 240 client area, or 0xFFFFFFFF when the shot is
    // too small to hold one.
    static uint32_t client_at(const Shot& window, int x, int y) {
        const Shot c = client_area(window, 320, 240);
        return c.width == 320 && int(c.rgb.size()) == 3 * 320 * 240 ? c.at(x, y) : 0xFFFFFFFFu;
    }

    // Screenshots until `done` accepts one, for up to `limit`.
    Shot WaitForShot(const std::string& window, const std::function<bool(const Shot&)>& done,
                     std::chrono::milliseconds limit = 20s) {
        Shot shot;
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            shot = screenshot(window);
            if (shot.width > 0 && done(shot)) break;
            std::this_thread::sleep_for(100ms);
        }
        return shot;
    }

    static x11test::VirtualDisplay* display;
    std::string dir;
};

x11test::VirtualDisplay* UnderWine::display = nullptr;

// The music layer's failures come before any scene is built and end with 0;
// an engine error after the music is loaded ends with 1 and does not hang.
TEST_F(UnderWine, ErrorPathsEndWithTheirLineAndStatus) {
    const struct {
        const char* what;
        bool with_bass;
        std::function<void(Production&)> spoil;
        std::string after_banner;
        int status;
    } cases[] = {
        {"no BASS.DLL", false, [](Production&) {}, std::string(kOpened) + "Error: Can't load BASS.DLL\n", 0},
        {"no module", true, [](Production& p) { p.with_module = false; },
         std::string(kOpened) + "Error(4): Can't play the file\n", 0},
        {"not a module", true, [](Production& p) { p.song.orders = 0; },
         std::string(kOpened) + "Error(5): Can't play the file\n", 0},
        {"missing section", true, [](Production& p) { p.sections.erase(1); },
         std::string(kOpened) + " -> plg_Compile(b0.plg);\n -> plg_Compile(b1.plg);\n"
                                "-> Error: section 'b1.plg' not found in 'nivale.plg' !\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        x11test::remove_tree(dir);
        dir = x11test::make_temp_dir();
        Production p = Production::plain();
        c.spoil(p);
        p.write_to(dir);
        install(c.with_bass);
        auto run = Start();
        EXPECT_EQ(run->wait(60s), c.status) << run->stdout_text() << run->stderr_text();
        EXPECT_TRUE(has_banner_then(*run, c.after_banner));
    }
}

// Closing the window (Alt+F4) arrives as Escape. F10 or Alt alone would
// start Windows' menu loop, which stops the frames and swallows the next
// key: the first Escape after them must still end the show.
TEST_F(UnderWine, ShortShowEndsOnEscapeOrWhenTheWindowCloses) {
    Production::plain().write_to(dir);
    install();
    const std::vector<std::vector<const char*>> sequences = {
        {"Escape"}, {"alt+F4"}, {"F10", "Escape"}, {"Alt_L", "Escape"}};
    for (const auto& keys : sequences) {
        SCOPED_TRACE(keys.front());
        // A display of its own for each run: a Wine program started on the
        // display an earlier one has just left may never get its window.
        delete display;
        display = new x11test::VirtualDisplay(800, 600);
        ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
        auto run = Start();
        const std::string window = display->wait_for_window(*run, "Vantor 2k", 60s);
        ASSERT_FALSE(window.empty()) << run->stdout_text() << run->stderr_text();
        for (const char* key : keys) {
            std::this_thread::sleep_for(500ms);
            press(window, key);
        }
        ASSERT_EQ(run->wait(30s), 0) << run->stderr_text();
        EXPECT_TRUE(has_banner_then(*run, normal_run_after_banner()));
    }
}

// A picture that does not move, first on a 320 x 240 Screen, later (scene 3,
// from order 5 of a fast song) on a 640 x 480 Screen: the window keeps the
// first size, and shows what the Linux capture shows.
TEST_F(UnderWine, StillFrameMatchesTheLinuxCaptureAndTheFirstScreenSetsTheSize) {
    Production p = Production::plain();
    p.entries.push_back({"pal", x11test::palette_bytes({{1, 63, 0, 0}, {2, 0, 63, 0}, {3, 63, 63, 0}, {4, 10, 20, 30}})});
    p.entries.push_back({"halves.png", x11test::indexed_png(4, 4, {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 4})});
    p.entries.push_back({"dot.png", x11test::indexed_png(1, 1, {3})});
    const std::vector<std::string> still = {
        "output: screen(pal=pal,in=w);",
        "w: window(in=t,win=d,x=121,y=91,w=81,h=61);",
        "t: texture(in=halves.png);",
        "d: texture(in=dot.png);",
    };
    p.sections[0] = still;
    p.sections[1] = still;
    p.sections[2] = {"output: screen(pal=pal,in=d,xres=640,yres=480);", "d: texture(in=dot.png);"};
    // 40 ms rows in 32-row patterns: scene 3 comes 6.4 s into the song.
    p.song = x11test::Song{16, 1, 32, 2, 125};
    p.write_to(dir);
    install();

    // The Linux capture of the first frame, scaled to the window's size.
    const std::string frames = dir + "/linux";
    ASSERT_EQ(std::system(("'" KESTRIN_CAPTURE "' -C '" + dir + "' --frames 1 --out '" + frames + "' >/dev/null 2>&1 && "
                           "convert '" + frames + "/frame-000000.png' -sample '320x240!' -depth 8 '" + frames +
                           "/half.ppm'")
                              .c_str()),
              0);
    const Shot linux_frame = x11test::read_ppm(frames + "/half.ppm");
    ASSERT_EQ(linux_frame.width, 320);
    ASSERT_EQ(linux_frame.height, 240);

    auto run = Start();
    const std::string window = display->wait_for_window(*run, "Vantor 2k", 60s);
    ASSERT_FALSE(window.empty()) << run->stdout_text() << run->stderr_text();
    const Shot first = WaitForShot(window, [](const Shot& s) { return client_at(s, 0, 0) == 0xFC0000; });
    ASSERT_LT(first.width, 400) << "the display is not 320 x 240";
    ASSERT_LT(first.height, 300) << "the display is not 320 x 240";
    const Shot client = client_area(first, 320, 240);
    ASSERT_EQ(client.rgb.size(), size_t(3 * 320 * 240));
    int differing = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (client.at(x, y) != linux_frame.at(x, y) && differing++ < 5)
                ADD_FAILURE() << std::hex << "at " << std::dec << x << "," << y << ": " << std::hex << client.at(x, y)
                              << " here, " << linux_frame.at(x, y) << " on Linux";
    EXPECT_EQ(differing, 0);

    // The 640 x 480 Screen shows yellow, on the same window.
    const Shot later = WaitForShot(window, [](const Shot& s) { return client_at(s, 0, 0) == 0xFCFC00; });
    EXPECT_EQ(client_at(later, 319, 239), 0xFCFC00u);
    EXPECT_EQ(later.width, first.width);
    EXPECT_EQ(later.height, first.height);

    press(window, "Escape");
    ASSERT_EQ(run->wait(60s), 0) << run->stderr_text();
    EXPECT_TRUE(has_banner_then(*run, normal_run_after_banner()));
}

// The production's cues pick the scenes as on Linux: scene 7, cued at
// order 1 of a fast song (1.28 s in), comes with no scene before it, where
// the built-in table would show scene 2 from order 2, row 26 (3.6 s in) and
// scene 7 only at order 14.
TEST_F(UnderWine, CuesPickTheScenes) {
    Production p = Production::plain();
    p.song = x11test::Song{16, 1, 32, 2, 125};  // 40 ms rows in 32-row patterns
    p.write_to(dir);
    const std::string script =
        x11test::read_file(dir + "/nivale.plg") + "cues.plg {\r\ns7: cue(order=1,row=0);\r\n}\r\n";
    x11test::write_file(dir + "/nivale.plg", x11test::Bytes(script.begin(), script.end()));
    install();

    auto run = Start();
    const std::string window = display->wait_for_window(*run, "Vantor 2k", 60s);
    ASSERT_FALSE(window.empty()) << run->stdout_text() << run->stderr_text();
    // Blue 4 × 9 × scene index: scene 7 is 0x0000D8, scene 2 0x000024.
    bool scene_2_seen = false;
    const Shot seventh = WaitForShot(
        window,
        [&](const Shot& s) {
            const uint32_t c = client_at(s, 0, 0);
            scene_2_seen = scene_2_seen || c == 0x000024;
            return c == 0x0000D8;
        },
        60s);
    EXPECT_EQ(client_at(seventh, 0, 0), 0x0000D8u);
    EXPECT_FALSE(scene_2_seen);

    press(window, "Escape");
    ASSERT_EQ(run->wait(60s), 0) << run->stderr_text();
    EXPECT_TRUE(has_banner_then(*run, normal_run_after_banner()));
}

// "key" and "mouse" load; the Key, stepped by u and d, chooses through a
// timetable Fork which colour the screen shows.
TEST_F(UnderWine, KeysStepAKeyValueThatAForkShows) {
    Production p = Production::plain();
    p.entries.push_back({"pal", x11test::palette_bytes({{1, 63, 0, 0}, {2, 0, 63, 0}, {3, 0, 0, 63}})});
    for (int i = 1; i <= 3; ++i)
        p.entries.push_back({"c" + std::to_string(i) + ".png", x11test::indexed_png(1, 1, {uint8_t(i)})});
    p.sections[0] = {
        "output: screen(pal=pal,in=f);",
        "f: fork(type=3,num=3,s1=a,s2=b,s3=c,t1=-1,t2=0.5,t3=1.5,time=k);",
        "k: key(inc=117,dec=100,min=m,max=2,start=0,step=1);",
        "m: mouse(axis=0,min=5,max=9);",
        "a: texture(in=c1.png);",
        "b: texture(in=c2.png);",
        "c: texture(in=c3.png);",
    };
    p.write_to(dir);
    install();
    auto run = Start();
    const std::string window = display->wait_for_window(*run, "Vantor 2k", 60s);
    ASSERT_FALSE(window.empty()) << run->stdout_text() << run->stderr_text();

    const auto centre = [](const Shot& s) { return client_at(s, 160, 120); };
    const struct {
        const char* key;  // "" for none: the first frame
        uint32_t shown;
    } steps[] = {
        {"", 0xFC0000}, {"u", 0x00FC00}, {"u", 0x0000FC}, {"u", 0x0000FC}, {"d", 0x00FC00}, {"space", 0xFC0000},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        if (*step.key) press(window, step.key);
        const Shot s = WaitForShot(window, [&](const Shot& shot) { return centre(shot) == step.shown; }, 10s);
        ASSERT_EQ(centre(s), step.shown) << std::hex << centre(s);
        // The value must not run on: the same colour a moment later.
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(centre(screenshot(window)), step.shown);
    }
    press(window, "Escape");
    ASSERT_EQ(run->wait(60s), 0) << run->stderr_text();
    EXPECT_TRUE(has_banner_then(*run, normal_run_after_banner()));
}

// The music values at the place being heard, on the song with known notes
// (tests/support/note_song.h, looping; a tick is 20 ms, a row 4 ticks): the
// left half shows the beat (16 × (row + part), so the tick and a quarter of
// it), the right half channel 1's note peak (256 halving every 100 ms). In
// every frame shot the peak is the one the song gives at the beat shown:
// both come from the one place BASS.DLL reported for the frame.
TEST_F(UnderWine, MusicValuesFollowTheSongAsHeard) {
    Production p = Production::plain();
    // Colour i: red i & 63, green i >> 2, so that a shot gives i back.
    std::vector<x11test::Colour> ramp;
    for (int i = 0; i < 256; ++i) ramp.push_back({i, i & 63, i >> 2, 0});
    p.entries.push_back({"ramp", x11test::palette_bytes(ramp)});
    p.entries.push_back({"w.png", x11test::indexed_png(1, 1, {255})});
    const std::vector<std::string> scene = {
        "b: beat(amp=16);",
        "n: note(ch=1,half=100,amp=256);",
        "w = texture(in=w.png);",
        "z1: mixer(op=7);",
        "m1: mixer(op=3,in=z1,tex=w,int=b);",
        "z2: mixer(op=7);",
        "m2: mixer(op=3,in=z2,tex=w,int=n);",
        "both: window(in=m1,win=m2,x=160,y=0,w=160,h=240);",
        "output: screen(pal=ramp,in=both);",
    };
    for (int i = 0; i < 7; ++i) p.sections[i] = scene;
    p.write_to(dir);
    x11test::write_file(dir + "/nivale.xm", gen::write_xm(xmtest::note_song()));
    install();
    auto run = Start();
    const std::string window = display->wait_for_window(*run, "Vantor 2k", 60s);
    ASSERT_FALSE(window.empty()) << run->stdout_text() << run->stderr_text();

    const auto index = [](uint32_t rgb) { return (int((rgb >> 8) & 0xFF) / 4) << 2 | ((int(rgb >> 16) / 4) & 3); };
    const auto shown = [](int k) { return 255 * k >> 8; };  // the mixer's add at intensity k
    const int notes[] = {0, 16, 32, 50};                     // channel 1's notes, in ticks
    std::vector<bool> ticks_seen(64);
    int shots = 0;
    for (auto end = std::chrono::steady_clock::now() + 30s; shots < 40 && std::chrono::steady_clock::now() < end;) {
        const Shot s = screenshot(window);
        const uint32_t left = client_at(s, 40, 120), right = client_at(s, 280, 120);
        if (left == 0xFFFFFFFFu) continue;
        if (index(left) == 0 && index(right) == 0) continue;  // before the song is heard
        ++shots;
        const int pb = index(left);
        const int kb = pb ? pb + 1 : 0;  // 16 × beat lies in kb ... kb + 1 (or 0 ... 2)
        const int tick = kb >> 2;
        const double q0 = (kb & 3) / 4.0, q1 = pb ? ((kb & 3) + 1) / 4.0 : 0.5;
        int last = 0;
        for (int n : notes)
            if (n <= tick) last = n;
        const auto peak = [&](double q) { return 256 * std::exp2(-(tick - last + q) * 0.02 / 0.1); };
        const int lo = shown(int(peak(q1))), hi = shown(int(peak(q0)));
        const int pn = index(right);
        EXPECT_TRUE(pn >= lo - 1 && pn <= hi + 1)
            << "beat shows " << pb << " (tick " << tick << "), the note peak " << pn << ", not " << lo << " ... " << hi;
        ticks_seen[size_t(tick)] = true;
        std::this_thread::sleep_for(37ms);
    }
    EXPECT_GE(shots, 20);
    EXPECT_GE(std::count(ticks_seen.begin(), ticks_seen.end(), true), 8) << "the values hardly moved";
    press(window, "Escape");
    ASSERT_EQ(run->wait(60s), 0) << run->stderr_text();
}

}  // namespace
