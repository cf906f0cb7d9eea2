// A 16-bit stereo 44100 Hz WAV file written as the music is rendered.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace capture {

class WavFile {
public:
    ~WavFile() { close(); }
    bool open(const std::string& path);
    bool write(const int16_t* samples, int frames);
    // Writes the final header and closes; false when anything failed.
    bool close();
    bool is_open() const { return file_ != nullptr; }

private:
    FILE* file_ = nullptr;
    uint64_t frames_ = 0;
    bool ok_ = true;
};

}  // namespace capture
