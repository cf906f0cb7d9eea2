/*
 * Builds test archives, palettes, pictures and modules as byte vectors, and moves files in and out
 * of a temporary directory. The archive and the module are laid out field by field with the
 * little-endian put helpers, so their sizes and offsets must agree with the bytes that follow.
 * Pictures go through the project's PNG encoder instead. Failed encoding, writing or directory
 * creation throws std::runtime_error.
 */
#include "tests/support/x11_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "formats/png_writer.h"

namespace x11test {

namespace {

// Low byte first: 0x0104 becomes 04 01.
void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Fills exactly `width` bytes: shorter text is padded with zeros, longer text is cut and has no
// terminator.
void put_text(Bytes& b, const char* s, size_t width) {
    size_t n = std::strlen(s);
    for (size_t i = 0; i < width; ++i) b.push_back(i < n ? uint8_t(s[i]) : 0);
}

// Palette pictures take a fixed ramp, so each index shows as its own colour.
Bytes png_bytes(int width, int height, PngColour colour, const Bytes& samples) {
    uint8_t ramp[256 * 3];
    for (int i = 0; i < 256; ++i) {
        // Index 200 becomes (200, 55, 100).
        ramp[3 * i] = uint8_t(i);
        ramp[3 * i + 1] = uint8_t(255 - i);
        ramp[3 * i + 2] = uint8_t(i / 2);
    }
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colour = colour;
    picture.pixels = samples.data();
    picture.palette = ramp;
    Bytes out;
    if (png_encode_picture(picture, &out, nullptr) != PngWriteStatus::kWritten)
        throw std::runtime_error("libpng failed to write a test picture");
    return out;
}

}  // namespace

Bytes archive_bytes(const std::vector<std::pair<std::string, Bytes>>& entries) {
    Bytes out;
    put32(out, uint32_t(entries.size()));
    // The data starts after the 4-byte count and the 20-byte directory entries. With two entries
    // the first offset is 44, and if that entry holds 10 bytes the second is 54.
    uint32_t offset = uint32_t(4 + 20 * entries.size());
    for (const auto& [name, data] : entries) {
        put32(out, offset);
        put_text(out, name.c_str(), 16);
        offset += uint32_t(data.size());
    }
    // Must keep the directory's order, as the offsets were summed in it.
    for (const auto& e : entries) out.insert(out.end(), e.second.begin(), e.second.end());
    return out;
}

Bytes palette_bytes(const std::vector<Colour>& colours) {
    Bytes p(768, 0);
    for (const Colour& c : colours) {
        // Index 2 fills bytes 6 to 8. The index must be 0 to 255 to stay inside the table; for an
        // index listed twice the last colour wins.
        p[size_t(3 * c.index)] = uint8_t(c.r);
        p[size_t(3 * c.index + 1)] = uint8_t(c.g);
        p[size_t(3 * c.index + 2)] = uint8_t(c.b);
    }
    return p;
}

Bytes indexed_png(int width, int height, const Bytes& indices) {
    return png_bytes(width, height, PngColour::kPalette, indices);
}

Bytes rgb_png(int width, int height, const Bytes& rgb) { return png_bytes(width, height, PngColour::kRgb, rgb); }

Bytes xm_bytes(const Song& song) {
    Bytes b;
    put_text(b, "Extended Module: ", 17);
    put_text(b, "kestrin test song", 20);
    b.push_back(0x1A);
    put_text(b, "FastTracker v2.00", 20);
    put16(b, 0x0104);
    // 4 bytes for this field, 16 for the eight 16-bit fields and 256 for the order table make 276.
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
    // The table has 256 bytes whatever the song's length. With the default two patterns the orders
    // play 0, 1, 0, 1 and so on; patterns must not be 0 when there are orders.
    for (int i = 0; i < 256; ++i) b.push_back(i < song.orders ? uint8_t(i % song.patterns) : 0);
    for (int p = 0; p < song.patterns; ++p) {
        // This 4-byte size, the packing type, the 16-bit row count and the 16-bit data size make
        // 9.
        put32(b, 9);  // pattern header size
        b.push_back(0);
        put16(b, unsigned(song.rows));
        // The default 64 rows of two channels give 128 bytes; the product must fit the 16-bit
        // field.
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
    // A failed open leaves the stream in a failed state, so this check covers it too.
    if (!out) throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    s << in.rdbuf();
    return s.str();
}

std::string make_temp_dir() {
    char tmpl[] = "/tmp/kestrin-x11-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

void remove_tree(const std::string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace x11test
