// Running the tools as programs: captured, in the background, or bounded in
// time and memory. The files they are given come from tool_files.h.
#pragma once

#include <string>
#include <vector>

namespace tt {

struct Result {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out, err;
};

// Runs `program` with `args` in `dir` ("" = here), capturing both streams;
// with `path` given, the program sees it as its PATH.
Result run(const std::string& program, const std::vector<std::string>& args, const std::string& dir = "",
           const std::string& path = "");

// How a bounded run went beside its Result.
struct Usage {
    long peak_rss_kb = 0;    // the program's peak resident memory
    bool timed_out = false;  // it was still running at the time limit and was killed
};

// A program started in the background (as run() starts it), so a test can
// signal it while it works.
class Started {
public:
    Started(const std::string& program, const std::vector<std::string>& args, const std::string& dir = "",
            const std::string& path = "");
    ~Started();  // a program still running is killed
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    int pid() const { return pid_; }
    // Waits for the program to end; with a time limit above 0 one still
    // running after that many seconds is killed (and counts as timed out).
    Result wait(double timeout_seconds = 0, Usage* usage = nullptr);

private:
    int pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    std::string out_name_, err_name_;
};

// run() with a time limit, measuring the program's peak memory.
Result run_bounded(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   double timeout_seconds, Usage* usage);

}  // namespace tt
