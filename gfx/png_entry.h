// Decoding a PNG entry of the data archive, for the loaders that turn
// pictures into bitmaps or animation layers.
#pragma once

struct DatArchive;
struct png_record;

// The decoded record of the entry `name` of `dat`, or null when the entry is
// missing or the decoder rejects it. Free it with gfx_FreeEntry.
png_record* gfx_DecodeEntry(const DatArchive& dat, const char* name);
// Frees the record with everything the decoder left in it, and the decoder's
// temp files.
void gfx_FreeEntry(png_record* rec);
