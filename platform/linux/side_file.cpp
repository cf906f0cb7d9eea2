// The PNG decoder's side file on Linux: opened for appending in one step
// that refuses a symbolic link (O_NOFOLLOW), so a link planted in the working
// folder cannot lead a picture's chunks into another file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/program_traits.h"

FILE* open_side_file_no_link(const char* name) {
    // Non-blocking: a FIFO planted there with no reader fails at once
    // instead of waiting; it is refused below in any case.
    const int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "ab");
    if (!f) ::close(fd);
    return f;
}
