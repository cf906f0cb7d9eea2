// Which scene the song has reached, from its order and row: the
// built-in table, or the production's cues when it gives them.
#pragma once

#include "base/platform.h"

class SceneTable {
public:
    // The built-in table.
    SceneTable() = default;
    // The production's cues: a scene starts where its cue stands.
    explicit SceneTable(const SceneCues& cues) : cued_(true), cues_(cues) {}

    // The scene index 0..6 for the place being played (`order`: the index
    // into the song's order list). Built-in: the highest row of the table
    // whose condition holds, or 0. Cued: the highest cued scene whose cue the
    // place has reached (same order and a row not before the cue's, or a
    // later order), or 0.
    int index(unsigned order, unsigned row) const;
    bool cued() const { return cued_; }

private:
    bool cued_ = false;
    SceneCues cues_{};
};

// The table in force: the built-in one until MUSIC_cues hands over a
// production's cues. MUSIC_sync reads it, and so does seeking.
const SceneTable& music_scene_table();
// The scene index of the table in force.
int music_scene_index(unsigned order, unsigned row);
