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

// Runs the engine's PNG decoder over an entry, reading from the archive's
// bytes in memory (from the entry's first byte to the archive's end, as the
// engine reads the file). Returns its result code; on 0
// `rec` holds the decoded record, to be released with free_record.
int decode_entry(const DatFile& dat, const DatEntry& e, png_record*& rec);
void free_record(png_record* rec);
// Bytes in a decoded record's image: one byte per sample, two at 16 bits.
size_t image_bytes(const png_record& rec);

// Every problem of the archive (and of the scene script at `script`, whose
// text the caller has read, when given), one line each on standard output,
// names from the files with control bytes escaped. Returns the number of
// problems; warnings are printed but not counted.
int check_archive(const DatFile& dat, const std::string& script, const std::string& script_text);

}  // namespace tool
