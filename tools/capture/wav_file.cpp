/*
 * Writes a WAV file whose length is not known at the start: open() puts down a header for zero
 * frames, write() appends samples and counts them, and close() goes back to fill in the real
 * sizes. ok_ remembers a failed write, so the result of close() covers the whole file.
 */
#include "tools/capture/wav_file.h"

#include <algorithm>
#include <cstring>

#include "tools/capture/capture.h"

namespace capture {

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Low half first: 44100 (0x0000AC44) is stored as 44 AC 00 00.
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

void wav_header(uint8_t h[44], uint64_t frames) {
    // A frame is 4 bytes, so 44100 frames give 176400. The cap keeps 36 + data from wrapping past
    // 32 bits.
    const uint32_t data = uint32_t(std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36));
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 2);  // stereo
    put32(h + 24, kSampleRate);
    put32(h + 28, kSampleRate * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

}  // namespace

bool WavFile::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    frames_ = 0;
    uint8_t h[44];
    wav_header(h, 0);
    ok_ = std::fwrite(h, 1, sizeof h, file_) == sizeof h;
    return ok_;
}

bool WavFile::write(const int16_t* samples, int frames) {
    if (!file_ || frames <= 0) return ok_;
    // Little-endian 16-bit samples, whatever the host.
    uint8_t buf[4096];
    size_t n = 0;
    for (int i = 0; i < frames * 2; ++i) {
        put16(buf + n, uint16_t(samples[i]));
        n += 2;
        // Flushes at 1024 frames, or at the last sample for a shorter rest.
        if (n == sizeof buf || i == frames * 2 - 1) {
            if (std::fwrite(buf, 1, n, file_) != n) ok_ = false;
            n = 0;
        }
    }
    frames_ += uint64_t(frames);
    return ok_;
}

bool WavFile::close() {
    // A second close, such as the destructor's, just repeats the result.
    if (!file_) return ok_;
    uint8_t h[44];
    wav_header(h, frames_);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h) ok_ = false;
    if (std::fclose(file_) != 0) ok_ = false;
    file_ = nullptr;
    return ok_;
}

}  // namespace capture
