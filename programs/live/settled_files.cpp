/*
 * Detects saves by comparing stat stamps and turns files that have held still into private copies.
 * SaveSettler gathers change bits until reports and stamps have both been quiet long enough, and
 * the stamp it keeps can be passed on as `held_still`, so a read is refused if the file has moved
 * on. FileSnapshots reads through read_when_still into one "latest" folder, and freeze() links
 * those copies into a numbered folder for one user. A file therefore needs a successful refresh()
 * or store() before freeze() can include it.
 */
#include "programs/live/settled_files.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "libraries/files/input_file.h"
#include "libraries/files/output_file.h"

namespace fs = std::filesystem;

FileStamp file_stamp(const std::string& path) {
    struct stat st;
    FileStamp s;
    // Every stat failure gives the same default stamp, so a file that stays missing compares
    // equal, while one that appears or vanishes counts as a change.
    if (stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.device = uint64_t(st.st_dev);
    s.inode = uint64_t(st.st_ino);
    s.size = uint64_t(st.st_size);
    s.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctime_ns = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.mode = unsigned(st.st_mode);
    return s;
}

namespace {

// Whether the file was changed less than `quiet` ago by the system's clock.
// A change time up to `quiet` ahead counts as lately too (the file system
// stamps with a coarser clock, which can run a tick ahead of this one); one
// further in the future, from another machine's clock, cannot be judged.
bool changed_lately(const FileStamp& s, std::chrono::nanoseconds quiet) {
    if (!s.exists || quiet.count() <= 0) return false;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The later of the two times counts because a rename into place can keep an old modification
    // time. With `quiet` at 50 ms, ages of 20 ms and -1 ms are lately; 50 ms and -80 ms are not.
    const int64_t age = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - std::max(s.mtime_ns, s.ctime_ns);
    return age > -quiet.count() && age < quiet.count();
}

}  // namespace

ReadOutcome read_when_still(const std::string& path, std::vector<uint8_t>* out, std::string* error,
                            std::chrono::nanoseconds quiet, int attempts, const std::function<void()>& after_read,
                            const FileStamp* held_still) {
    for (int i = 0; i < attempts; ++i) {
        const FileStamp before = file_stamp(path);
        // Leaves the loop at once instead of using up the attempts: waiting is left to the caller,
        // and `out` is not touched in this pass.
        if (changed_lately(before, quiet) || (held_still && before != *held_still)) break;
        const bool read = files::read_regular_file(path, out, error);
        if (after_read) after_read();
        // A file cut or grown under the reader fails the read; either way a
        // changed stamp means a save came in between: try again.
        if (file_stamp(path) != before) continue;
        // A read error counts only once the stamp has proved unchanged, so a save in progress is
        // not reported as an unreadable file.
        return read ? ReadOutcome::kRead : ReadOutcome::kFailed;
    }
    *error = path + ": still being written";
    return ReadOutcome::kChanging;
}

SaveSettler::SaveSettler(std::vector<std::string> paths, Clock::duration settle)
    : paths_(std::move(paths)), settle_(settle) {
    for (const std::string& p : paths_) stamps_.push_back(file_stamp(p));
}

void SaveSettler::changed(unsigned files, Clock::time_point now) {
    if (!files) return;
    pending_ |= files;
    last_change_ = now;
}

unsigned SaveSettler::settled(Clock::time_point now) {
    if (!pending_) return 0;
    // Only pending files are checked, and a new stamp restarts the wait for all of them. With a
    // settle time of 100 ms, a new stamp seen at 10 ms gives 0 at 60 ms and the whole mask at 110
    // ms, if nothing else changes.
    for (size_t i = 0; i < paths_.size(); ++i) {
        if (!(pending_ & (1u << i))) continue;
        const FileStamp s = file_stamp(paths_[i]);
        if (s != stamps_[i]) {
            stamps_[i] = s;
            last_change_ = now;
        }
    }
    if (now - last_change_ < settle_) return 0;
    const unsigned files = pending_;
    pending_ = 0;
    return files;
}

FileSnapshots::FileSnapshots(std::string folder, std::vector<std::string> names, std::chrono::nanoseconds quiet)
    : folder_(std::move(folder)),
      names_(std::move(names)),
      quiet_(quiet),
      problems_(names_.size()),
      have_copy_(names_.size(), false) {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    std::string pattern = (temp / "kestrin-live-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a private folder in '" + temp.string() + "': " + std::strerror(errno));
    // mkdtemp has replaced the X's in `pattern` with the name it created.
    root_ = pattern;
    if (mkdir((root_ + "/latest").c_str(), 0700) != 0) {
        // errno is saved before the cleanup can overwrite it. The cleanup is needed here because a
        // constructor that throws does not get its destructor run.
        const int e = errno;
        fs::remove_all(root_, ec);
        throw std::runtime_error("cannot make a private folder in '" + root_ + "': " + std::strerror(e));
    }
}

FileSnapshots::~FileSnapshots() {
    std::error_code ec;
    // This takes any frozen folders along, so a Frozen must go before its FileSnapshots. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
}

FileSnapshots::Frozen::~Frozen() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

std::string FileSnapshots::source(size_t file) const {
    return folder_.empty() ? names_[file] : folder_ + "/" + names_[file];
}

std::string FileSnapshots::latest(size_t file) const {
    return have_copy_[file] ? root_ + "/latest/" + names_[file] : std::string();
}

ReadOutcome FileSnapshots::refresh(size_t file, const FileStamp* held_still) {
    std::vector<uint8_t> bytes;
    std::string error;
    const ReadOutcome got = read_when_still(source(file), &bytes, &error, quiet_, 4, {}, held_still);
    if (got == ReadOutcome::kChanging) {
        // With an older copy still usable, a save in progress is no problem to record; without
        // one, this text becomes freeze()'s error.
        if (!have_copy_[file]) problems_[file] = error;
        return got;
    }
    const std::string copy = root_ + "/latest/" + names_[file];
    // The copy is replaced by a rename: a frozen folder linked to the old
    // copy keeps it.
    if (got == ReadOutcome::kRead && files::write_file(copy, bytes.data(), bytes.size(), &error)) {
        problems_[file].clear();
        have_copy_[file] = true;
        return got;
    }
    // Also reached when the read succeeded but the copy could not be written. Dropping the old
    // copy makes freeze() fail with the problem instead of using outdated contents.
    unlink(copy.c_str());
    problems_[file] = error;
    have_copy_[file] = false;
    return ReadOutcome::kFailed;
}

bool FileSnapshots::store(size_t file, const std::string& bytes, std::string* error) {
    if (!files::write_file(root_ + "/latest/" + names_[file], bytes.data(), bytes.size(), error)) return false;
    problems_[file].clear();
    have_copy_[file] = true;
    return true;
}

std::unique_ptr<FileSnapshots::Frozen> FileSnapshots::freeze(const std::vector<size_t>& files, std::string* error) {
    for (size_t f : files)
        if (!have_copy_[f]) {
            *error = problems_[f].empty() ? source(f) + ": not read yet" : problems_[f];
            return nullptr;
        }
    // The counter gives each frozen folder its own name, so a new one can be filled while an older
    // one is in use.
    const std::string folder = root_ + "/" + std::to_string(next_frozen_++);
    if (mkdir(folder.c_str(), 0700) != 0) {
        *error = "cannot make a private folder in '" + root_ + "': " + std::strerror(errno);
        return nullptr;
    }
    // From here `frozen` owns the folder, so the early return below removes it with whatever was
    // linked so far.
    std::unique_ptr<Frozen> frozen(new Frozen(folder));
    for (size_t f : files) {
        // A link shares the copy, which is never written again, only replaced.
        const std::string from = latest(f), to = frozen->path(names_[f]);
        std::error_code ec;
        // A real copy is the fallback where the file system refuses hard links.
        if (link(from.c_str(), to.c_str()) != 0 && !fs::copy_file(from, to, ec)) {
            *error = "cannot copy '" + names_[f] + "' into '" + folder + "': " + ec.message();
            return nullptr;
        }
    }
    return frozen;
}

std::string FileSnapshots::production_names(const std::string& text) const {
    const std::string prefix = root_ + "/";
    std::string out;
    size_t at = 0;
    // With folder_ "shows", root_ + "/latest/a.txt:3" becomes "shows/a.txt:3"; with folder_ empty
    // it becomes "a.txt:3". When no slash follows the prefix, only the prefix is dropped.
    for (size_t p; (p = text.find(prefix, at)) != std::string::npos;) {
        out.append(text, at, p - at);
        // The private folder and the one folder under it (latest, or a frozen one).
        const size_t slash = text.find('/', p + prefix.size());
        at = slash == std::string::npos ? p + prefix.size() : slash + 1;
        if (!folder_.empty()) out += folder_ + "/";
    }
    return out + text.substr(at);
}
