/*
 * Replaces files in one step: data goes to a hidden temporary file in the target's folder, and
 * commit() renames it over the target. A non-empty temp_ means there is a file to remove, so it is
 * cleared as soon as the rename succeeds or the file is deleted. ProtectedFiles compares device
 * and inode numbers to find an output that is also an input.
 */
#include "tools/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace files {
namespace {

// The permissions a plain fopen would give a new file.
mode_t new_file_mode() {
    // The umask can be read only by setting it, so it is swapped and put back, once per process. A
    // umask of 022 gives 0644.
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

// "clip.mp4" gives ".", "/clip.mp4" gives "/", and "out/clip.mp4" gives "out".
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), target_(std::move(other.target_)), temp_(std::move(other.temp_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        // Drops this object's own unfinished file first, or its stream and temporary file would be
        // left behind.
        discard();
        file_ = std::exchange(other.file_, nullptr);
        target_ = std::move(other.target_);
        temp_ = std::move(other.temp_);
    }
    return *this;
}

bool OutputFile::open(const std::string& target, std::string* error) {
    discard();
    if (target.empty() || target.back() == '/') {
        *error = target + ": not a file name";
        return false;
    }
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = target + ": is a directory";
        return false;
    }
    // A file written again (a script tweaked in place, an archive made anew)
    // keeps its permissions, as an editor's save does; a new one gets the
    // umask's.
    const mode_t mode = exists && S_ISREG(st.st_mode) ? mode_t(st.st_mode & 07777) : new_file_mode();
    // The same folder means the same file system, which rename() needs.
    std::string pattern = folder_of(target) + "/." + base_of(target) + ".part-XXXXXX";
    // mkostemp writes the chosen letters into its argument, so it gets a writable copy ending in a
    // zero byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = target + ": " + std::strerror(errno);
        return false;
    }
    // mkostemp makes the file readable and writable by its owner alone, so the wanted permissions
    // are set here.
    fchmod(fd, mode);
    file_ = fdopen(fd, "wb");
    if (!file_) {
        *error = target + ": " + std::strerror(errno);
        ::close(fd);
        unlink(name.data());
        return false;
    }
    target_ = target;
    temp_ = name.data();
    return true;
}

bool OutputFile::write(const void* data, size_t size) {
    return file_ && (size == 0 || std::fwrite(data, 1, size, file_) == size);
}

bool OutputFile::commit(std::string* error) {
    if (!file_) {
        *error = target_ + ": not open";
        return false;
    }
    // ferror catches a failed write from earlier, which a later successful flush would not show.
    const bool written = std::ferror(file_) == 0 && std::fflush(file_) == 0;
    // Saved now because fclose may change errno.
    const int write_errno = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed) {
        *error = target_ + ": " + std::strerror(written ? errno : write_errno);
        unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    // rename() swaps the name in one step, so a reader finds either the old file or the complete
    // new one.
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        *error = target_ + ": " + std::strerror(errno);
        unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    return true;
}

// May be called repeatedly, and after commit() it finds nothing to remove.
void OutputFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
}

bool write_file(const std::string& target, const void* data, size_t size, std::string* error) {
    OutputFile out;
    if (!out.open(target, error)) return false;
    // On failure the destructor of `out` removes the temporary file.
    if (!out.write(data, size)) {
        *error = target + ": " + std::strerror(errno);
        return false;
    }
    return out.commit(error);
}

void ProtectedFiles::add(const std::string& path) {
    FileId id;
    // A path that names nothing is skipped, as there is no file to protect.
    if (file_id(path, &id)) files_.emplace_back(id, path);
}

bool ProtectedFiles::allows(const std::string& output, std::string* error) const {
    FileId id;
    // An output that does not exist yet cannot be one of the inputs.
    if (!file_id(output, &id)) return true;
    for (const auto& [input, name] : files_) {
        if (input == id) {
            *error = output + ": is an input of this run (" + name + ")";
            return false;
        }
    }
    return true;
}

}  // namespace files
