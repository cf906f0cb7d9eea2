/*
 * Writes DOT text into a temporary folder, runs a child process on it and reads the SVG file back.
 * run_dot holds one WorkFolder for the whole call, so input, output and log go away on success and
 * failure alike. The child's error stream goes to the log, which is read only after a bad exit to
 * build the error text. The caller is blocked until the child ends.
 */
#include "tools/graph/dot_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/common/input_file.h"
#include "tools/common/output_file.h"

extern char** environ;

namespace graph {

const char kDotMissing[] = "Graphviz's dot not found; install the Debian package 'graphviz'";

WorkFolder::WorkFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp fills in the X's in place, hence the writable string. On failure path_ stays empty,
    // which run_dot tests before using the folder.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrin-graph-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
}

WorkFolder::~WorkFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

namespace {

// The last few non-empty lines of dot's messages, joined by "; ".
std::string last_messages(const std::string& log) {
    std::string text, out;
    std::string error;
    if (!files::read_regular_file(log, &text, &error)) return "";
    int lines = 0;
    size_t end = text.size();
    // Goes from the end backwards and prepends, so the log's order is kept: "a\nb\n" gives "a; b".
    // Blank lines do not count towards the three.
    while (end > 0 && lines < 3) {
        size_t start = text.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        const std::string line = text.substr(start, end - start);
        if (!line.empty() && line != "\n") {
            out = line + (out.empty() ? "" : "; " + out);
            ++lines;
        }
        end = start == 0 ? 0 : start - 1;
    }
    return out;
}

}  // namespace

bool run_dot(const std::string& dot, const std::string& text, std::string* svg, std::string* error) {
    WorkFolder work;
    if (work.path().empty()) {
        *error = std::string("cannot make a folder for dot: ") + std::strerror(errno);
        return false;
    }
    const std::string in = work / "graph.dot", out = work / "graph.svg", log = work / "dot.log";
    if (!files::write_file(in, text.data(), text.size(), error)) return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string a0 = dot, a1 = "-Tsvg", a2 = "-o", a3 = out, a4 = in;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so the message below uses started and not
    // errno.
    const int started = posix_spawn(&pid, dot.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        *error = "cannot run " + dot + ": " + std::strerror(started);
        return false;
    }
    int status = 0;
    // A signal may interrupt the wait while the child still runs, so wait again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string said = last_messages(log);
        *error = "dot could not lay the graph out" + (said.empty() ? std::string() : " (" + said + ")");
        return false;
    }
    return files::read_regular_file(out, svg, error);
}

}  // namespace graph
