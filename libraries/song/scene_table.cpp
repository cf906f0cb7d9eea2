/*
 * Maps an order and row to a scene by trying the scenes in rising order and keeping the last
 * match, so the highest one wins.
 */
#include "libraries/song/scene_table.h"

int SceneTable::index(unsigned order, unsigned row) const {
    int index = 0;
    if (cued_) {
        for (int scene = 1; scene < 7; ++scene)
            if (cues_.cued[scene] &&
                (order > cues_.order[scene] || (order == cues_.order[scene] && row >= cues_.row[scene])))
                index = scene;
        return index;
    }
    struct Cue {
        unsigned after_order;
        unsigned after_row;
        bool row_test;  // false: any row
        int scene;
    };
    static const Cue cues[] = {
        {1, 25, true, 1}, {4, 0, false, 2}, {5, 21, true, 3},
        {8, 29, true, 4}, {11, 0, false, 5}, {13, 29, true, 6},
    };
    // Both tests must hold, so the result can drop again: order 2, row 26 gives 1, but order 3,
    // row 10 gives 0.
    for (const Cue& c : cues)
        if (order > c.after_order && (!c.row_test || row > c.after_row)) index = c.scene;
    return index;
}
