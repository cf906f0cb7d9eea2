// The core's opener of the production's files on Linux (and the page's
// in-memory file system): the name is opened without waiting (a FIFO with
// no writer would block an ordinary open), then what was opened is judged,
// so nothing put in the file's place after a look at the name gets read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/program_traits.h"

RegularFile open_regular_file_opened(const char* name) {
    RegularFile file;
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return file;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.problem = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
        ::close(fd);
        return file;
    }
    // Reads of the regular file then go as from an ordinary open.
    const int flags = ::fcntl(fd, F_GETFL);
    FILE* f = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        ::close(fd);
        return file;
    }
    file.stream = f;
    file.size = uint64_t(st.st_size);
    return file;
}
