// Reading the production's files while an editor may be saving them. A
// change is acted on once the files have held still for a moment; each file
// is then read whole, and read again when it changed during the read; and a
// show is built from private copies that no later save can touch, so no
// save can show an error its file does not contain.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What stat tells about a file: enough to see that a save happened.
struct FileStamp {
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    unsigned mode = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file `path` names (links followed); exists false when none.
FileStamp file_stamp(const std::string& path);

enum class ReadOutcome {
    kRead,      // read whole, and the file held still while it was read
    kFailed,    // not readable (missing, a directory, not a regular file...)
    kChanging,  // it kept changing during every attempt
};

// Reads the regular file `path` whole. Its stamp is taken before and after
// the read: when they differ, a save landed during the read and the file is
// read again, up to `attempts` times. A file modified (or moved into place)
// less than `quiet` ago is not read at all (kChanging): a writer pausing in
// the middle of a save looks to stat like a finished file, so a file must
// have held still for that long. A save in place can also show, for a
// while, its new size with the old file's times (a truncating open stalled
// in the file system): `held_still`, when given, is the stamp the file had
// when it was judged settled, and a file no longer so is not read at all.
// `after_read`, when given, runs after each read, before the second stamp (a
// test changes the file there).
ReadOutcome read_when_still(const std::string& path, std::vector<uint8_t>* out, std::string* error,
                            std::chrono::nanoseconds quiet = {}, int attempts = 4,
                            const std::function<void()>& after_read = {}, const FileStamp* held_still = nullptr);

// Which watched files changed, held back until none of them has changed
// for a settle time: neither a change reported by the watch nor one in
// its stamp (a save still being written changes size and time).
class SaveSettler {
public:
    using Clock = std::chrono::steady_clock;

    // Bit i of every mask stands for paths[i].
    SaveSettler(std::vector<std::string> paths, Clock::duration settle);

    // Files reported changed at `now` (0: none).
    void changed(unsigned files, Clock::time_point now);
    // The files changed since the last time, once they have all held still
    // for the settle time; they are then no longer pending. 0 before that.
    unsigned settled(Clock::time_point now);
    // The stamp file i held still with, for a file settled() has just given.
    const FileStamp& stamp(size_t file) const { return stamps_[file]; }

private:
    std::vector<std::string> paths_;
    std::vector<FileStamp> stamps_;
    Clock::duration settle_;
    unsigned pending_ = 0;
    Clock::time_point last_change_;
};

// Private copies of a production's files, in a folder of their own made
// under the temporary directory and removed with everything in it when the
// object goes. refresh() copies a file as it is now (read_when_still);
// freeze() gives a show a folder with the copies it is built from, which
// lives as long as the show (a show reads its archive while it runs).
class FileSnapshots {
public:
    // The production's files are `folder`/names[i] (just names[i] when
    // `folder` is empty), so messages name them as the user does; each is
    // copied once it has held still for `quiet`. Throws std::runtime_error
    // when the private folder cannot be made.
    FileSnapshots(std::string folder, std::vector<std::string> names, std::chrono::nanoseconds quiet = {});
    ~FileSnapshots();
    FileSnapshots(const FileSnapshots&) = delete;
    FileSnapshots& operator=(const FileSnapshots&) = delete;

    // Copies file i as it is now (only as `held_still` when given: see
    // read_when_still). On kFailed the copy is dropped and problem(i) tells
    // why; on kChanging the last copy, if any, stays.
    ReadOutcome refresh(size_t file, const FileStamp* held_still = nullptr);
    // Takes `bytes` as the copy of file i: what the program itself has just
    // written there. False with *error when the copy cannot be written.
    bool store(size_t file, const std::string& bytes, std::string* error);
    // Why the last refresh of file i failed, or "".
    const std::string& problem(size_t file) const { return problems_[file]; }
    // The latest copy of file i ("" when there is none).
    std::string latest(size_t file) const;

    // A folder of the latest copies of some files, removed when it goes.
    class Frozen {
    public:
        ~Frozen();
        Frozen(const Frozen&) = delete;
        Frozen& operator=(const Frozen&) = delete;
        // The copy of the file called `name` in this folder.
        std::string path(const std::string& name) const { return folder_ + "/" + name; }

    private:
        friend class FileSnapshots;
        explicit Frozen(std::string folder) : folder_(std::move(folder)) {}
        std::string folder_;
    };
    // Null with *error (the file's problem) when one of `files` has no copy.
    std::unique_ptr<Frozen> freeze(const std::vector<size_t>& files, std::string* error);

    // `text` with the private folders taken out of every path in it, so a
    // message about a copy names the production's own file.
    std::string production_names(const std::string& text) const;

private:
    std::string source(size_t file) const;

    std::string folder_;
    std::vector<std::string> names_;
    std::chrono::nanoseconds quiet_;
    std::vector<std::string> problems_;
    std::vector<bool> have_copy_;
    std::string root_;  // the private folder
    unsigned next_frozen_ = 0;
};
