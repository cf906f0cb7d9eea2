// Writing a tool's outputs without ever losing a file: each output is
// written under a temporary name beside its target and renamed into place
// only when complete, and no output may be one of the run's inputs.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/input_file.h"

namespace files {

// One output file. open() makes a temporary file in the target's folder;
// commit() closes it and renames it over the target, which keeps the
// permissions of the file it replaces. Destroyed or
// discarded before commit (a failure, an interruption), it removes the
// temporary file and leaves the target as it was.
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
    const std::string& target() const { return target_; }
    const std::string& temporary() const { return temp_; }
    bool write(const void* data, size_t size);
    // Flushes, closes and renames; false with *error when any step failed
    // (the temporary file is then removed).
    bool commit(std::string* error);
    void discard();

private:
    FILE* file_ = nullptr;
    std::string target_, temp_;
};

// Writes `size` bytes as the file `target`, all or nothing.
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
