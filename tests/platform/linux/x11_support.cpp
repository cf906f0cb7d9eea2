/*
 * Builds every test file in memory as a byte vector and leaves the disk to a few small helpers.
 * The put functions append fields at the end of a buffer, so the order of calls is the file
 * layout, and sizes and offsets written early must agree with what is appended later. Pictures go
 * through libpng, whose output is redirected into the same kind of vector. Failures to write or to
 * create a directory are thrown, while reading and removing stay silent.
 */
#include "tests/platform/linux/x11_support.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace x11test {

namespace {

// Low byte first, as put32 does: 0x0104 becomes 04 01.
void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Fills exactly width bytes: shorter text is padded with zeros, longer text is cut, and text that
// fills the field gets no terminator.
void put_text(Bytes& b, const char* s, size_t width) {
    size_t n = std::strlen(s);
    for (size_t i = 0; i < width; ++i) b.push_back(i < n ? uint8_t(s[i]) : 0);
}

void png_append(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
// Must be passed although it does nothing: given a null pointer, libpng falls back to a flush that
// treats the io pointer as a FILE.
void png_no_flush(png_structp) {}

Bytes png_bytes(int width, int height, int colour_type, const Bytes& samples, int bytes_per_pixel) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so the structures are freed before the exception
    // leaves.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed to write a test picture");
    }
    png_set_write_fn(png, &out, png_append, png_no_flush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        // A fixed gradient that gives every index its own colour: index 10 is (10, 245, 5).
        for (int i = 0; i < 256; ++i) palette[i] = png_color{png_byte(i), png_byte(255 - i), png_byte(i / 2)};
        png_set_PLTE(png, info, palette, 256);
    }
    png_write_info(png, info);
    // Rows lie end to end without padding, so samples must hold width * height * bytes_per_pixel
    // bytes. In an RGB picture 4 wide, row 2 starts at byte 24.
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(samples.data() + size_t(y) * size_t(width * bytes_per_pixel)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

Bytes archive_bytes(const std::vector<std::pair<std::string, Bytes>>& entries) {
    Bytes out;
    put32(out, uint32_t(entries.size()));
    // Offsets count from the start of the file, past the count and the directory. With two entries
    // the first lies at 44; if it holds 768 bytes, the second lies at 812.
    uint32_t offset = uint32_t(4 + 20 * entries.size());
    for (const auto& [name, data] : entries) {
        put32(out, offset);
        put_text(out, name.c_str(), 16);
        offset += uint32_t(data.size());
    }
    for (const auto& e : entries) out.insert(out.end(), e.second.begin(), e.second.end());
    return out;
}

// Levels are stored as given, not limited to 63, and the last of several colours with one index
// wins. The index must be 0 to 255, as it is not checked.
Bytes palette_bytes(const std::vector<Colour>& colours) {
    Bytes p(768, 0);
    for (const Colour& c : colours) {
        p[size_t(3 * c.index)] = uint8_t(c.r);
        p[size_t(3 * c.index + 1)] = uint8_t(c.g);
        p[size_t(3 * c.index + 2)] = uint8_t(c.b);
    }
    return p;
}

Bytes indexed_png(int width, int height, const Bytes& indices) {
    return png_bytes(width, height, PNG_COLOR_TYPE_PALETTE, indices, 1);
}

Bytes rgb_png(int width, int height, const Bytes& rgb) { return png_bytes(width, height, PNG_COLOR_TYPE_RGB, rgb, 3); }

Bytes xm_bytes(const Song& song) {
    Bytes b;
    put_text(b, "Extended Module: ", 17);
    put_text(b, "kestrin test song", 20);
    b.push_back(0x1A);
    put_text(b, "FastTracker v2.00", 20);
    put16(b, 0x0104);
    // 276 is 4 for this field, 16 for the eight 16-bit fields below and 256 for the order table,
    // so it changes with any of them.
    put32(b, 276);  // header size, counted from this field
    put16(b, unsigned(song.orders));
    put16(b, 0);  // restart position
    const int channels = 2;
    put16(b, channels);
    put16(b, unsigned(song.patterns));
    put16(b, 0);  // instruments
    put16(b, 1);  // linear frequency table
    put16(b, unsigned(song.speed));
    put16(b, unsigned(song.bpm));
    // The table has 256 bytes whatever the song's length. Five orders over two patterns give 0 1 0
    // 1 0, then zeros; patterns must not be 0 when there are orders.
    for (int i = 0; i < 256; ++i) b.push_back(i < song.orders ? uint8_t(i % song.patterns) : 0);
    for (int p = 0; p < song.patterns; ++p) {
        // The 9 bytes are this field (4), the packing type (1), the row count (2) and the data
        // size (2).
        put32(b, 9);  // pattern header size
        b.push_back(0);
        put16(b, unsigned(song.rows));
        const unsigned packed = unsigned(song.rows * channels);  // one "empty note" byte per cell
        put16(b, packed);
        for (unsigned i = 0; i < packed; ++i) b.push_back(0x80);
    }
    return b;
}

std::string script_text(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string make_temp_dir() {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char tmpl[] = "/tmp/kestrin-x11-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

void remove_tree(const std::string& dir) {
    // The error code overload keeps a failed removal from throwing during a test's cleanup.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace x11test
