/*
 * Runs another program with its standard streams redirected, and collects its result. start_child
 * fills a Child that the caller writes to through `input` and then hands to finish_child, which
 * must be called to close the pipe and reap the process. last_lines reads back the end of a log
 * such as the one the child's messages went to.
 */
#include "libraries/files/child_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "libraries/files/input_file.h"

extern char** environ;

namespace files {

bool start_child(const std::string& program, const std::vector<std::string>& args, const std::string& log,
                 bool with_input, Child* child, std::string* error, int output) {
    int pipe_fds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child except for the copy made on descriptor
    // 0. A child holding the write end would never see the end of its own input.
    if (with_input && pipe2(pipe_fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (with_input)
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // The pointers borrow the strings in `args`, which must outlive the spawn call.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, and takes `program` as a path without searching
    // PATH.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With our copy of the read end closed, a write after the child has gone fails instead of
    // filling the pipe and blocking.
    if (with_input) close(pipe_fds[0]);
    if (rc != 0) {
        if (with_input) close(pipe_fds[1]);
        *error = "cannot start " + program + ": " + std::strerror(rc);
        return false;
    }
    child->pid = pid;
    child->input = with_input ? pipe_fds[1] : -1;
    return true;
}

int finish_child(Child* child) {
    // Closed before the wait: a child that reads to the end of its input would otherwise never
    // exit, and waitpid never return.
    if (child->input >= 0) close(child->input);
    child->input = -1;
    if (child->pid <= 0) return -1;
    int status = 0;
    pid_t got;
    do got = waitpid(child->pid, &status, 0);
    while (got < 0 && errno == EINTR);
    // Cleared so that a second call returns -1 without waiting on a process number that may have
    // been reused.
    child->pid = -1;
    return got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string last_lines(const std::string& path, int count, const std::string& separator) {
    std::string text, error;
    if (!read_regular_file(path, &text, &error)) return "";
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    std::string out;
    // With 5 lines kept and a count of 2, `from` is 3; with fewer lines than the count, all are
    // returned.
    const size_t from = lines.size() > size_t(count) ? lines.size() - size_t(count) : 0;
    for (size_t i = from; i < lines.size(); ++i) out += (i == from ? "" : separator) + lines[i];
    return out;
}

}  // namespace files
