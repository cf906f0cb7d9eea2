// The data archive: a directory of names and offsets in front of the data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/archive_format.h"

// An archive opened by dat_Init, kept for its show's lifetime. Empty (every
// look-up fails) until then. Its directory is set by dat_Init or
// dat_SetDirectory, which keep the look-up's index with it.
struct DatArchive {
    std::string dat_FileName;
    int32_t dat_Size = 0;
    std::vector<ArchiveEntry> dat_Files;
    ArchiveIndex index;  // dat_Files' names, for dat_Find
};

// Reads the directory of `path` into `dat`: 1 when read; 0 when the archive
// is missing or damaged, with the reason in `why` (for the engine's error).
int dat_Init(DatArchive& dat, const char* path, std::string& why);
// Makes `files` the directory of `dat`, as dat_Init's last step does: for a
// directory read elsewhere (the tools read the whole file themselves).
void dat_SetDirectory(DatArchive& dat, std::vector<ArchiveEntry> files);
// A stream at the entry's first byte, or null when not found. The caller closes it.
FILE* dat_OpenFile(const DatArchive& dat, const char* name);
int32_t dat_GetOffset(const DatArchive& dat, const char* name);
// The directory index of `name` under the running program's lookup rules, or -1.
int dat_Find(const DatArchive& dat, const char* name);
