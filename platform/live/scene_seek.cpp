#include "platform/live/scene_seek.h"

#include <cstddef>

#include "platform/common/scene_table.h"

SongPlace scene_start(int scene, const std::vector<int>& rows_per_order) {
    for (std::size_t order = 0; order < rows_per_order.size(); ++order)
        for (int row = 0; row < rows_per_order[order]; ++row)
            if (music_scene_index(unsigned(order), unsigned(row)) == scene) return SongPlace{int(order), row};
    return SongPlace{};
}
