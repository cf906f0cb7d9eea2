// The engine's own PNG decoder: public record, result codes and entry points.
#pragma once

#include <cstdint>
#include <cstdio>

struct png_record {
    uint32_t width;
    uint32_t height;
    int32_t offset_x, offset_y;
    uint32_t phys_x, phys_y;
    double scale_width, scale_height;
    double gamma;
    uint32_t chroma[8];
    int phys_unit;
    int offset_unit;
    int scale_unit;
    int channels;
    int bit_depth;
    int is_colour;
    int has_alpha;
    int has_trns;
    int interlace;
    int has_palette;
    int palette_count;
    uint8_t palette[256][3];
    uint16_t trns_value[3];
    uint8_t trns_alpha[256];
    char* text[5];
    uint8_t* image;
    char* extra_file;
};

// What read_PNG (and the decoder's steps) give back.
enum PngResult : int {
    kPngOk = 0,                // IEND reached after image data and the final check passed
    kPngBadSlot = -1,          // a temp-file slot number outside 0..7
    kPngNoMemory = -3,         // an allocation failed, or the picture is too large to hold
    kPngCutShort = -4,         // the stream or the image data ended early, or its chunk structure broke
    kPngBadFormat = -6,        // no signature, a bad chunk type or header field, a chunk too short
    kPngCheckFailed = -7,      // the final check at IEND failed
    kPngNoImageData = -9,      // IEND before any IDAT
    kPngBadZlibHeader = -10,   // the image data's zlib header was rejected
    kPngBadDeflate = 1,        // invalid deflate data, or an incomplete literal/length code
    kPngBadBlock = 2,          // a block of type 3, or an over-subscribed set of code lengths
    kPngTableNoMemory = 3,     // a decoding table could not be allocated
};

// Conditions the decoder survives; counted, never printed.
enum PngWarning : int {
    kPngWarnSideFile = -5,     // a chunk could not be kept aside in "pngextra.tmp"
    kPngWarnAdler = -14,       // the zlib stream's Adler-32 is wrong or missing
    kPngWarnNoPalette = -20,   // a palette image without PLTE, decoded as greyscale
    kPngWarnBadFilter = -23,   // a row's filter type above 4, taken as 0
};

// A decoder context: the parser state and the temp files that hold a decoded
// picture. Each context decodes independently of every other, so pictures can
// be decoded on several threads at once, one context each.
namespace pngdec {
struct png_state;
}
using PngDecoder = pngdec::png_state;

PngDecoder* png_decoder_new();
// Releases the context and its temp files.
void png_decoder_free(PngDecoder* decoder);

// Decodes one PNG datastream from `stream` into `record` with `decoder`;
// a PngResult.
int read_PNG(PngDecoder* decoder, FILE* stream, png_record* record);
// Releases the decoder's temp-file slots once the caller has its image.
void remove_all_tempfiles(PngDecoder* decoder);

// The same with the calling thread's own context.
int read_PNG(FILE* stream, png_record* record);
void remove_all_tempfiles();
// The calling thread's own context, for its settings.
PngDecoder* png_thread_decoder();

// The side file: chunks the decoder keeps aside are appended to
// "pngextra.tmp" in the working folder. It is opened through the context's
// opener, which must open it for appending without following a symbolic
// link and give null when it cannot; a chunk it cannot take is lost, with
// kPngWarnSideFile. Without an opener (null, the default) the decoder checks
// the name itself with standard C++ before opening, which leaves a short gap
// between the check and the open that a platform's opener closes.
using PngSideFileOpener = FILE* (*)(const char* name);
void png_set_side_file_opener(PngDecoder* decoder, PngSideFileOpener open);
// A program that only reads turns the side file off: the chunks are dropped
// (still read and checked as before) and no file is written.
void png_set_side_file_off(PngDecoder* decoder, bool off);
