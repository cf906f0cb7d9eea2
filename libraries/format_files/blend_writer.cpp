/*
 * Builds 256-entry sample tables and disc layers, and converts pictures to and from PNG in memory.
 * Both encoders meet in encode_png, which hands the picture to the common PNG writer; layers have
 * their sides and values checked first. Both decoders meet in decode_png, which drives libpng
 * itself, with one PngIo holding the input position, the error text and the buffers. A libpng
 * error there jumps back to the setjmp branch, which frees the structures and returns false.
 */
#include "libraries/format_files/blend_writer.h"

#include <png.h>

#include "formats/animation_format.h"
#include "formats/png_writer.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace blend {

namespace {

// libpng reports through longjmp; the message is kept for the caller.
struct PngIo {
    const Bytes* in = nullptr;
    size_t pos = 0;
    std::string message;
    // Working buffers live here, in memory the longjmp cannot leave stale.
    Bytes image;
    // Pointers into `image`, which must not be resized once they are set.
    std::vector<png_bytep> rows;
};


// libpng expects exactly `length` bytes. png_error does not return, so the copy is reached only
// when they are there: with 10 bytes of input and pos 8, a request for 4 ends the decoding.
void read_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    if (io->pos + length > io->in->size()) png_error(png, "unexpected end of data");
    std::memcpy(data, io->in->data() + io->pos, length);
    io->pos += length;
}

// Writes 8-bit rows, grey or with a palette (256 RGB triples).
bool encode_png(int width, int height, const uint8_t* pixels, const uint8_t* palette, Bytes* out,
                std::string* error) {
    if (width < 1 || height < 1) {
        *error = "picture sides must be positive";
        return false;
    }
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colour = palette ? PngColour::kPalette : PngColour::kGrey;
    picture.pixels = pixels;
    picture.palette = palette;
    Bytes image;
    std::string message;
    switch (png_encode_picture(picture, &image, &message)) {
        // The result is moved out only on success, so a failure leaves `out` untouched.
        case PngWriteStatus::kWritten: *out = std::move(image); return true;
        case PngWriteStatus::kOutOfMemory: *error = "out of memory"; return false;
        case PngWriteStatus::kFailed: break;
    }
    *error = "PNG: " + message;
    return false;
}

enum class ReadAs { kGrey, kIndices };

bool decode_png(const Bytes& data, ReadAs mode, int* width, int* height, Bytes* pixels, std::string* error) {
    PngIo io;
    io.in = &data;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io.message, png_keep_error, png_drop_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // `info` is also null when `png` could not be made, so one test covers both failures.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "out of memory";
        return false;
    }
    // This must come before the first call that can raise an error. `png` and `info` are not
    // changed between here and a jump back, so their values are still good for the clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "PNG: " + io.message;
        return false;
    }
    png_set_read_fn(png, &io, read_bytes);
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    if (mode == ReadAs::kIndices && type != PNG_COLOR_TYPE_PALETTE && type != PNG_COLOR_TYPE_GRAY)
        png_error(png, "not a palette or grey picture");
    // 16-bit samples are cut to 8 bits and packed pixels spread to one byte each; the buffer size
    // below counts on one byte per sample.
    png_set_strip_16(png);
    png_set_packing(png);
    if (mode == ReadAs::kGrey) {
        // Palettes become RGB, low-depth grey becomes 8-bit and transparency becomes alpha, which
        // is then dropped. One or three channels remain.
        png_set_expand(png);
        png_set_strip_alpha(png);
    } else if (type == PNG_COLOR_TYPE_GRAY) {
        // Grey is scaled to the full range, a 2-bit 1 becoming 85, whereas palette indices keep
        // their stored values.
        png_set_expand_gray_1_2_4_to_8(png);
    }
    // Applies the transformations to `info`; the channel count read before this would describe the
    // stored format.
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const size_t channels = png_get_channels(png, info);
    // Checked before allocating: 16384 a side with three channels is at most 805306368 bytes.
    if (w > 1u << 14 || h > 1u << 14) png_error(png, "picture too large");
    io.image.resize(size_t(w) * h * channels);
    io.rows.resize(h);
    for (png_uint_32 r = 0; r < h; ++r) io.rows[r] = io.image.data() + size_t(r) * w * channels;
    png_read_image(png, io.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    // The outputs are first touched here, after the last libpng call that can fail, so a failed
    // decode leaves them unchanged.
    pixels->resize(size_t(w) * h);
    for (size_t i = 0; i < pixels->size(); ++i) {
        // The weights add up to 1024, so the shift by 10 keeps white at 255; pure red gives 307 *
        // 255 >> 10 = 76.
        const uint8_t* p = &io.image[i * channels];
        (*pixels)[i] = channels >= 3 ? uint8_t((307u * p[0] + 600u * p[1] + 117u * p[2]) >> 10) : p[0];
    }
    *width = int(w);
    *height = int(h);
    return true;
}

}  // namespace

