// The core's opener of the production's files on Linux (and the page's
// in-memory file system): the name is opened without waiting (a FIFO with
// no writer would block an ordinary open), then what was opened is judged,
// so nothing put in the file's place after a look at the name gets read.
#include <fcntl.h>
#include <unistd.h>

#include "platform/common/program_traits.h"
#include "system/posix_file.h"

RegularFile open_regular_file_opened(const char* name) {
    RegularFile file;
    const posix::OpenedFile opened = posix::open_regular(name);
    if (opened.fd < 0) {
        if (!opened.error) file.problem = opened.problem;
        return file;
    }
    // Reads of the regular file then go as from an ordinary open.
    const int fd = opened.fd;
    const int flags = ::fcntl(fd, F_GETFL);
    FILE* f = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        ::close(fd);
        return file;
    }
    file.stream = f;
    file.size = uint64_t(opened.st.st_size);
    return file;
}
