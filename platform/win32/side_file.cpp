// The PNG decoder's side file on Windows: the name is opened as it is, a
// reparse point (a symbolic link or junction) included, and refused when it
// is one, so a link planted in the working folder cannot lead a picture's
// chunks into another file.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "platform/common/program_traits.h"

FILE* open_side_file_no_link(const char* name) {
    HANDLE h = CreateFileA(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(h);
        return nullptr;
    }
    const int fd = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* f = _fdopen(fd, "ab");
    if (!f) _close(fd);
    return f;
}
