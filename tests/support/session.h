// Running a program end to end in a test: a child process in a production
// directory with its output in files, an Xvfb display of the test's own, the
// program's window found by its title, and screenshots. Shared by the Linux
// and the Win32 (under Wine) end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/x11_support.h"

namespace x11test {

// A production: palettes, pictures, module and seven scene sections.
struct Production {
    std::vector<std::pair<std::string, Bytes>> entries;
    std::map<int, std::vector<std::string>> sections;  // scene 0..6 → lines
    Song song;
    bool with_module = true;

    // Scenes whose screens show a blank canvas in colour index 0 of their own
    // palette "palN": a different shade of blue per scene.
    static Production plain();
    void write_to(const std::string& dir) const;
    // Just the archive, or just the script.
    void write_archive(const std::string& dir) const;
    void write_script(const std::string& dir) const;
};

// True when `tool` is an executable on PATH.
bool on_path(const std::string& tool);

// The standard output of a shell command (with stderr dropped).
std::string command_output(const std::string& command);

// One run of a program in `dir`, its standard output and error going to
// stdout.txt and stderr.txt there. An environment value "" removes the
// variable. A process still running when the object goes is killed.
class Process {
public:
    Process(const std::string& dir, const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The exit status, or -1 after `limit` (the process is then killed).
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(15));
    bool running() const;
    pid_t pid() const { return pid_; }
    std::string stdout_text() const;
    std::string stderr_text() const;

private:
    std::string dir_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// An Xvfb server on a free display, for the life of the object.
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or "" when the server did not start.
    const std::string& name() const { return name_; }
    // The output of a simple command run on this display; it is killed after 20 s.
    std::string run(const std::string& command) const;
    // The id of the window titled exactly `title` once `program` shows it, or ""
    // after `limit` or when the process ends first.
    std::string wait_for_window(const Process& program, const std::string& title,
                                std::chrono::milliseconds limit = std::chrono::seconds(15)) const;

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A screenshot of a window, RGB.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const size_t i = 3 * (size_t(y) * size_t(width) + size_t(x));
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};
// A binary PPM file (maxval 255); an empty Shot when it is not one.
Shot read_ppm(const std::string& path);
// Taken with ImageMagick's import through `scratch` (a PPM file path); an
// empty Shot when it fails.
Shot screenshot(const VirtualDisplay& display, const std::string& window, const std::string& scratch);

// Checks that `out` starts with `banner`, that the banner line is followed
// by an empty line, and that what comes after the banner line is `rest`.
bool has_banner_then(const std::string& out, const std::string& banner, const std::string& rest, std::string& why);

}  // namespace x11test
