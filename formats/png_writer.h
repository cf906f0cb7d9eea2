// The project's one PNG writer: 8-bit grey, palette or RGB pictures through
// libpng, for the tools, the generator and the tests. Its own library
// (kestrin_png_writer), so the core and the page stay free of libpng; the
// engine reads PNG with its own decoder and never writes one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class PngColour { kGrey, kPalette, kRgb };

enum class PngWriteStatus { kWritten, kOutOfMemory, kFailed };

// Takes each piece of the stream in order; false stops the writing with
// libpng's "Write Error".
using PngSink = std::function<bool(const uint8_t* data, size_t size)>;

struct PngPicture {
    int width = 0;
    int height = 0;
    PngColour colour = PngColour::kGrey;
    const uint8_t* pixels = nullptr;   // rows packed: width (grey, palette) or 3 x width (RGB) bytes each
    const uint8_t* palette = nullptr;  // kPalette: 256 red, green, blue triples
    int compression_level = -1;        // zlib's 0-9; -1 libpng's default
};

// libpng's error and warning callbacks for any libpng reader or writer of
// the project: the error pointer is a std::string that keeps the message,
// then libpng jumps back to its setjmp; warnings are dropped.
struct png_struct_def;
void png_keep_error(png_struct_def* png, const char* message);
void png_drop_warning(png_struct_def* png, const char* message);

// Writes `picture` into `sink`, one 8-bit image without interlacing. On
// kFailed `message` holds libpng's reason (also for sides below 1).
PngWriteStatus png_write_picture(const PngPicture& picture, const PngSink& sink, std::string* message);
// The same into memory, appended to `out`.
PngWriteStatus png_encode_picture(const PngPicture& picture, std::vector<uint8_t>* out, std::string* message);
