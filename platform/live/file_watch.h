// Watches a folder for changes to a few named files: written (each write
// and the close), moved into place (an editor's save by rename), created or
// removed.
#pragma once

#include <string>
#include <vector>

class FileWatch {
public:
    // Throws std::runtime_error when the folder cannot be watched.
    FileWatch(const std::string& folder, std::vector<std::string> names);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Bit i is set when names[i] changed since the last call. Never blocks.
    unsigned changes();

private:
    int fd_ = -1;
    std::vector<std::string> names_;
};