Bytes make_table(const std::function<uint8_t(int, int, int, int)>& rule) {
    Bytes table(256);
    // Each sample takes two bits of the index, s0 the lowest: entry 27 is s0 = 3, s1 = 2, s2 = 1,
    // s3 = 0.
    for (int n = 0; n < 256; ++n) table[size_t(n)] = rule(n & 3, (n >> 2) & 3, (n >> 4) & 3, (n >> 6) & 3);
    return table;
}

Bytes ramp_table(int first, int steps) {
    return make_table([=](int s0, int s1, int s2, int s3) {
        const int sum = s0 + s1 + s2 + s3;
        // Adding 6, half of 12, rounds to nearest. With first 16 and 5 steps, sum 8 gives 16 + 38
        // / 12 = 19 and sum 12 gives 20, the last step.
        return uint8_t(first + (sum * (steps - 1) + 6) / 12);
    });
}

Bytes disc_layer(int d, int thickness) {
    Bytes v(size_t(d > 0 ? d : 0) * size_t(d > 0 ? d : 0));
    // A negative `inner` means no hole, which is also what a thickness greater than the radius
    // leads to.
    const double r = d / 2.0, inner = thickness > 0 ? r - thickness : -1.0;
    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d; ++x) {
            int inside = 0;  // of 3 x 3 points in the pixel
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx) {
                    const double dx = x + (sx + 0.5) / 3 - r, dy = y + (sy + 0.5) / 3 - r;
                    const double dist2 = dx * dx + dy * dy;
                    if (dist2 <= r * r && (inner < 0 || dist2 >= inner * inner)) ++inside;
                }
            // Rounds 0-9 points to 0-3: one point gives 0, two give 1, five give 2, and eight are
            // enough for 3.
            v[size_t(y) * size_t(d) + size_t(x)] = uint8_t((inside * 3 + 4) / 9);
        }
    return v;
}

bool encode_layer_png(int width, int height, const uint8_t* values, Bytes* out, std::string* error) {
    // Must come before the loop, where a negative side would turn into a huge size_t.
    if (!layer_size_valid(width, height, error)) return false;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        if (values[i] > 3) {
            *error = "layer values must be 0 to 3";
            return false;
        }
    return encode_png(width, height, values, nullptr, out, error);
}

bool layer_size_valid(int64_t width, int64_t height, std::string* error) {
    if (animation_picture_valid(width, height)) return true;
    *error = "a layer picture of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels: the engine takes sides of 1 to " + std::to_string(kAnimationMaxPictureSide);
    return false;
}

bool encode_indexed_png(int width, int height, const uint8_t* pixels, const uint8_t* palette, Bytes* out,
                        std::string* error) {
    return encode_png(width, height, pixels, palette, out, error);
}

bool decode_grey_png(const Bytes& data, int* width, int* height, Bytes* grey, std::string* error) {
    return decode_png(data, ReadAs::kGrey, width, height, grey, error);
}

bool decode_indexed_png(const Bytes& data, int* width, int* height, Bytes* pixels, std::string* error) {
    return decode_png(data, ReadAs::kIndices, width, height, pixels, error);
}

}  // namespace blend
