// Opening the production's files in the core: only a regular file (links
// followed) is opened, and its size is known before anything is read, so a
// directory, a FIFO or a device such as /dev/zero gives a clear error
// instead of a hang or a read without end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/platform.h"

struct RegularFile {
    FILE* stream = nullptr;     // open for reading as raw bytes; null on failure
    uint64_t size = 0;          // the file's size when it was opened
    const char* problem = "";   // on failure: "is a directory", "is not a regular file",
                                // or "" when the file cannot be opened at all
};

// Opens `path` when what it opens is a regular file. The platform's opener
// opens first and judges what it opened (a FIFO put in place of the file
// is opened without waiting and refused); when nothing could be opened,
// the name tells which of the refusals above applies, if any.
inline RegularFile open_regular_file(const char* path) {
    RegularFile file = plg_Traits().open_regular_file(path);
    if (file.stream || *file.problem) return file;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (fs::is_directory(st)) file.problem = "is a directory";
    else if (st.type() != fs::file_type::not_found && st.type() != fs::file_type::none && !fs::is_regular_file(st))
        file.problem = "is not a regular file";
    return file;
}
