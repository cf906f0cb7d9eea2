/*
 * Opens a path and checks the descriptor itself, so a live fd comes back only with no error and an
 * empty problem, then reads the expected size in a loop.
 */
#include "system/posix_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace posix {

const char* kind_problem(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    return "";
}

OpenedFile open_regular(const char* path) {
    OpenedFile file;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    if (::fstat(fd, &file.st) != 0) {
        file.error = errno;
        ::close(fd);
        return file;
    }
    file.problem = kind_problem(file.st);
    if (*file.problem) {
        ::close(fd);
        return file;
    }
    // Set only after both checks, so a failed result never carries a closed descriptor.
    file.fd = fd;
    return file;
}

int read_whole(int fd, void* out, uint64_t size) {
    char* bytes = static_cast<char*>(out);
    uint64_t done = 0;
    while (done < size) {
        // A read may deliver less than asked: if 4 of 10 bytes arrive, the next asks for 6 at
        // offset 4.
        const ssize_t n = ::read(fd, bytes + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return kChangedWhileRead;
        done += uint64_t(n);
    }
    char extra;
    return ::read(fd, &extra, 1) > 0 ? kChangedWhileRead : 0;
}

}  // namespace posix
