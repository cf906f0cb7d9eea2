// The position word BASS_ChannelGetPosition reports: the order (index into
// the song's order list) in the low 16 bits, the row in the high 16 bits.
#pragma once

#include <cstdint>

namespace bass {

constexpr uint32_t position_word(int order, int row) {
    return (uint32_t(row) & 0xFFFFu) << 16 | (uint32_t(order) & 0xFFFFu);
}

}  // namespace bass
