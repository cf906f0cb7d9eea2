/*
 * Builds small productions on disk, runs programs on them as child processes and looks at the
 * result, as text or as pictures of a virtual X display. A test writes a Production into a folder,
 * starts a Process there, and reads its output files once wait has returned. For window tests a
 * VirtualDisplay comes first, and its name goes into the program's environment; the window found
 * on it can then be turned into a Shot. The destructors end children that are still there, so a
 * failed test leaves none behind.
 */
#include "tests/support/session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>


namespace x11test {

using namespace std::chrono_literals;

// Seven scenes, each showing its own palette. The palettes differ in the last number of their
// single entry, 9 * i: scene key 0 has 0, key 3 has 27, key 6 has 54.
Production Production::plain() {
    Production p;
    for (int i = 0; i < 7; ++i) {
        const std::string pal = "pal" + std::to_string(i);
        p.entries.push_back({pal, palette_bytes({{0, 0, 0, 9 * i}})});
        p.sections[i] = {"output: screen(" + std::string("pal=") + pal + ");"};
    }
    return p;
}

void Production::write_to(const std::string& dir) const {
    write_archive(dir);
    write_script(dir);
    if (with_module) write_file(dir + "/nivale.xm", xm_bytes(song));
}

void Production::write_archive(const std::string& dir) const { write_file(dir + "/nivale.dat", archive_bytes(entries)); }

// Keys count from 0 and the remark from 1, so key 0 gives "b0.plg {" and "# scene 1". These two
// lines come before the body, whose first line is thus the third of its section; tests that expect
// line numbers depend on that.
void Production::write_script(const std::string& dir) const {
    std::vector<std::string> lines;
    for (const auto& [scene, body] : sections) {
        lines.push_back("b" + std::to_string(scene) + ".plg {");
        lines.push_back("# scene " + std::to_string(scene + 1));
        lines.insert(lines.end(), body.begin(), body.end());
        lines.push_back("}");
    }
    write_file(dir + "/nivale.plg", script_text(lines));
}

bool on_path(const std::string& tool) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t start = 0;
    // With "/bin:/usr/bin" the parts start at 0 and 5; start then becomes 14, past the size of 13,
    // and the loop ends. Empty parts are skipped.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        const std::string dir = p.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The result is empty both when the command prints nothing and when it cannot be started; its exit
// status is dropped.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

Process::Process(const std::string& dir, const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env)
    : dir_(dir) {
    // The pointers refer to the strings in argv, which stay alive until the child's exec; execvp
    // needs the closing null.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The folder changes first because the two output files are opened by relative name. An
        // exit status of 127 means that the folder could not be entered or the program not run.
        if (chdir(dir.c_str()) != 0) _exit(127);
        for (const auto& [k, v] : env) {
            // An empty value removes the variable from the child's environment instead of setting
            // it to nothing.
            if (v.empty())
                unsetenv(k.c_str());
            else
                setenv(k.c_str(), v.c_str(), 1);
        }
        const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
}

Process::~Process() {
    // Once a status is recorded the child has been reaped and its pid may belong to another
    // process, so no signal is sent.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Polls every 20 ms, so that the limit can be kept. A normal exit gives its own status, a signal
// 128 plus its number (SIGKILL, 9, gives 137), and a child over the limit is killed and gives -1.
// Later calls return a recorded status at once.
int Process::wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (status_ < 0) {
        int st = 0;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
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

bool Process::running() const { return status_ < 0 && kill(pid_, 0) == 0; }
std::string Process::stdout_text() const { return read_file(dir_ + "/stdout.txt"); }
std::string Process::stderr_text() const { return read_file(dir_ + "/stderr.txt"); }

// Xvfb picks a free display number itself and writes it to the pipe once it is ready, so the
// constructor blocks until clients can connect. If Xvfb cannot be run, the name stays empty.
VirtualDisplay::VirtualDisplay(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        // -noreset: no server reset between our short-lived clients.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must drop its copy of the write end, or the read below would never see the end of
    // the pipe when the child exits without writing a number.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        // SIGTERM rather than SIGKILL lets the server remove its lock file and socket.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Every X client is bounded in time: an import or xdotool call that blocks on a
// window going away would otherwise hang the test past its own time limits.
std::string VirtualDisplay::run(const std::string& command) const {
    // The variable is set for this command alone. After 20 seconds timeout sends SIGTERM, and
    // SIGKILL 2 seconds later if that did not help.
    return command_output("DISPLAY=" + name_ + " timeout -k 2 20 " + command);
}

std::string VirtualDisplay::wait_for_window(const Process& program, const std::string& title,
                                            std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && program.running()) {
        // The title is matched as a whole but as a regular expression, so characters such as a dot
        // or a bracket keep their special meaning. Of several matches the first is taken.
        std::string id = run("xdotool search --name '^" + title + "$'");
        if (!id.empty()) return id.substr(0, id.find('\n'));
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

Shot read_ppm(const std::string& path) {
    Shot s;
    const std::string ppm = read_file(path);
    int maxval = 0, header = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &s.width, &s.height, &maxval, &header) != 3 || maxval != 255)
        return Shot{};
    // header is the offset just after the maximum value, and one whitespace byte separates it from
    // the pixels. For "P6\n2 1\n255\n" header is 10, the pixels start at 11 and take 6 bytes, so
    // the file needs at least 17. A shorter one gives an empty Shot.
    const size_t start = size_t(header) + 1;
    const size_t size = 3 * size_t(s.width) * size_t(s.height);
    if (ppm.size() < start + size) return Shot{};
    s.rgb.assign(ppm.begin() + long(start), ppm.begin() + long(start + size));
    return s;
}

Shot screenshot(const VirtualDisplay& display, const std::string& window, const std::string& scratch) {
    // import chooses the format by the file's extension, so scratch has to end in .ppm for
    // read_ppm to accept it.
    display.run("import -window " + window + " -depth 8 " + scratch);
    return read_ppm(scratch);
}

bool has_banner_then(const std::string& out, const std::string& banner, const std::string& rest, std::string& why) {
    if (out.rfind(banner, 0) != 0) {
        why = "no banner in:\n" + out;
        return false;
    }
    // The search starts at 1 because the banner may itself begin with a newline. For
    // "\nName\n\nok\n" eol is 5, and the text compared with rest is "\nok\n": rest has to include
    // the newline of the empty line.
    const size_t eol = out.find('\n', 1);
    if (eol == std::string::npos || out.compare(eol, 2, "\n\n") != 0) {
        why = "banner not followed by an empty line:\n" + out;
        return false;
    }
    const std::string after = out.substr(eol + 1);
    if (after != rest) {
        why = "after the banner:\n" + after + "\nexpected:\n" + rest;
        return false;
    }
    return true;
}

}  // namespace x11test
