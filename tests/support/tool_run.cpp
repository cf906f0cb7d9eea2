/*
 * Forks a program with its two streams in temporary files, then collects its status, output and
 * peak memory. Files, unlike pipes, cannot fill up and block the program while nobody reads them.
 * A positive pid_ means a child not yet reaped: wait reaps it and clears pid_, and the destructor
 * kills and reaps one that was never waited for.
 */
#include "tests/support/tool_run.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/tool_files.h"

namespace tt {

namespace {

std::string slurp(const std::string& path) {
    const Bytes b = read(path);
    return std::string(b.begin(), b.end());
}

}  // namespace

Started::Started(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                 const std::string& path) {
    char out_name[] = "/tmp/kestrin-run-out-XXXXXX";
    char err_name[] = "/tmp/kestrin-run-err-XXXXXX";
    out_fd_ = mkstemp(out_name);
    err_fd_ = mkstemp(err_name);
    out_name_ = out_name;
    err_name_ = err_name;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out_fd_, 1);
        dup2(err_fd_, 2);
        // _exit skips the exit handlers and stdio buffers that the child copied from the test
        // program.
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        if (!path.empty()) setenv("PATH", path.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH, and a relative program path is resolved after the chdir, so
        // from `dir`.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
}

Started::~Started() {
    // The guard matters: kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
    std::remove(out_name_.c_str());
    std::remove(err_name_.c_str());
}

Result Started::wait(double timeout_seconds, Usage* usage) {
    int status = 0;
    struct rusage ru {};
    bool timed_out = false;
    if (pid_ > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
        pid_t got = 0;
        // Polls every 10 ms. Without a limit the loop is skipped, got stays 0 and the blocking
        // wait below does the work.
        while (timeout_seconds > 0 && (got = wait4(pid_, &status, WNOHANG, &ru)) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                timed_out = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Reaps a child just killed as well; one already reaped in the loop has got above 0 and is
        // not waited for again.
        while (got <= 0 && (got = wait4(pid_, &status, 0, &ru)) < 0 && errno == EINTR) {
        }
    }
    Result r;
    r.status = pid_ > 0 && WIFEXITED(status) && !timed_out ? WEXITSTATUS(status) : -1;
    if (usage) {
        usage->peak_rss_kb = ru.ru_maxrss;
        usage->timed_out = timed_out;
    }
    // The system may reuse the number once the child is reaped, so the destructor must not signal
    // it.
    pid_ = -1;
    r.out = slurp(out_name_);
    r.err = slurp(err_name_);
    return r;
}

Result run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
           const std::string& path) {
    return Started(program, args, dir, path).wait();
}

Result run_bounded(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   double timeout_seconds, Usage* usage) {
    return Started(program, args, dir).wait(timeout_seconds, usage);
}

}  // namespace tt
