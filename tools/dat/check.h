// Loading archive entries the way the engine does, for check and decode.
#pragma once

#include <cstdio>
#include <string>

#include "gfx/archive.h"
#include "png/png.h"
#include "tools/dat/dat_archive.h"

namespace tool {

// `dat` as the engine's loaders (dat_OpenFile, gfx_Load, init_Blender) read it.
DatArchive engine_archive(const DatFile& dat);

// A stream at the entry's first byte, or null.
FILE* open_entry(const DatFile& dat, const DatEntry& e);

// Runs the engine's PNG decoder over an entry. Returns its result code; on 0
// `rec` holds the decoded record, to be released with free_record.
int decode_entry(const DatFile& dat, const DatEntry& e, png_record*& rec);
void free_record(png_record* rec);
// Bytes in a decoded record's image: one byte per sample, two at 16 bits.
size_t image_bytes(const png_record& rec);

// Every problem of the archive (and of the scene script, when given), one line
// each on standard output. Returns the number of problems; warnings are printed
// but not counted.
int check_archive(const DatFile& dat, const std::string& script);

}  // namespace tool
