// Reading the files a tool is given: regular files only, opened once, read
// with their size known, so a directory, a FIFO or /dev/zero is refused
// with a clear message instead of hanging or reading without end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace files {

// Large enough for any production file; a bound so nothing reads without end.
constexpr uint64_t kMaxInputBytes = uint64_t(1) << 31;

// Identity of a file on disk: the same file whatever name reaches it.
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// Reads the regular file `path` whole into *out. On failure returns false
// with *error as "PATH: is a directory", "PATH: is not a regular file",
// "PATH: larger than N bytes", "PATH: changed while it was read" or
// "PATH: <system message>".
bool read_regular_file(const std::string& path, std::vector<uint8_t>* out, std::string* error,
                       uint64_t max_bytes = kMaxInputBytes);
bool read_regular_file(const std::string& path, std::string* out, std::string* error,
                       uint64_t max_bytes = kMaxInputBytes);

// A regular file held open to read parts of it where they lie, each with one
// positioned read straight into the caller's buffer (no copy of the rest).
class PartReader {
public:
    PartReader() = default;
    ~PartReader();
    PartReader(const PartReader&) = delete;
    PartReader& operator=(const PartReader&) = delete;

    // Opens `path` as read_regular_file would; the same messages.
    bool open(const std::string& path, std::string* error);
    // The size the file had when it was opened.
    uint64_t size() const { return size_; }
    // Reads bytes [offset, offset + n) into `out`: false with "PATH: changed
    // while it was read" when the file no longer holds them.
    bool read_at(uint64_t offset, void* out, size_t n, std::string* error) const;

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Checks, without reading it, that `path` names a regular file (links
// followed); the same messages as read_regular_file.
bool check_regular_file(const std::string& path, std::string* error);

// The identity of the file `path` names (links followed); false when there
// is none.
bool file_id(const std::string& path, FileId* id);

}  // namespace files
