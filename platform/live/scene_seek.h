// Where in the song each scene begins, for the live player's scene keys.
#pragma once

#include <string>
#include <vector>

struct SongPlace {
    int order = -1;  // -1: the song never reaches the scene
    int row = 0;
};

// The first order and row, in song order, at which the scene table gives
// scene `scene` (0–6). `rows_per_order` holds each order's row count.
SongPlace scene_start(int scene, const std::vector<int>& rows_per_order);

// Where the song starts for --scene (1–7, 0: not given) or --order (-1: not
// given): place.order -1 when neither is given. False, with the reason in
// `error`, when the song never gets there.
bool start_place(int scene, int order, const std::vector<int>& rows_per_order, SongPlace& place, std::string& error);
