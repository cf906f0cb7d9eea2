/*
 * Turns blocks of stereo samples into a little-endian 16-bit WAV. open() writes a provisional
 * header, write() counts frames and remembers the first failure with its errno, and commit() goes
 * back to rewrite the header from that count before the output file's own commit. A streamed
 * output is not rewound, so its first header stands.
 */
#include "libraries/format_files/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tool {

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// A file past 4 GB cannot say its size; its header then says the most it can.
void wav_header(uint8_t h[44], uint64_t frames, int rate) {
    // A frame is 4 bytes, so 44100 frames give 176400 data bytes and a RIFF size of 176436. The
    // cap leaves room for the 36 added below, which would otherwise wrap.
    const uint32_t data = uint32_t(std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36));
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 2);  // stereo
    put32(h + 24, uint32_t(rate));
    put32(h + 28, uint32_t(rate) * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

}  // namespace

bool WavWriter::open(const std::string& path, int rate, std::string* error, uint64_t frames) {
    if (!out_.open(path, error)) return false;
    rate_ = rate;
    frames_ = 0;
    uint8_t h[44];
    // Clamped before wav_header multiplies by 4: a count of 2^62 would wrap to 0 there.
    wav_header(h, out_.streamed() ? std::min<uint64_t>(frames, 0xFFFFFFFFull / 4) : 0, rate_);
    ok_ = true;
    if (!out_.write(h, sizeof h)) {
        *error = path + ": " + std::strerror(errno);
        out_.discard();
        return false;
    }
    return true;
}

bool WavWriter::write(const int16_t* stereo, size_t frames) {
    if (!out_.is_open() || !ok_) return false;
    // Little-endian 16-bit samples, whatever the host.
    uint8_t buf[4096];
    size_t n = 0;
    for (size_t i = 0; i < frames * 2; ++i) {
        put16(buf + n, uint16_t(stereo[i]));
        n += 2;
        // Two bytes a sample land exactly on 4096, so a full buffer holds 1024 frames; the second
        // test flushes the remainder.
        if (n == sizeof buf || i == frames * 2 - 1) {
            if (ok_ && !out_.write(buf, n)) {
                ok_ = false;
                errno_ = errno;
            }
            n = 0;
        }
    }
    frames_ += frames;
    return ok_;
}

bool WavWriter::commit(std::string* error) {
    if (!out_.is_open()) {
        *error = out_.target() + ": not open";
        return false;
    }
    uint8_t h[44];
    wav_header(h, frames_, rate_);
    if (ok_ && !out_.streamed() && (std::fseek(out_.stream(), 0, SEEK_SET) != 0 || !out_.write(h, sizeof h))) {
        ok_ = false;
        errno_ = errno;
    }
    if (!ok_) {
        *error = out_.target() + ": " + std::strerror(errno_);
        out_.discard();
        return false;
    }
    return out_.commit(error);
}

}  // namespace tool
