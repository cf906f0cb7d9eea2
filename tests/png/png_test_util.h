// Helpers for the PNG decoder tests: building datastreams in memory, running
// read_PNG on them, and a fixture that keeps "pngextra.tmp" out of the tree.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "png/png.h"
#include "tests/png/libpng_ref.h"
#include "tests/support/test_support.h"

namespace pngtest {

inline void put32(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

inline const Bytes kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// One chunk with its length and a correct CRC (or `crc_xor` applied to it).
inline Bytes chunk(const std::string& type, const Bytes& data, uint32_t crc_xor = 0) {
    Bytes out;
    put32(out, uint32_t(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, data.data(), uInt(data.size()));
    put32(out, uint32_t(crc) ^ crc_xor);
    return out;
}

inline Bytes ihdr(uint32_t w, uint32_t h, int depth, int colour, int interlace = 0, int compression = 0,
                  int filter = 0) {
    Bytes d;
    put32(d, w);
    put32(d, h);
    d.push_back(uint8_t(depth));
    d.push_back(uint8_t(colour));
    d.push_back(uint8_t(compression));
    d.push_back(uint8_t(filter));
    d.push_back(uint8_t(interlace));
    return d;
}

inline Bytes text_data(const std::string& key, const std::string& text) {
    Bytes d(key.begin(), key.end());
    d.push_back(0);
    d.insert(d.end(), text.begin(), text.end());
    return d;
}

inline Bytes zlib_compress(const Bytes& raw, int level = Z_DEFAULT_COMPRESSION, int window_bits = 15) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(raw.size())) + 16);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Wraps raw deflate data in a zlib stream with the given header and a correct
// Adler-32 of `raw`.
inline Bytes zlib_wrap(uint8_t cmf, uint8_t flg, const Bytes& deflate, const Bytes& raw) {
    Bytes out = {cmf, flg};
    out.insert(out.end(), deflate.begin(), deflate.end());
    put32(out, uint32_t(adler32(1, raw.data(), uInt(raw.size()))));
    return out;
}

// Raw filtered scanlines of an image with `row_bytes` per row, every row
// using `filter` and the bytes of `pixels` as they are.
inline Bytes rows_with_filter(const Bytes& pixels, size_t row_bytes, uint8_t filter) {
    Bytes raw;
    for (size_t y = 0; y * row_bytes < pixels.size(); y++) {
        raw.push_back(filter);
        raw.insert(raw.end(), pixels.begin() + long(y * row_bytes), pixels.begin() + long((y + 1) * row_bytes));
    }
    return raw;
}

struct Png {
    Bytes bytes = kSignature;
    Png& add(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Png& add(const std::string& type, const Bytes& data) { return add(chunk(type, data)); }
    Png& end() { return add("IEND", {}); }
};

// A decoded record whose heap parts are released with it.
struct Decoded {
    png_record rec{};
    int result = 0;
    Decoded() = default;
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() {
        std::free(rec.image);
        for (char* t : rec.text) std::free(t);
        std::free(rec.extra_file);
        remove_all_tempfiles();
    }
    Bytes image() const {
        size_t p = size_t(rec.channels) * (rec.bit_depth == 16 ? 2 : 1);
        size_t n = size_t(rec.width) * rec.height * p;
        return rec.image ? Bytes(rec.image, rec.image + n) : Bytes();
    }
};

inline void decode(const Bytes& data, Decoded& out) {
    FILE* f = fmemopen(const_cast<uint8_t*>(data.data()), data.size(), "rb");
    ASSERT_NE(f, nullptr);
    out.result = read_PNG(f, &out.rec);
    std::fclose(f);
}

// Writes deflate data bit by bit, for blocks zlib would never produce.
struct DeflateWriter {
    Bytes out;
    uint32_t acc = 0;
    int n = 0;
    void bits(uint32_t v, int count) {
        for (int i = 0; i < count; i++) {
            acc |= ((v >> i) & 1u) << n;
            if (++n == 8) {
                out.push_back(uint8_t(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    void code(uint32_t c, int len) {  // Huffman codes go most significant bit first
        for (int i = len - 1; i >= 0; i--) bits((c >> i) & 1u, 1);
    }
    Bytes finish() {
        if (n) out.push_back(uint8_t(acc));
        acc = 0;
        n = 0;
        return out;
    }
};

// Canonical codes for a set of code lengths (RFC 1951, 3.2.2).
inline std::vector<uint32_t> canonical_codes(const std::vector<int>& lengths) {
    int count[16] = {};
    for (int l : lengths) count[l]++;
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int b = 1; b < 16; b++) {
        code = (code + uint32_t(count[b - 1])) << 1;
        next[b] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t i = 0; i < lengths.size(); i++)
        if (lengths[i]) codes[i] = next[lengths[i]]++;
    return codes;
}

// A dynamic block header: the code-length code (lengths of the 19 symbols),
// then the literal/length and distance lengths written with it, one symbol
// each unless `cl_symbols` gives the code-length symbols (and extra bits) to
// write instead.
struct ClSymbol {
    int sym, extra_bits, extra;
};
inline void dynamic_header(DeflateWriter& w, bool final, const std::vector<int>& lit_lengths,
                           const std::vector<int>& dist_lengths, const std::vector<int>& cl_lengths,
                           std::vector<ClSymbol> cl_symbols = {}) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.bits(final ? 1 : 0, 1);
    w.bits(2, 2);
    w.bits(uint32_t(lit_lengths.size() - 257), 5);
    w.bits(uint32_t(dist_lengths.size() - 1), 5);
    w.bits(19 - 4, 4);
    for (int i = 0; i < 19; i++) w.bits(uint32_t(cl_lengths[size_t(order[i])]), 3);
    std::vector<uint32_t> cl_codes = canonical_codes(cl_lengths);
    if (cl_symbols.empty()) {
        for (int l : lit_lengths) cl_symbols.push_back({l, 0, 0});
        for (int l : dist_lengths) cl_symbols.push_back({l, 0, 0});
    }
    for (const ClSymbol& c : cl_symbols) {
        w.code(cl_codes[size_t(c.sym)], cl_lengths[size_t(c.sym)]);
        w.bits(uint32_t(c.extra), c.extra_bits);
    }
}

// A PNG whose image data is the given zlib stream, in one IDAT chunk.
inline Bytes png_with_stream(const Bytes& header, const Bytes& stream) {
    Png p;
    p.add("IHDR", header).add("IDAT", stream).end();
    return p.bytes;
}

// Each test runs in a fresh temporary directory, so "pngextra.tmp" files the
// decoder writes land there and vanish afterwards.
using testsupport::TempDirTest;

}  // namespace pngtest
