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

}  // namespace tt
