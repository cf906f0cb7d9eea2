// Writing a tool's outputs without ever losing a file. What is at the
// output's name decides how it is written:
// - nothing, or a regular file: the output is written under a temporary
//   name beside it and renamed into place only when complete, keeping the
//   permissions (and, where allowed, the owner) of the file it replaces;
// - a symbolic link: the same for the file the link leads to, so the link
//   stays a link, as an editor's save keeps it;
// - a character device or a FIFO: written straight into, as it is made, with
//   no temporary name and no rename (a FIFO waits for its reader);
// - a directory, a block device, a socket, a link to nothing or links in a
//   loop, a read-only file: refused with a message, nothing written.
// No output may be one of the run's inputs (ProtectedFiles).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "libraries/files/input_file.h"

namespace files {

// Where an output named `target` goes.
struct OutputPlace {
    std::string path;       // the file written: `target`, or where its links lead
    bool streamed = false;  // a device or FIFO, written straight into
    bool exists = false;    // a file is there already
};

// Finds the place without writing anything; false with "TARGET: ..." when
// the output cannot be written there (the refusals above).
bool output_place(const std::string& target, OutputPlace* place, std::string* error);

// One output. open() makes the temporary file (or opens the device or FIFO);
// commit() finishes it: flushed, closed and, for a file, renamed over its
// place. Destroyed or discarded before commit (a failure, an interruption),
// it removes the temporary file and leaves the target as it was; a device or
// FIFO keeps what it was given already. In a program that leaves SIGINT and
// SIGTERM as they come, either one removes the temporary files open then
// before it ends the program.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;

    bool open(const std::string& target, std::string* error);
    FILE* stream() const { return file_; }
    bool is_open() const { return file_ != nullptr; }
    // True for a device or FIFO: nothing can be taken back or sought in.
    bool streamed() const { return streamed_; }
    // The name given to open(), for messages.
    const std::string& target() const { return target_; }
    // The temporary file's name; "" when streamed.
    const std::string& temporary() const { return temp_; }
    bool write(const void* data, size_t size);
    // Flushes, closes and renames; false with *error when any step failed
    // (the temporary file is then removed).
    bool commit(std::string* error);
    void discard();

private:
    FILE* file_ = nullptr;
    bool streamed_ = false;
    std::string target_, place_, temp_;
    int slot_ = -1;  // where a signal finds the temporary file's name
};

// Writes `size` bytes as the file `target`, all or nothing (a device or
// FIFO gets them as they are written).
bool write_file(const std::string& target, const void* data, size_t size, std::string* error);

// The files a run reads, by identity, so that no output overwrites one of
// them whatever name (link, "./", another path) it is given by.
class ProtectedFiles {
public:
    // Remembers the file `path` names, if there is one.
    void add(const std::string& path);
    // False with "OUTPUT: is an input of this run (INPUT)" when `output`
    // names one of the remembered files.
    bool allows(const std::string& output, std::string* error) const;

private:
    std::vector<std::pair<FileId, std::string>> files_;
};

}  // namespace files
