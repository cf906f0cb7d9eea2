/*
 * Turns an order position and row into a scene index in one pass over a cue table.
 */
#include "platform/common/scene_table.h"

int music_scene_index(unsigned position, unsigned row) {
    struct Cue {
        unsigned after_position;
        unsigned after_row;
        bool row_test;  // false: any row
        int scene;
    };
    static const Cue cues[] = {
        {1, 25, true, 1}, {4, 0, false, 2}, {5, 21, true, 3},
        {8, 29, true, 4}, {11, 0, false, 5}, {13, 29, true, 6},
    };
    int index = 0;
    // Later matches overwrite earlier ones: position 6 gives 2 at row 21 and 3 at row 22.
    for (const Cue& c : cues)
        if (position > c.after_position && (!c.row_test || row > c.after_row)) index = c.scene;
    return index;
}
