/*
 * Turns a requested scene or order into an order and row, finding a scene by walking the song's
 * rows in playing order until the scene table gives its index.
 */
#include "platform/live/scene_seek.h"

#include <cstddef>

#include "platform/common/scene_table.h"

SongPlace scene_start(int scene, const std::vector<int>& rows_per_order) {
    for (std::size_t order = 0; order < rows_per_order.size(); ++order)
        for (int row = 0; row < rows_per_order[order]; ++row)
            if (music_scene_index(unsigned(order), unsigned(row)) == scene) return SongPlace{int(order), row};
    return SongPlace{};
}

bool start_place(int scene, int order, const std::vector<int>& rows_per_order, SongPlace& place, std::string& error) {
    place = SongPlace{};
    // A scene takes precedence over an order. It counts from 1 and the table from 0, so scene 3 is
    // searched for as index 2.
    if (scene > 0) {
        place = scene_start(scene - 1, rows_per_order);
        if (place.order >= 0) return true;
        error = "the song's first pass never shows scene " + std::to_string(scene);
        return false;
    }
    if (order < 0) return true;
    if (std::size_t(order) < rows_per_order.size()) {
        place = SongPlace{order, 0};
        return true;
    }
    error = "the song's first pass never plays order " + std::to_string(order);
    return false;
}
