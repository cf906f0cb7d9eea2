// Where in the song each scene begins, for the live player's scene keys.
#pragma once

#include <vector>

struct SongPlace {
    int order = -1;  // -1: the song never reaches the scene
    int row = 0;
};

// The first order and row, in song order, at which the scene table gives
// scene `scene` (0–6). `rows_per_order` holds each order's row count.
SongPlace scene_start(int scene, const std::vector<int>& rows_per_order);
