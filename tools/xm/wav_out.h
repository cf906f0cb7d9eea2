// Writes 16-bit stereo PCM as a WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// False (with errno set by the C library) when the file cannot be written.
bool write_wav(const std::string& path, const std::vector<int16_t>& stereo, int rate);

}  // namespace tool
