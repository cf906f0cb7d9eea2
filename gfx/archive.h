// The data archive: a directory of names and offsets in front of the data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/archive_format.h"

// The archive opened by dat_Init, kept for the program's lifetime.
extern std::string dat_FileName;
extern int32_t dat_Size;
extern std::vector<ArchiveEntry> dat_Files;

// Reads the directory; a missing or damaged archive ends the program.
int dat_Init(const char* path);
// A stream at the entry's first byte, or null when not found. The caller closes it.
FILE* dat_OpenFile(const char* name);
int32_t dat_GetOffset(const char* name);
// The directory index of `name` under the running program's lookup rules, or -1.
int dat_Find(const char* name);
