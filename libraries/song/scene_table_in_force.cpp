// The scene table the music layers read, and the one way a production's
// cues reach it. Kept apart from the table's rule so that a test platform may
// stand in for MUSIC_cues while still linking the rule.
#include "libraries/song/scene_table.h"

namespace {

SceneTable& in_force() {
    static SceneTable table;
    return table;
}

}  // namespace

void MUSIC_cues(const SceneCues* cues) { in_force() = cues ? SceneTable(*cues) : SceneTable(); }

const SceneTable& music_scene_table() { return in_force(); }

int music_scene_index(unsigned order, unsigned row) { return in_force().index(order, row); }
