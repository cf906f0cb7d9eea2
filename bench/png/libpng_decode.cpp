// The peer of `kestrin-dat decode --raw` in the whole-process benchmark: a
// minimal libpng program that decodes one PNG file and writes its samples
// (one byte per sample below 8 bits, 16-bit samples most significant byte
// first, palette indices as they are) and prints "width height channels depth".
//
//   libpng_decode IN.png OUT
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: libpng_decode IN.png OUT\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) return 1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!png || !info) return 1;
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "libpng_decode: libpng rejects '%s'\n", argv[1]);
        return 1;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info), channels = png_get_channels(png, info);
    if (depth < 8) png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    pixels.resize(row_bytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; y++) rows[y] = pixels.data() + y * row_bytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(pixels.data(), 1, pixels.size(), out) != pixels.size() || std::fclose(out) != 0) return 1;
    std::printf("%u %u %d %d\n", unsigned(width), unsigned(height), channels, depth);
    return 0;
}
