// Which scene the song has reached, from its order position and row.
#pragma once

// The scene index 0..6 for a play position: the highest row of the table
// whose condition holds, or 0.
int music_scene_index(unsigned position, unsigned row);
