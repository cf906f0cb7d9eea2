// Opening the production's files in the core: only a regular file (links
// followed) is opened, and its size is known before anything is read, so a
// directory, a FIFO or a device such as /dev/zero gives a clear error
// instead of a hang or a read without end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

struct RegularFile {
    FILE* stream = nullptr;     // open for reading as raw bytes; null on failure
    uint64_t size = 0;          // the file's size when it was opened
    const char* problem = "";   // on failure: "is a directory", "is not a regular file",
                                // or "" when the file cannot be opened at all
};

// Opens `path` when it names a regular file. The check comes before the
// open (standard C++ has no way to look at what was opened), so a FIFO put
// in its place between the two would still be opened.
inline RegularFile open_regular_file(const char* path) {
    namespace fs = std::filesystem;
    RegularFile file;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return file;
    if (fs::is_directory(st)) {
        file.problem = "is a directory";
        return file;
    }
    if (!fs::is_regular_file(st)) {
        file.problem = "is not a regular file";
        return file;
    }
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return file;
    file.stream = std::fopen(path, "rb");
    file.size = uint64_t(size);
    return file;
}
