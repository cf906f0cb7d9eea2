// The data archive: a directory of names and offsets in front of the data.
#pragma once

#include <cstdint>
#include <cstdio>

struct ArchiveEntry {
    int32_t offset;
    char name[16];
};

int dat_Init(const char* path);
FILE* dat_OpenFile(const char* name);  // null when not found
int32_t dat_GetOffset(const char* name);
