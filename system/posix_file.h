// Reading a file safely on a POSIX system, written once for every layer
// that reads one (the music kit, the Linux platform's opener for the core,
// the tools' files): the name is opened without waiting, so a FIFO with no
// writer never blocks, and what was opened is judged, not what the name
// pointed at a moment before; a regular file is then read with its size
// known, so a file cut or grown meanwhile is noticed.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace posix {

struct OpenedFile {
    int fd = -1;               // open for reading when the file is a regular one; -1 otherwise
    int error = 0;             // errno when the name could not be opened or judged
    const char* problem = "";  // "is a directory" or "is not a regular file" when it is not one
    struct stat st {};         // what was opened
};

// Opens `path` for reading; the caller closes fd.
OpenedFile open_regular(const char* path);

// Why `st` is not a regular file ("is a directory", "is not a regular
// file"), or "" when it is one.
const char* kind_problem(const struct stat& st);

// Reads `size` bytes from the start of the regular file open on `fd` into
// `out`: 0 when they were all there and nothing more, else errno, or
// kChangedWhileRead when the file was shorter or longer than `size`.
constexpr int kChangedWhileRead = -1;
int read_whole(int fd, void* out, uint64_t size);

}  // namespace posix
