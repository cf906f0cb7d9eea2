// Decoding a PNG entry of the data archive, for the loaders that turn
// pictures into bitmaps or animation layers.
#pragma once

#include <cstddef>
#include <cstdint>

struct DatArchive;
struct png_record;

// Why a picture did not load, for the messages that must tell a missing
// picture from one over the engine's limit or a want of memory.
struct GfxLoadResult {
    enum class Status { kLoaded, kMissing, kRejected, kTooLarge, kNoMemory };
    Status status = Status::kLoaded;
    uint32_t width = 0, height = 0;  // from the PNG's header, when it has one
    int decoder_result = 0;          // the PNG decoder's result code
};

// The width and height a PNG stream's header gives (its signature, then the
// IHDR chunk), read from its first `n` bytes; false when they hold no header.
bool gfx_PictureSize(const uint8_t* bytes, size_t n, uint32_t* width, uint32_t* height);
// True when a picture of this size is within limits::kPicturePixels.
bool gfx_PictureFits(uint32_t width, uint32_t height);

// The decoded record of the entry `name` of `dat`, or null when the entry is
// missing, its picture is over the picture limit (refused before decoding),
// or the decoder rejects it; `why` (may be null) says which. Free it with
// gfx_FreeEntry.
png_record* gfx_DecodeEntry(const DatArchive& dat, const char* name, GfxLoadResult* why = nullptr);
// Frees the record with everything the decoder left in it, and the decoder's
// temp files.
void gfx_FreeEntry(png_record* rec);
