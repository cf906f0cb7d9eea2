// The core's opener of the production's files on Windows: the name is
// opened (a directory too, so that it can be told apart), then what was
// opened is judged, so nothing put in the file's place after a look at the
// name gets read: only a file on disk that is not a directory is kept.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "platform/common/program_traits.h"

RegularFile open_regular_file_opened(const char* name) {
    RegularFile file;
    // The sharing of an ordinary fopen, and backup semantics, without which
    // a directory cannot be opened.
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return file;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = disk && GetFileInformationByHandle(h, &info);
    if (!disk) file.problem = "is not a regular file";
    else if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) file.problem = "is a directory";
    LARGE_INTEGER size{};
    const bool regular = known && !*file.problem && GetFileSizeEx(h, &size) && size.QuadPart >= 0;
    const int fd = regular ? _open_osfhandle(intptr_t(h), _O_RDONLY | _O_BINARY) : -1;
    if (fd < 0) {
        CloseHandle(h);
        return file;
    }
    FILE* f = _fdopen(fd, "rb");
    if (!f) {
        _close(fd);  // closes the handle with it
        return file;
    }
    file.stream = f;
    file.size = uint64_t(size.QuadPart);
    return file;
}
