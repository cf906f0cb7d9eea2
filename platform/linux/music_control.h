// The Linux music layer's own extras, for the live player: moving in the
// song, holding it, and where it is. Each is false when no song is playing.
#pragma once

#include <string>
#include <vector>

bool music_seek(int order, int row);
bool music_pause(bool paused);
bool music_place(int* order, int* row);
// Loads the module `name` and plays it in place of the song playing, from
// the same order and row (from the start when nothing played or that place
// is past its end), held if the music was held. A module that does not load
// leaves the song playing as it was: false with the player's message.
bool music_replace(const char* name, std::string* error);
// Rows per order of the song playing (empty before one loads).
std::vector<int> music_order_rows();
