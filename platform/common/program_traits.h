// The traits of the two programs, for the platform layers that run the core
// as one of them (base/platform.h declares what each trait means).
#pragma once

#include "base/platform.h"
#include "base/regular_file.h"

extern const PlatformTraits kLinuxTraits;  // kestrin-x11 and the tools that play as it
extern const PlatformTraits kWin32Traits;  // the Win32 program

// The side-file opener and the production files' opener of the system the
// programs are built for: Linux's in platform/linux/side_file.cpp and
// regular_file.cpp, Windows' in platform/win32/side_file.cpp and
// regular_file.cpp.
FILE* open_side_file_no_link(const char* name);
RegularFile open_regular_file_opened(const char* name);
