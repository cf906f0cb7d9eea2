// kestrin-x11 end to end, run as a separate process in a temporary directory
// holding a small production: in a real window under Xvfb (started here; the
// tests skip when Xvfb, xdotool or ImageMagick's import is missing), and the
// error paths under SDL's dummy video driver.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "tests/x11/x11_support.h"

namespace {

using namespace std::chrono_literals;
using x11test::Bytes;

// A prefix that ends inside the banner line: HasBannerThen accepts whatever follows it up to the
// line's end. The leading newline is part of the program's output.
const char* const kBanner = "\n=== OOP-Kestrin32b (Linux) v0.9 ";
const char* const kFarewell = "\n See you soon at Vantor 2000!\n";

bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t start = 0;
    // The bound is inclusive so that the last entry is handled too. For "/a:/b" (5 characters) the
    // ends found are 2 and 5, then start becomes 6 and the loop stops. Empty entries are skipped
    // rather than read as the current directory.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        const std::string dir = p.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The standard output of a shell command (with stderr dropped).
std::string Capture(const std::string& command) {
    // A failed popen and a command that prints nothing both give an empty string, and the exit
    // status is dropped. Callers therefore read empty as "no result".
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A production: palettes, pictures, module and seven scene sections.
struct Production {
    std::vector<std::pair<std::string, Bytes>> entries;
    // The map keeps its keys in order, so WriteTo emits the sections by ascending scene whatever
    // order a test sets them in.
    std::map<int, std::vector<std::string>> sections;  // scene 0..6 → lines
    x11test::Song song;
    bool with_module = true;

    // Scenes whose screens show a blank canvas in colour index 0 of their own
    // palette "palN": a different shade of blue per scene.
    static Production Plain() {
        Production p;
        for (int i = 0; i < 7; ++i) {
            const std::string pal = "pal" + std::to_string(i);
            // The single entry is index 0 with red and green 0 and blue 9 * i. ScenesFollowTheSong
            // sees four times that level in a screenshot, from 0 for scene 0 to 216 for scene 6,
            // and so can tell the scenes apart.
            p.entries.push_back({pal, x11test::Palette({{0, 0, 0, 9 * i}})});
            p.sections[i] = {"output: screen(" + std::string("pal=") + pal + ");"};
        }
        return p;
    }

    // Existing files are overwritten but not removed: without with_module an nivale.xm from an
    // earlier call stays in place, so a caller that reuses a directory must delete it first.
    void WriteTo(const std::string& dir) const {
        x11test::WriteFile(dir + "/nivale.dat", x11test::Archive(entries));
        std::vector<std::string> lines;
        for (const auto& [scene, body] : sections) {
            // Section names count from 0 and the comment line from 1: scene 0 is written as
            // "b0.plg {" followed by "# scene 1".
            lines.push_back("b" + std::to_string(scene) + ".plg {");
            lines.push_back("# scene " + std::to_string(scene + 1));
            lines.insert(lines.end(), body.begin(), body.end());
            lines.push_back("}");
        }
        x11test::WriteFile(dir + "/nivale.plg", x11test::Script(lines));
        if (with_module) x11test::WriteFile(dir + "/nivale.xm", x11test::Xm(song));
    }
};

// One run of the program.
class Program {
public:
    // Forks and returns at once in the parent. The child enters the directory, applies env,
    // redirects its output to files and then becomes the program. A failed chdir or exec shows up
    // in Wait as status 127.
    Program(const std::string& dir, const std::map<std::string, std::string>& env) : dir_(dir) {
        pid_ = fork();
        if (pid_ == 0) {
            // _exit skips the exit handlers and stdio buffers copied from the test process, which
            // would otherwise run or be flushed a second time in the child.
            if (chdir(dir.c_str()) != 0) _exit(127);
            for (const auto& [k, v] : env) {
                // An empty value means "remove the variable", so that a setting inherited from the
                // caller's session does not reach the program.
                if (v.empty())
                    unsetenv(k.c_str());
                else
                    setenv(k.c_str(), v.c_str(), 1);
            }
            // Sanitizer builds: a third-party leak at exit is not the program's.
            setenv("LSAN_OPTIONS", "suppressions=" KESTRIN_X11_LSAN_SUPP, 1);
            // The relative names land in the production's directory because chdir came first.
            // O_TRUNC lets several runs share a directory without one seeing the output of the run
            // before.
            const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            execl(KESTRIN_X11_PROGRAM, "kestrin-x11", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // A test that leaves early on a failed ASSERT still has its child killed and reaped here. A
    // status of 0 or more means Wait has already collected the process.
    ~Program() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status, or -1 after `limit` (the process is then killed).
    int Wait(std::chrono::milliseconds limit = 15s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (status_ < 0) {
            int st = 0;
            // WNOHANG returns 0 while the child is still running, so the loop can check its
            // deadline between polls 20 ms apart.
            const pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                // Death by signal is reported the way shells do it: an unhandled SIGTERM (15)
                // gives 143, which a test expecting 0 tells apart from an orderly exit.
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                break;
            }
            if (std::chrono::steady_clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                status_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return status_;
    }
    bool Running() const { return status_ < 0 && kill(pid_, 0) == 0; }
    pid_t pid() const { return pid_; }
    std::string Stdout() const { return x11test::ReadFile(dir_ + "/stdout.txt"); }
    std::string Stderr() const { return x11test::ReadFile(dir_ + "/stderr.txt"); }

private:
    std::string dir_;
    pid_t pid_ = -1;
    // Stays -1 until Wait collects an exit status; after that a second Wait returns the stored
    // value without calling waitpid again.
    int status_ = -1;
};

// The normal output of a whole run, from after the banner line.
std::string NormalRunAfterBanner() {
    // The leading newline is the empty line after the banner. kFarewell starts with a newline as
    // well, which leaves an empty line after the seventh compile line.
    std::string s = "\n -> dat_InitFileSystem(name=nivale.dat);\n";
    for (int i = 0; i < 7; ++i) s += " -> plg_Compile(b" + std::to_string(i) + ".plg);\n";
    return s + kFarewell;
}

// Splits stdout into the banner line's tail check and the rest.
::testing::AssertionResult HasBannerThen(const std::string& out, const std::string& rest) {
    // rfind with position 0 can match at the very start alone, so this is a "starts with" test.
    if (out.rfind(kBanner, 0) != 0) return ::testing::AssertionFailure() << "no banner in:\n" << out;
    // Character 0 is the banner's own leading newline; the search starts at 1 to find the one that
    // ends the banner line.
    const size_t eol = out.find('\n', 1);
    if (eol == std::string::npos || out.compare(eol, 2, "\n\n") != 0)
        return ::testing::AssertionFailure() << "banner not followed by an empty line:\n" << out;
    // Keeps the second of the two newlines, which is why the expected texts begin with "\n".
    const std::string after = out.substr(eol + 1);
    if (after != rest) return ::testing::AssertionFailure() << "after the banner:\n" << after << "\nexpected:\n" << rest;
    return ::testing::AssertionSuccess();
}

// Gives each test a fresh directory in dir and removes it afterwards, so files do not carry over
// from one test to the next.
class ProductionDir : public ::testing::Test {
protected:
    void SetUp() override { dir = x11test::MakeTempDir(); }
    void TearDown() override { x11test::RemoveTree(dir); }
    std::string dir;
};

// ---- Under Xvfb, in a real window -------------------------------------

class RealWindow : public ProductionDir {
protected:
    // Starts one Xvfb for the whole suite. The server picks a free display number and writes it to
    // the pipe passed as -displayfd. On failure display stays empty, which SetUp turns into a skip
    // or a failed test.
    static void SetUpTestSuite() {
        if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        xvfb_pid = fork();
        if (xvfb_pid == 0) {
            // The child closes just the read end; the write end must stay open across the exec
            // because Xvfb gets its number on the command line.
            close(fds[0]);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            const std::string fd = std::to_string(fds[1]);
            // -noreset: no server reset between our short-lived clients.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Without this close the parent would hold a write end itself, and the read below would
        // block forever if Xvfb died before reporting a number.
        close(fds[1]);
        // Collects the digits up to the newline: "7\n" becomes display ":7". End of file before a
        // digit leaves the string empty.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    static void TearDownTestSuite() {
        if (xvfb_pid > 0) {
            kill(xvfb_pid, SIGTERM);
            waitpid(xvfb_pid, nullptr, 0);
        }
        xvfb_pid = -1;
        display.clear();
    }
    // Repeats the tool check because SetUpTestSuite returns silently when a tool is missing.
    // Missing tools skip the test; an installed Xvfb that gave no display number fails it.
    void SetUp() override {
        if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import"))
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick import is not installed";
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        ProductionDir::SetUp();
    }

    // SDL_VIDEODRIVER is empty and so gets unset, which leaves SDL to open a real window on the
    // Xvfb display. Sound goes to the dummy driver, so no audio device is needed.
    std::map<std::string, std::string> Env() const {
        return {{"DISPLAY", display}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"}};
    }
    // The assignment in front of the command sets DISPLAY for that command alone and leaves the
    // test process's environment unchanged.
    std::string X(const std::string& command) const { return Capture("DISPLAY=" + display + " " + command); }

    // The program's window id, once it shows.
    std::string WaitForWindow(Program& run) {
        const auto end = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < end && run.Running()) {
            // The anchors demand the exact title, and xdotool prints one id per line, so the first
            // line is taken if several windows match. Without a match the output is empty and the
            // search is repeated.
            std::string id = X("xdotool search --name '^Vantor 2k$'");
            if (!id.empty()) return id.substr(0, id.find('\n'));
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

    // Three bytes per pixel, rows from the top without padding. Width 0 marks a capture that
    // failed.
    struct Shot {
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        // Returns 0xRRGGBB. In a picture 4 pixels wide, (1, 2) starts at byte 3 * (2 * 4 + 1) =
        // 27. The index is unchecked, so the point must lie inside a successful shot.
        uint32_t at(int x, int y) const {
            const size_t i = 3 * (size_t(y) * size_t(width) + size_t(x));
            return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
        }
    };
    Shot Screenshot(const std::string& window) {
        Shot s;
        const std::string path = dir + "/shot.ppm";
        X("import -window " + window + " -depth 8 " + path);
        const std::string ppm = x11test::ReadFile(path);
        int maxval = 0, header = 0;
        // %n stores how many characters were read and does not count as a conversion, hence 3. A
        // maximum of 255 means one byte per sample, which the size check and at() rely on.
        if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &s.width, &s.height, &maxval, &header) != 3 || maxval != 255)
            return Shot{};
        // One whitespace byte separates the header from the pixels: "P6\n640 480\n255" is 14
        // characters long, so the pixels start at byte 15.
        const size_t start = size_t(header) + 1;
        // A file cut short counts as a failed capture, so at() does not run past the data.
        if (ppm.size() < start + 3 * size_t(s.width) * size_t(s.height)) return Shot{};
        s.rgb.assign(ppm.begin() + long(start), ppm.end());
        return s;
    }

    static pid_t xvfb_pid;
    static std::string display;
};

pid_t RealWindow::xvfb_pid = -1;
std::string RealWindow::display;

TEST_F(RealWindow, ShowsTheSceneAndEndsOnEscape) {
    Production p = Production::Plain();
    // Scene 1: a two-colour picture stretched over the screen, with a
    // one-colour picture pasted into a window rectangle.
    p.entries.push_back({"pal", x11test::Palette({{1, 63, 0, 0}, {2, 0, 63, 0}, {3, 63, 63, 0}})});
    p.entries.push_back({"halves.png", x11test::IndexedPng(4, 4, {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2})});
    p.entries.push_back({"dot.png", x11test::IndexedPng(1, 1, {3})});
    p.sections[0] = {
        "output: screen(pal=pal,in=w);",
        "w: window(in=t,win=d,x=120,y=90,w=80,h=60);",
        "t: texture(in=halves.png);",
        "d: texture(in=dot.png);",
    };
    p.WriteTo(dir);

    Program run(dir, Env());
    const std::string window = WaitForWindow(run);
    ASSERT_FALSE(window.empty()) << run.Stdout() << run.Stderr();
    // The window opens before the scenes are built: wait for the first frame.
    Shot shot;
    // Retries until the picture has the full size and its corner is no longer black. The size is
    // tested before at(), since a failed capture has no pixels to index.
    for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;) {
        shot = Screenshot(window);
        if (shot.width == 640 && shot.height == 480 && shot.at(10, 10) != 0) break;
        std::this_thread::sleep_for(100ms);
    }
    // The loop also ends on its deadline, so the size is asserted again before points are sampled.
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    // The 320 × 240 frame doubled: red left half, green right half, yellow
    // window rectangle from (240, 180) to (400, 300).
    const struct {
        int x, y;
        // Packed as in Shot::at. Palette level 63 appears as 63 * 4 = 252, which is 0xFC.
        uint32_t rgb;
    } points[] = {
        {10, 10, 0xFC0000},   {310, 470, 0xFC0000}, {330, 10, 0x00FC00},  {630, 470, 0x00FC00},
        {240, 180, 0xFCFC00}, {399, 299, 0xFCFC00}, {320, 240, 0xFCFC00},     {239, 180, 0xFC0000},
        {400, 299, 0x00FC00}, {300, 179, 0xFC0000}, {300, 300, 0xFC0000},
    };
    // The rectangle x=120, w=80, y=90, h=60 doubles to columns 240 to 399 and rows 180 to 299. The
    // points sit on both sides of its edges: (399, 299) is still yellow, while (400, 299) is
    // already the green half.
    for (const auto& pt : points)
        EXPECT_EQ(shot.at(pt.x, pt.y), pt.rgb) << std::hex << "at " << std::dec << pt.x << "," << pt.y;

    X("xdotool key --window " + window + " Escape");
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_TRUE(HasBannerThen(run.Stdout(), NormalRunAfterBanner()));
}

TEST_F(RealWindow, SignalsEndTheShowLikeEscape) {
    Production::Plain().WriteTo(dir);
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        Program run(dir, Env());
        ASSERT_FALSE(WaitForWindow(run).empty()) << run.Stdout() << run.Stderr();
        // Lets the program get on from opening its window before the signal arrives; the expected
        // output includes the seven compile lines and the farewell.
        std::this_thread::sleep_for(300ms);
        kill(run.pid(), sig);
        // Status 0 requires the program to catch the signal: the default action would show here as
        // 143 for SIGTERM or 130 for SIGINT.
        ASSERT_EQ(run.Wait(), 0) << run.Stderr();
        EXPECT_TRUE(HasBannerThen(run.Stdout(), NormalRunAfterBanner()));
    }
}

TEST_F(RealWindow, ScenesFollowTheSong) {
    Production p = Production::Plain();
    // 9.8 ms rows in 32-row patterns: the last scene (order 14, row 30)
    // comes about 4.7 s into the song.
    p.song = x11test::Song{16, 1, 32, 1, 255};
    p.WriteTo(dir);
    Program run(dir, Env());
    const std::string window = WaitForWindow(run);
    ASSERT_FALSE(window.empty()) << run.Stdout() << run.Stderr();
    const auto shown = std::chrono::steady_clock::now();

    std::vector<int> scenes;  // each scene seen, in order
    double last_scene_after = 0;
    const auto end = shown + 20s;
    while (std::chrono::steady_clock::now() < end && (scenes.empty() || scenes.back() != 6)) {
        const Shot s = Screenshot(window);
        // A failed capture says nothing about the scene and is simply retried; the 20 s limit
        // still bounds the loop.
        if (s.width == 0) continue;
        const uint32_t blue = s.at(320, 240);
        // Red and green are 0, so the pixel value is the blue level alone: 108 gives scene 3, and
        // a shade between two scenes fails here.
        ASSERT_EQ(blue % 36, 0u) << std::hex << blue;  // 9 × 4 per scene
        const int scene = int(blue / 36);
        if (scenes.empty() || scenes.back() != scene) scenes.push_back(scene);
        // Updated with each shot. The loop stops at the first shot of scene 6, so the value left
        // is the time at which that scene was first seen.
        last_scene_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
        std::this_thread::sleep_for(150ms);
    }
    ASSERT_FALSE(scenes.empty());
    EXPECT_EQ(scenes.back(), 6);
    // Scenes may be missed between two captures, so 0, 2, 6 passes; a step back such as 3, 2
    // fails.
    for (size_t i = 1; i < scenes.size(); ++i) EXPECT_GT(scenes[i], scenes[i - 1]) << "scenes only move forward";
    // The limit is lower than 4.7 s because the count starts when the window was noticed, not when
    // the song began.
    EXPECT_GT(last_scene_after, 4.0) << "the last scene came before the song reached it";
    // The song loops back to the start; the show stays in the last scene.
    std::this_thread::sleep_for(1500ms);
    // The 1.5 s pause covers about 153 rows, more than four patterns, so the position has wrapped
    // by now.
    EXPECT_EQ(Screenshot(window).at(320, 240), 6u * 36);
    kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.Wait(), 0);
}

// ---- Error paths, SDL's dummy video driver -----------------------------

TEST_F(ProductionDir, ErrorPathsEndWithTheirTextAndStatus) {
    // The output up to and including the given number of compile lines. A section's line is
    // printed before its error, so a fault in b2.plg expects compiled(3).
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
        // Built anew for each case, so that one case's damage does not leak into the next.
        Production p = Production::Plain();
        c.spoil(p);
        // The directory is shared by the cases and WriteTo deletes nothing, so without this the
        // "missing module" case would find the module of the case before. In the first case there
        // is no file yet and the failure is ignored.
        std::remove((dir + "/nivale.xm").c_str());
        p.WriteTo(dir);
        // The dummy drivers need neither a display nor a sound device, so this test runs without
        // Xvfb.
        Program run(dir, {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}});
        EXPECT_EQ(run.Wait(), 1);
        EXPECT_TRUE(HasBannerThen(run.Stdout(), c.after_banner));
    }
}

TEST_F(ProductionDir, NoDisplayIsTheKitErrorReport) {
    Production::Plain().WriteTo(dir);
    Program run(dir, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(run.Wait(), 1);
    // Only the banner line and the empty line after it reach standard output: the run ends before
    // the file system line, and the reason goes to standard error.
    EXPECT_TRUE(HasBannerThen(run.Stdout(), "\n"));
    EXPECT_NE(run.Stderr().find("pixel console: cannot open the display: no display available"), std::string::npos)
        << run.Stderr();
}

}  // namespace
