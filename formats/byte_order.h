// Little-endian fields of the project's file formats.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Works byte by byte, so p needs no alignment and the host's byte order does not matter: 1, 2, 0,
// 0 gives 513.
inline uint32_t get_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void put_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void append_le32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    put_le32(b, v);
    out.insert(out.end(), b, b + 4);
}

// A 32-bit IEEE float stored little-endian.
inline float get_le_float(const uint8_t* p) {
    const uint32_t bits = get_le32(p);
    float v;
    // Copies the bits unchanged; reading them through a float pointer would break the language's
    // aliasing rules.
    std::memcpy(&v, &bits, 4);
    return v;
}

inline void append_le_float(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    append_le32(out, bits);
}
