// Where the live player's seeking takes the song and the show: --scene,
// --order, F1–F7, Home and Page Up/Down. Every place is one the song's first
// pass plays, with the scene straight play shows there, so a seek shows what
// playing the song from its start shows at that point.
#pragma once

#include <string>

#include "libraries/song/song_path.h"

struct SongPlace {
    int order = -1;  // -1: no seek
    int row = 0;
    int scene = 0;  // 0–6
};

// Where straight play first shows `scene` (0–6). False, with the reason in
// `error`, when it never does: the table gives it nowhere on the path, or
// only after a higher scene.
bool scene_place(const SongPath& path, int scene, SongPlace& place, std::string& error);

// The first place straight play plays in `order`. False, with the reason in
// `error`, when the first pass never plays that order.
bool order_place(const SongPath& path, int order, SongPlace& place, std::string& error);

// Where the song starts for --scene (0–6, -1: not given) or --order (-1: not
// given): place.order -1 when neither is given. False, with the reason in
// `error`, when the song never gets there.
bool start_place(const SongPath& path, int scene, int order, SongPlace& place, std::string& error);
