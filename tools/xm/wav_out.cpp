/*
 * Lays out a 44-byte WAV header in memory, then writes it and the interleaved samples, with
 * computed fields and samples stored low byte first.
 */
#include "tools/xm/wav_out.h"

#include <cstdio>

namespace tool {

namespace {
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
}  // namespace

bool write_wav(const std::string& path, const std::vector<int16_t>& stereo, int rate) {
    const uint32_t data_bytes = uint32_t(stereo.size() * 2);
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
    // The RIFF size excludes its own first 8 bytes: 44 - 8 = 36, plus the samples.
    put32(h + 4, 36 + data_bytes);
    put32(h + 24, uint32_t(rate));
    // A stereo frame takes 4 bytes, so 44100 Hz gives 176400 bytes per second.
    put32(h + 28, uint32_t(rate) * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    put32(h + 40, data_bytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    // Samples are little-endian in the file, as on every host this runs on.
    std::vector<uint8_t> bytes(stereo.size() * 2);
    for (size_t i = 0; i < stereo.size(); ++i) put16(bytes.data() + 2 * i, uint16_t(stereo[i]));
    ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Calling fclose first closes the file even after a failed write, and catches errors in
    // flushing buffered data.
    return std::fclose(f) == 0 && ok;
}

}  // namespace tool
