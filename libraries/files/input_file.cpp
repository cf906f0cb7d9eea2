/*
 * Opens, checks and reads regular files, turning each failure into a message that starts with the
 * path. Whole reads and PartReader share open_regular, which takes the size from the opened file,
 * and both report a file that shrinks before its bytes are read. check_regular_file and file_id
 * only look a path up and hold nothing open.
 */
#include "libraries/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/posix_file.h"

namespace files {
namespace {

std::string system_error(const std::string& path, int err) { return path + ": " + std::strerror(err); }

// Opens without blocking and checks what was opened, not what the name
// pointed at a moment before.
int open_regular(const std::string& path, struct stat* st, std::string* error) {
    const posix::OpenedFile file = posix::open_regular(path.c_str());
    if (file.fd < 0) {
        *error = file.error ? system_error(path, file.error) : path + ": " + file.problem;
        return -1;
    }
    *st = file.st;
    return file.fd;
}

template <class Buffer>
bool read_whole(const std::string& path, Buffer* out, std::string* error, uint64_t max_bytes) {
    struct stat st;
    const int fd = open_regular(path, &st, error);
    if (fd < 0) return false;
    const uint64_t size = uint64_t(st.st_size);
    // Checked before the resize, so an oversized file costs no memory.
    if (size > max_bytes) {
        *error = path + ": larger than " + std::to_string(max_bytes) + " bytes";
        ::close(fd);
        return false;
    }
    // The buffer takes its full size before the read, so after a failure *out holds nothing to
    // rely on.
    out->resize(size_t(size));
    const int failed = posix::read_whole(fd, out->data(), size);
    ::close(fd);
    if (failed) {
        *error = failed == posix::kChangedWhileRead ? path + ": changed while it was read" : system_error(path, failed);
        return false;
    }
    return true;
}

}  // namespace

bool read_regular_file(const std::string& path, std::vector<uint8_t>* out, std::string* error,
                       uint64_t max_bytes) {
    return read_whole(path, out, error, max_bytes);
}

bool read_regular_file(const std::string& path, std::string* out, std::string* error, uint64_t max_bytes) {
    return read_whole(path, out, error, max_bytes);
}

PartReader::~PartReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool PartReader::open(const std::string& path, std::string* error) {
    struct stat st;
    const int fd = open_regular(path, &st, error);
    if (fd < 0) return false;
    // The old file is closed only once the new one is open; after a failed open the reader still
    // serves the earlier file.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    path_ = path;
    size_ = uint64_t(st.st_size);
    return true;
}

// pread leaves the descriptor's position alone, so reads are independent of each other. It may
// return fewer bytes than asked: after 60 of 100, the loop asks for 40 at offset + 60.
bool PartReader::read_at(uint64_t offset, void* out, size_t n, std::string* error) const {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, static_cast<char*>(out) + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = system_error(path_, errno);
            return false;
        }
        // End of file before `n` bytes are in means the range reaches past what the file now
        // holds.
        if (got == 0) {
            *error = path_ + ": changed while it was read";
            return false;
        }
        done += size_t(got);
    }
    return true;
}

bool check_regular_file(const std::string& path, std::string* error) {
    struct stat st;
    // Nothing stays open after this check, so the path may name something else later; the reading
    // functions test again what they open.
    if (stat(path.c_str(), &st) != 0) {
        *error = system_error(path, errno);
        return false;
    }
    const char* problem = posix::kind_problem(st);
    if (*problem) {
        *error = path + ": " + problem;
        return false;
    }
    return true;
}

// Inode numbers are unique only within one file system, so the device is part of the identity. *id
// is left untouched on failure.
bool file_id(const std::string& path, FileId* id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    id->device = uint64_t(st.st_dev);
    id->inode = uint64_t(st.st_ino);
    return true;
}

}  // namespace files
