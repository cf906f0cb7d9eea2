// Running the tools as programs, and the small files their tests need.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tt {

using Bytes = std::vector<uint8_t>;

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

// Something that is not a regular file, for a tool to refuse as an input:
// a directory, a FIFO with no writer, a link to /dev/zero, and links to a
// directory and to a FIFO.
struct SpecialFile {
    const char* what;
    const char* says;  // the end of the tool's message about it
    void (*make)(const std::string& path);  // puts it at `path`
};
const std::vector<SpecialFile>& special_files();

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

Bytes read(const std::string& path);
void write(const std::string& path, const Bytes& data);
void write(const std::string& path, const std::string& text);
bool exists(const std::string& path);
// File names in a folder, sorted.
std::vector<std::string> list_dir(const std::string& dir);

// An archive written by hand: entries (name, data) in order, directory first,
// names copied as they are (16 bytes at most, unterminated at 16).
Bytes raw_archive(const std::vector<std::pair<std::string, Bytes>>& entries);

// A grey (or, with a 768-byte 6-bit palette table, palette) PNG of 8-bit values.
Bytes png8(int width, int height, const Bytes& values, const Bytes* palette_table = nullptr);
// A 6-bit palette table: colour i = (i & 63, (i >> 1) & 63, (i >> 2) & 63).
Bytes palette_table();

// A production in `dir` whose seven scenes share one section, a flat
// 32 x 24 picture, with the song copied from `module`.
void write_flat_production(const std::string& dir, const std::string& module);

}  // namespace tt
