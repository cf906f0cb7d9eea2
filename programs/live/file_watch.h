// Watches a folder for changes to a few named files: written (each write
// and the close), moved into place (an editor's save by rename), created or
// removed; and which of them someone is writing in place now. A name that is
// a symbolic link is watched at the file it leads to as well.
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
    // Bit i is set while names[i] has been written and not closed since, as
    // of the last changes(): a save in place under way, however long it
    // pauses. A new empty file counts from its creation (opened to be
    // written); a file moved into place or removed does not count.
    unsigned writing() const { return writing_; }

private:
    // Where a watched name's changes show: a folder's watch and a name in it.
    struct Place {
        int wd;
        std::string folder, name;
        unsigned bit;
    };
    void follow_link(size_t i);

    int fd_ = -1;
    std::vector<Place> places_;
    unsigned writing_ = 0;
    std::vector<std::string> names_;
    std::string folder_;
};
