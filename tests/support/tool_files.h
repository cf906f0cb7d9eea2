// The small files the tools' tests write and read: a private folder, bytes
// in and out, special files to refuse, hand-made archives and pictures, a
// flat production.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tt {

using Bytes = std::vector<uint8_t>;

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
