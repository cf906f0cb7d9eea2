// A 16-bit stereo WAV file written as the music is made: the samples go to
// a temporary file beside the target, and the file appears under its name
// only when commit() has written the final header. A device or FIFO gets the
// header first, with the length it was told (or, not told, the most a WAV
// can say: read to the end of the stream), and the samples as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "libraries/files/output_file.h"

namespace tool {

class WavWriter {
public:
    static constexpr uint64_t kUnknownLength = ~uint64_t(0);
    // Starts the temporary file with a header for no samples yet; a stream
    // with the header for `frames` stereo frames.
    bool open(const std::string& path, int rate, std::string* error, uint64_t frames = kUnknownLength);
    bool is_open() const { return out_.is_open(); }
    // Appends `frames` stereo frames; false once any write has failed.
    bool write(const int16_t* stereo, size_t frames);
    // Writes the header for the samples written and renames the file into
    // place; false with *error when anything failed (nothing is then left).
    bool commit(std::string* error);
    // Drops the file: the target stays as it was.
    void discard() { out_.discard(); }

private:
    files::OutputFile out_;
    uint64_t frames_ = 0;
    int rate_ = 0;
    bool ok_ = true;
    int errno_ = 0;  // why the first failed write failed
};

}  // namespace tool
