// Loading archive entries the way the engine does, for the diagnostics and
// for kestrin-dat decode, and the diagnostics of the archive's entries.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "gfx/archive.h"
#include "png/png.h"
#include "libraries/format_files/archive_file.h"
#include "libraries/diagnostics/diagnostics.h"

namespace tool {

// `dat` as the engine's loaders (dat_OpenFile, gfx_Load, init_Blender) read it.
DatArchive engine_archive(const DatFile& dat);

// Runs the engine's PNG decoder over an entry, reading from the archive's
// bytes in memory (from the entry's first byte to the archive's end, as the
// engine reads the file). Returns its result code; on 0
// `rec` holds the decoded record, to be released with free_record.
// A picture over the engine's picture limit (base/limits.h) is not decoded:
// the result is then kPictureOverLimit.
constexpr int kPictureOverLimit = 1000;
int decode_entry(const DatFile& dat, const DatEntry& e, png_record*& rec);
// What to tell of an entry whose decode_entry gave `result`: the size and
// the limit for one over it, the decoder's result otherwise.
std::string picture_refusal(const DatFile& dat, const DatEntry& e, int result);
// The same for `n` bytes in memory holding a PNG stream.
int decode_bytes(const uint8_t* bytes, size_t n, png_record*& rec);
void free_record(png_record* rec);
// Bytes in a decoded record's image: one byte per sample, two at 16 bits.
size_t image_bytes(const png_record& rec);

// True when the entry can be a palette: 768 bytes (6-bit values of 256
// colours), and not a PNG picture.
bool palette_shaped(const DatFile& dat, const DatEntry& e);

// What a scene script makes of the archive's entries: the names it uses as
// pictures, palettes and animations, each judged as what its place needs.
struct EntryUses {
    std::set<std::string> pictures, palettes, animations;
};

// The findings about each entry of the archive, in the archive's order.
std::vector<diagnostics::Finding> check_entries(const DatFile& dat, const EntryUses& uses);

}  // namespace tool
