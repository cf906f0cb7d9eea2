/*
 * Drives libpng through one picture, handing each encoded piece to the caller's sink. A piece the
 * sink refuses and an error libpng finds itself take the same way out: the message is kept in the
 * context, then a jump returns to the setjmp in png_write_picture, which frees libpng's
 * structures.
 */
#include "formats/png_writer.h"

#include <png.h>

#include <csetjmp>

namespace {

// What the callbacks reach through libpng; libpng reports errors by longjmp,
// so everything with a destructor lives outside the jumping frame.
struct WriteContext {
    const PngSink* sink = nullptr;
    std::string message;
    std::vector<png_bytep> rows;
    png_color colours[256];
};

void on_write(png_structp png, png_bytep data, png_size_t size) {
    auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
    if (!(*context->sink)(data, size)) png_error(png, "Write Error");
}
// Does nothing, but must be given: for a null flush callback libpng uses its own, which treats the
// io pointer as a FILE*.
void on_flush(png_structp) {}

int colour_type(PngColour colour) {
    switch (colour) {
        case PngColour::kPalette: return PNG_COLOR_TYPE_PALETTE;
        case PngColour::kRgb: return PNG_COLOR_TYPE_RGB;
        case PngColour::kGrey: break;
    }
    return PNG_COLOR_TYPE_GRAY;
}

}  // namespace

void png_keep_error(png_struct_def* png, const char* message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    // libpng relies on its error callback not returning. The text is copied before the jump
    // because it may sit in a stack frame the jump discards.
    png_longjmp(png, 1);
}

void png_drop_warning(png_struct_def*, const char*) {}

PngWriteStatus png_write_picture(const PngPicture& picture, const PngSink& sink, std::string* message) {
    WriteContext context;
    context.sink = &sink;
    // Negative sides count as 0, as a cast to size_t would make them enormous; libpng refuses such
    // sides later. An RGB row 10 wide takes 30 bytes.
    const size_t row_bytes = size_t(picture.width > 0 ? picture.width : 0) * (picture.colour == PngColour::kRgb ? 3 : 1);
    context.rows.resize(size_t(picture.height > 0 ? picture.height : 0));
    for (size_t y = 0; y < context.rows.size(); ++y)
        context.rows[y] = const_cast<png_bytep>(picture.pixels + y * row_bytes);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context.message, png_keep_error, png_drop_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // Frees png when only the info structure failed, and does nothing when png is null. The
        // caller's message stays untouched.
        png_destroy_write_struct(&png, nullptr);
        return PngWriteStatus::kOutOfMemory;
    }
    // Set before the first call that may report an error. png and info do not change afterwards,
    // so both are still valid after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (message) *message = context.message;
        return PngWriteStatus::kFailed;
    }
    png_set_write_fn(png, &context, on_write, on_flush);
    if (picture.compression_level >= 0) png_set_compression_level(png, picture.compression_level);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, colour_type(picture.colour),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (picture.colour == PngColour::kPalette) {
        for (int i = 0; i < 256; ++i)
            context.colours[i] = png_color{picture.palette[3 * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2]};
        // Must precede png_write_info, which writes the palette out with the header.
        png_set_PLTE(png, info, context.colours, 256);
    }
    png_write_info(png, info);
    png_write_image(png, context.rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return PngWriteStatus::kWritten;
}

PngWriteStatus png_encode_picture(const PngPicture& picture, std::vector<uint8_t>* out, std::string* message) {
    // Pieces go straight into the caller's vector, so after a failure it still holds those already
    // appended.
    const PngSink append = [out](const uint8_t* data, size_t size) {
        out->insert(out->end(), data, data + size);
        return true;
    };
    return png_write_picture(picture, append, message);
}
