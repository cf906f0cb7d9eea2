// The Linux music layer's own extras, for the live player: moving in the
// song, holding it, and where it is. Each is false when no song is playing.
#pragma once

#include <vector>

bool music_seek(int order, int row);
bool music_pause(bool paused);
bool music_place(int* order, int* row);
// Rows per order of the song loaded by MUSIC_init (empty before).
std::vector<int> music_order_rows();
